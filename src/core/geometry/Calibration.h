// Calibration: fits a camera's view parameters to the known hills (least squares through
// projection::project and its Jacobian) and describes the result in a CalibrationReport.

#ifndef VARDEL_CALIBRATION_H
#define VARDEL_CALIBRATION_H

#include "CalibrationReport.h"
#include "Camera.h"
#include "Hill.h"

namespace calibration {

/// Bits naming the view parameters of a fit, in the order of its parameter vector
/// (projection::Parameter).
enum : unsigned {
  FIT_DIRECTION = 1u << 0,
  FIT_NICK = 1u << 1,
  FIT_TILT = 1u << 2,
  FIT_SCALE = 1u << 3,
  FIT_K0 = 1u << 4,
  FIT_K1 = 1u << 5,
  FIT_X0 = 1u << 6,
  FIT_CAMERA = FIT_DIRECTION | FIT_NICK | FIT_TILT | FIT_SCALE, ///< always fitted
};

/// The lens terms the model `type` has, as FIT_* bits: FIT_K0 | FIT_K1 | FIT_X0 rectilinear,
/// none cylindrical. The calibration never fits the others.
unsigned lens_terms(Camera::Projection_t type);

/// Calibrates camera->view under camera->projection from the known hills `h` (their alph,
/// a_nick current, radians; x, y the positions the user placed them at, pixels from the picture
/// centre) and describes the result in `report` (never null). Always fits direction, nick, tilt
/// and scale; adds the lens terms the model has in the nested sets + k0, + k0 k1, + k0 k1 x0
/// only when leave-one-out prediction over the known hills says they make the labels better
/// (see Calibration.cpp). Terms not fitted keep the values the camera had. Starts from the hills
/// alone (bearings made continuous, wrapped differences); the camera supplies only the terms
/// held. The fitted direction is folded into [0, 2π). Returns 0 on success with camera->view
/// written; 1 on failure with the camera unchanged and the reason in report->failure: fewer
/// than 2 hills, a hill with a non-finite position or direction, two hills at one picture
/// position or one direction, no usable start scale, a solver run that does not converge, a
/// scale below 50 px, a known hill outside the fitted view, or a residual RMS above 5 % of the
/// scale (the hills cannot be one camera's). Prints nothing.
int calibrate(const Hills *h, Camera *camera, CalibrationReport *report);

/// One Levenberg-Marquardt run (GSL lmsder, at most 200 steps) fitting the view parameters
/// named by `mask` (FIT_* bits), starting from camera->view with the hills' bearings as they
/// are. Writes the position reached into camera->view when the run converged. Returns 0 when
/// it converged (step or gradient test), 1 when it did not or when there are fewer residuals
/// (2 per hill) than parameters (nothing fitted).
int fit(const Hills *h, Camera *camera, unsigned mask);

/// |d1 − d2| / |a1 − a2|: pixels per radian between two hills with bearings a1, a2 (radians)
/// and x positions d1, d2 (pixels); +inf for equal bearings, NaN when both are equal.
double scale_between(double a1, double a2, double d1, double d2);

} // namespace calibration

#endif

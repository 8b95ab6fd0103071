// ProjectionLSQ: the projection interface (direction to picture position) and the least-squares
// calibration of the view parameters to known hills, shared by the projection models.

#ifndef VARDEL_PROJECTIONLSQ_H
#define VARDEL_PROJECTIONLSQ_H

#include "CalibrationReport.h"
#include "Hill.h"
#include "ViewParams.h"

/// Base of the projection models. The formula operations take the view parameters c_view
/// (a_center), c_nick, c_tilt, scale, k0, k1, x0 and the target direction m_view (bearing) and
/// m_nick (elevation), and return pixels relative to the picture centre (x to the right, y
/// downward) or the partial derivative by the parameter in the name. Angles are radians:
/// bearings from north toward growing longitude (clockwise seen from above), elevations and
/// c_nick above the horizontal plane, up positive, c_tilt > 0 raising the horizon toward the
/// right of the picture (ViewParams). The base returns quiet NaN for every formula: the mark
/// of one that a model does not provide.
class ProjectionLSQ {
public:
  /// Projection types, stored as a plain int (also in the picture's parameter record).
  // The underlying type is fixed to int so that any stored int (a record may hold another
  // value) is a valid Projection_t and can be checked, rather than being undefined.
  typedef enum : int { PROJECTION_RECTILINEAR = 0, PROJECTION_CYLINDRICAL = 1 } Projection_t;

  virtual ~ProjectionLSQ() {}

  /// Bits naming the view parameters of a fit, in the order of its parameter vector.
  enum : unsigned {
    FIT_CENTER = 1u << 0,
    FIT_NICK = 1u << 1,
    FIT_TILT = 1u << 2,
    FIT_SCALE = 1u << 3,
    FIT_K0 = 1u << 4,
    FIT_K1 = 1u << 5,
    FIT_X0 = 1u << 6,
    FIT_CAMERA = FIT_CENTER | FIT_NICK | FIT_TILT | FIT_SCALE, ///< always fitted
  };

  /// Calibrates `parms` from the known hills `h` (their alph, a_nick current; x, y the positions
  /// the user placed them at, pixels from the picture centre) and describes the result in
  /// `report` (never null). Always fits direction, nick, tilt and scale; adds the lens terms the
  /// model has (lens_terms()) in the nested sets + k0, + k0 k1, + k0 k1 x0 only when leave-one-out
  /// prediction over the known hills says they make the labels better (see ProjectionLSQ.cpp).
  /// Terms not fitted keep the values `parms` had. Starts from the hills alone (bearings made
  /// continuous, wrapped differences); `parms` supplies only the terms held. Returns 0 on
  /// success with `parms` written; 1 on failure with `parms` unchanged and the reason in
  /// report->failure: fewer than 2 hills, a hill with a non-finite position or direction, two
  /// hills at one picture position or one direction, no usable start scale, a solver run that
  /// does not converge, a scale below 50 px, a known hill outside the fitted view, or a residual
  /// RMS above 5 % of the scale (the hills cannot be one camera's). Prints nothing.
  int calibrate(const Hills *h, ViewParams *parms, CalibrationReport *report);
  /// calibrate() without the report (Panorama::comp_params prints it). Prints nothing.
  int comp_params(const Hills *h, ViewParams *parms);
  /// The lens terms this model has, as FIT_* bits (FIT_K0 | FIT_K1 | FIT_X0 or a subset); the
  /// calibration never fits the others. The base has none.
  virtual unsigned lens_terms() const { return 0; }
  /// Half-width, radians of bearing on either side of a_center, of the sector whose bearings
  /// count as visible; the base's 0 makes nothing visible.
  virtual double get_view_angle() { return 0.0; }

  virtual double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  virtual double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  /// Both positions at once, bit for bit (mac_x, mac_y) of the same arguments: the base calls
  /// the two, a model whose formulas share their work computes that work once.
  virtual void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0,
                      double k1, double x0, double m_view, double m_nick, double *x, double *y);
  virtual double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                              double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                              double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);

  /// Writes the picture position (pixels from the centre, x right, y down) of the direction
  /// with bearing `alph` (radians from north toward growing longitude) and elevation `a_nick`
  /// (radians, up positive). The bearing is first moved by 2π at most once to the side of north
  /// nearer to parms->a_center. Returns 0.
  int get_coordinates(double alph, double a_nick, const ViewParams *parms, double *x, double *y);
  /// |d1 − d2| / |a1 − a2|: pixels per radian between two hills with bearings a1, a2 (radians)
  /// and x positions d1, d2 (pixels); +inf for equal bearings, NaN when both are equal.
  double comp_scale(double a1, double a2, double d1, double d2);
  /// One Levenberg-Marquardt run (GSL lmsder, at most 200 steps) fitting a_center, a_nick,
  /// a_tilt, scale and, when `distortion_correct` is nonzero, k0, k1, x0, starting from `parms`
  /// with the stored bearings as they are. Writes the position reached into `parms` when the run
  /// converged. Returns 0 when it converged (step or gradient test), 1 when it did not or when
  /// there are fewer residuals (2 per hill) than parameters (nothing fitted).
  int lsq(const Hills *h, ViewParams *parms, int distortion_correct);
  /// 1 / cos a.
  double sec(double a);
};

#endif

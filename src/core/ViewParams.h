// ViewParams: the view parameters of one picture, fitted by the calibration and stored in the
// picture's parameter record.

#ifndef VARDEL_VIEWPARAMS_H
#define VARDEL_VIEWPARAMS_H

/// A plain copyable record. The role of each field in a model is given by that model's
/// formulas (ProjectionRectilinear, ProjectionCylindrical).
class ViewParams {
public:
  double a_center; ///< bearing of the picture centre, radians from north toward growing longitude
  double scale;    ///< focal length in pixels: picture pixels per unit of normalised coordinates
  double a_nick;   ///< pitch of the camera, radians, positive upward
  double a_tilt;   ///< roll of the picture about the viewing axis, radians
  double k0;       ///< radial distortion coefficient of r² (rectilinear only)
  double k1;       ///< radial distortion coefficient of r⁴ (rectilinear only)
  double x0;       ///< horizontal shift before distortion, in units of the focal length
};

#endif

// ViewParams: the view parameters of one picture, fitted by the calibration and stored in the
// picture's parameter record.

#ifndef VARDEL_VIEWPARAMS_H
#define VARDEL_VIEWPARAMS_H

/// A plain copyable record. The role of each field in a model is given by that model's
/// formulas (ProjectionRectilinear, ProjectionCylindrical). Angles are radians.
class ViewParams {
public:
  /// Bearing of the picture centre: radians from north toward growing longitude (clockwise seen
  /// from above). Kept as set or fitted, not folded into [0, 2π).
  double a_center;
  double scale; ///< focal length in pixels: picture pixels per unit of normalised coordinates
  /// Pitch of the viewing axis: radians above the viewpoint's horizontal plane, positive upward.
  double a_nick;
  /// Roll of the picture about the viewing axis, radians: positive raises the horizon toward
  /// the right of the picture (its content turns counterclockwise on the screen).
  double a_tilt;
  double k0; ///< radial distortion coefficient of r² (rectilinear only)
  double k1; ///< radial distortion coefficient of r⁴ (rectilinear only)
  double x0; ///< horizontal shift before distortion, in units of the focal length
};

#endif

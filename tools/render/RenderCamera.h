// RenderCamera: the true camera of a rendered picture and the exact inverse of its
// projection, from a pixel to the direction it shows.

#ifndef VARDEL_RENDER_RENDERCAMERA_H
#define VARDEL_RENDER_RENDERCAMERA_H

#include "Camera.h"

/// A picture of `width` × `height` pixels under the view parameters `parms` (a_direction in
/// [0, 2π), a_nick, a_tilt radians; scale in pixels: the focal length for the rectilinear model,
/// pixels per radian of bearing for the cylindrical one; k0, k1, x0 as the rectilinear model
/// uses them). Picture positions are pixels from the picture centre, x to the right, y
/// downward; output column i, row j shows the position x = i − width / 2, y = j − height / 2
/// (exact halves).
class RenderCamera {
public:
  int width = 0, height = 0;
  Camera::Projection_t projection = Camera::PROJECTION_RECTILINEAR;
  ViewParams parms{};

  /// Picture position shown by output column `i` and row `j`.
  double pixel_x(int i) const { return i - 0.5 * width; }
  double pixel_y(int j) const { return j - 0.5 * height; }

  /// The direction shown at picture position (x, y): bearing `alph` in [0, 2π) and elevation
  /// angle `a_nick`, radians. Returns 0, or 1 (leaving both alone) when no direction in front
  /// of the camera maps there: beyond the largest radius the lens distortion reaches, or, for
  /// the cylindrical model, beyond the zenith or nadir.
  int direction(double x, double y, double *alph, double *a_nick) const;

  /// The largest undistorted radius r (in units of the focal length) for which the radial
  /// distortion r·(1 + k0·r² + k1·r⁴) still grows, or HUGE_VAL when it grows everywhere.
  double fold_radius() const;

private:
  // Sines and cosines of the roll and pitch, kept for the angles they were taken of.
  mutable double cached_tilt = 0, cached_nick = 0;
  mutable double ct = 1, st = 0, cn = 1, sn = 0;
};

#endif

// RenderCamera: the true camera of a rendered picture and the exact inverse of its
// projection, from a pixel to the direction it shows.

#ifndef VARDEL_RENDER_RENDERCAMERA_H
#define VARDEL_RENDER_RENDERCAMERA_H

#include "Camera.h"
#include "Projection.h"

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
  /// angle `a_nick`, radians (projection::unproject). Returns 0, or 1 (leaving both alone) when
  /// no direction in front of the camera maps there: beyond the largest radius the lens
  /// distortion reaches, or, for the cylindrical model, beyond the zenith or nadir.
  int direction(double x, double y, double *alph, double *a_nick) const;

  /// projection::fold_radius of the camera's k0, k1.
  double fold_radius() const;

private:
  // The precomputed camera, kept for the parameters and projection it was taken of.
  mutable projection::Prepared cached;
  mutable ViewParams cached_parms{};
  mutable Camera::Projection_t cached_projection = Camera::PROJECTION_RECTILINEAR;
  mutable bool cached_valid = false;
};

#endif

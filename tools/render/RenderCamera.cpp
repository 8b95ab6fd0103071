// RenderCamera: the renderer's pixel-to-direction lookup, projection::unproject through the
// camera's precomputed form, taken again whenever the view parameters change.

#include "RenderCamera.h"

#include <cstring>

double RenderCamera::fold_radius() const { return projection::fold_radius(parms.k0, parms.k1); }

int RenderCamera::direction(double x, double y, double *alph, double *a_nick) const {
  if (!cached_valid || cached_projection != projection ||
      memcmp(&cached_parms, &parms, sizeof parms) != 0) {
    cached = projection::Prepared(parms, projection);
    cached_parms = parms;
    cached_projection = projection;
    cached_valid = true;
  }
  projection::Direction d;
  if (cached.unproject({x, y}, &d) != 0)
    return 1;
  *alph = d.a_bearing;
  *a_nick = d.a_elevation;
  return 0;
}

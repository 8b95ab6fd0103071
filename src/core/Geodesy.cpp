// Geodesy: the formulas of Geodesy.h from two positions. Each function takes the sines,
// cosines and radii of its arguments and hands them to the inline form that the update
// pipeline calls with shared values, so both give the same doubles.

#include "Geodesy.h"

#include <cmath>

namespace geodesy {

double central_angle(const Position &view, const Position &hill) {
  const double dlam = view.lam - hill.lam;
  return central_angle(sin(view.phi), cos(view.phi), sin(hill.phi), cos(hill.phi), sin(dlam),
                       cos(dlam));
}

double bearing(const Position &view, const Position &hill, double d) {
  return bearing(sin(view.phi), cos(view.phi), sin(hill.phi), cos(hill.phi),
                 sin(hill.lam - view.lam), sin(d), cos(d));
}

double straight_distance(const Position &view, const Position &hill, double d) {
  return straight_distance(earth_radius(view.phi) + view.h, earth_radius(hill.phi) + hill.h,
                           cos(d));
}

double refraction(const Position &view, const Position &hill, double d) {
  return refraction(straight_distance(view, hill, d), refractivity(view.h));
}

double elevation(const Position &view, const Position &hill, double d) {
  const double r1 = earth_radius(view.phi) + view.h;
  const double r2 = earth_radius(hill.phi) + hill.h;
  const double cos_d = cos(d);
  const double rho = refraction(straight_distance(r1, r2, cos_d), refractivity(view.h));
  return elevation(r1, r2, sin(d), cos_d, rho);
}

} // namespace geodesy

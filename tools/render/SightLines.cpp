// Sight lines from the viewpoint.
//
// Notation: φv, λv, hv the viewpoint; v its unit vector, n and e the unit vectors north and
// east there; the great circle of bearing α is p(d) = cos d · v + sin d · (cos α · n + sin α · e)
// for the angular distance d. The earth radius R(φ), the straight-line distance, the refraction
// and the elevation angle are the program's own formulas (Geodesy), evaluated for every point
// of the ground, so that a summit the renderer draws lies at the elevation angle the program
// computes for that hill. The refraction is taken per metre of straight-line distance once for
// the viewpoint (geodesy::refraction_per_metre) and multiplied by each distance.

#include "SightLines.h"

#include "Geodesy.h"
#include "Panorama.h"

#include <cmath>

SightLines::SightLines(const Panorama &p, double phi, double lam, double height)
    : pano(p), phi_v(phi), lam_v(lam), h_v(height) {
  r_v = earth_radius(phi);
  r1 = r_v + height;
  k_ref = geodesy::refraction_per_metre(geodesy::refractivity(height));
  vx = cos(phi) * cos(lam);
  vy = cos(phi) * sin(lam);
  vz = sin(phi);
  nx = -sin(phi) * cos(lam);
  ny = -sin(phi) * sin(lam);
  nz = cos(phi);
  ex = -sin(lam);
  ey = cos(lam);
}

double SightLines::earth_radius(double phi) const { return pano.get_earth_radius(phi); }

SightLines::Ray SightLines::ray(double alph) const {
  double c = cos(alph), s = sin(alph);
  return Ray{vx, vy, vz, c * nx + s * ex, c * ny + s * ey, c * nz};
}

void SightLines::point(const Ray &r, double cos_d, double sin_d, double *phi, double *lam) const {
  double x = cos_d * r.px + sin_d * r.tx;
  double y = cos_d * r.py + sin_d * r.ty;
  double z = cos_d * r.pz + sin_d * r.tz;
  *phi = fabs(z) < 0.9 ? asin(z) : atan2(z, sqrt(x * x + y * y));
  *lam = atan2(y, x);
}

double SightLines::distance(double cos_d, double phi, double h) const {
  return geodesy::straight_distance(r1, earth_radius(phi) + h, cos_d);
}

double SightLines::elevation(double cos_d, double sin_d, double phi, double h) const {
  const double r2 = earth_radius(phi) + h;
  return geodesy::elevation(r1, r2, sin_d, cos_d,
                            k_ref * geodesy::straight_distance(r1, r2, cos_d));
}

double SightLines::elevation_bound(double cos_d, double sin_d, double h) const {
  // Both terms grow with r2, and R(φ) ≤ a, the equatorial radius.
  const double r2 = geodesy::equatorial_radius + h;
  return geodesy::elevation(r1, r2, sin_d, cos_d,
                            k_ref * geodesy::straight_distance(r1, r2, cos_d));
}

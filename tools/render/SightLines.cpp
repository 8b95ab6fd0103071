// Sight lines from the viewpoint.
//
// Notation: φv, λv, hv the viewpoint; v its unit vector, n and e the unit vectors north and
// east there; the great circle of bearing α is p(d) = cos d · v + sin d · (cos α · n + sin α · e)
// for the angular distance d. R(φ) is the program's earth radius (Panorama::get_earth_radius),
// at most its equatorial radius a = 6378137 m. The elevation angle and the refraction repeat
// the program's formulas for a hill (they are private to Panorama, and here they are needed
// for every point of the ground); a test holds them to the program's elevation angles. The
// refraction is
// ρ = −0.07610899873257289 · D · N / (2000 · (1 + N)) with the refractivity at the viewpoint
// N = 0.00029 · e^(−hv / 10000 m) / 1.0381578947368422 and D the straight-line distance: the
// program's constants, so that a summit the renderer draws lies at the elevation angle the
// program computes for that hill.

#include "SightLines.h"

#include "Panorama.h"

#include <cmath>

namespace {
const double a_eq = 6378137.0; // the largest earth radius, metres: for bounds only
} // namespace

SightLines::SightLines(const Panorama &p, double phi, double lam, double height)
    : pano(p), phi_v(phi), lam_v(lam), h_v(height) {
  r_v = earth_radius(phi);
  r1 = r_v + height;
  double n = 0.00029 * exp(-height / 10000.0) / 1.0381578947368422;
  k_ref = -0.07610899873257289 * n / (2000.0 * (1.0 + n));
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
  double r2 = earth_radius(phi) + h;
  return sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_d);
}

double SightLines::elevation(double cos_d, double sin_d, double phi, double h) const {
  double r2 = earth_radius(phi) + h;
  double dist = sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_d);
  return atan((r2 * cos_d - r1) / (r2 * sin_d)) - k_ref * dist;
}

double SightLines::elevation_bound(double cos_d, double sin_d, double h) const {
  // Both terms grow with r2, and R(φ) ≤ a.
  double r2 = a_eq + h;
  double dist = sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_d);
  return atan((r2 * cos_d - r1) / (r2 * sin_d)) - k_ref * dist;
}

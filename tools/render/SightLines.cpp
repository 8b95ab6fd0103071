// Sight lines from the viewpoint.
//
// Notation: F the viewpoint's foot (ECEF), u the up and e, n the east and north unit vectors
// there, R the Gaussian radius √(M N) at the viewpoint, C = F − R u. The sight line of bearing
// α follows the circle P(θ) = F + R sin θ · t + R (cos θ − 1) · u with t = sin α · e + cos α · n,
// which lies in the vertical plane of α; the ground shown at θ is the foot of the ellipsoid
// normal through P(θ) (GeographicLib's Geocentric::Reverse). The circle stays within 0.4 % of
// the ellipsoid's curvature in any direction, so P is within a few metres of the ground up to
// 100 km. Elevation angles and distances are the program's own (Geodesy) for each ground
// point, so a summit the renderer draws lies at the elevation angle the program computes for
// that hill.

#include "SightLines.h"

#include <GeographicLib/Geocentric.hpp>

#include <cmath>

SightLines::SightLines(double phi, double lam, double height)
    : phi_v(phi), lam_v(lam), h_v(height), r_v(geodesy::gaussian_radius(phi)),
      frame(geodesy::local_frame({phi, lam, height})), foot(geodesy::ecef({phi, lam, 0.0})) {}

SightLines::Ray SightLines::ray(double alph) const {
  const double c = cos(alph), s = sin(alph);
  return Ray{foot.x,
             foot.y,
             foot.z,
             s * frame.ex + c * frame.nx,
             s * frame.ey + c * frame.ny,
             c * frame.nz,
             frame.ux,
             frame.uy,
             frame.uz};
}

void SightLines::point(const Ray &r, double cos_t, double sin_t, double *phi, double *lam) const {
  const double a = r_v * sin_t, b = r_v * (cos_t - 1.0);
  double lat, lon, h;
  GeographicLib::Geocentric::WGS84().Reverse(r.fx + a * r.dx + b * r.ux, r.fy + a * r.dy + b * r.uy,
                                             r.fz + a * r.dz + b * r.uz, lat, lon, h);
  *phi = angles::deg2rad(lat);
  *lam = angles::deg2rad(lon);
}

double SightLines::theta_of(double phi, double lam) const {
  // The angle at C of the point's foot: horizontal distance s over the height above C.
  const geodesy::Vector p = geodesy::ecef({phi, lam, 0.0});
  double e, n;
  geodesy::east_north(frame, p.x, p.y, p.z, &e, &n);
  const double u = geodesy::up(frame, p.x, p.y, p.z);
  return atan2(geodesy::horizontal_distance(e, n), r_v + h_v + u);
}

double SightLines::elevation(double phi, double lam, double h) const {
  const geodesy::Vector p = geodesy::ecef({phi, lam, h});
  double e, n;
  geodesy::east_north(frame, p.x, p.y, p.z, &e, &n);
  return geodesy::elevation(geodesy::up(frame, p.x, p.y, p.z), geodesy::horizontal_distance(e, n),
                            frame.lift_per_metre);
}

double SightLines::distance(double phi, double lam, double h) const {
  const geodesy::Vector p = geodesy::ecef({phi, lam, h});
  double e, n;
  geodesy::east_north(frame, p.x, p.y, p.z, &e, &n);
  const double u = geodesy::up(frame, p.x, p.y, p.z);
  return sqrt(e * e + n * n + u * u);
}

double SightLines::elevation_bound(double cos_t, double sin_t, double h) const {
  // The ellipsoid's radius of curvature in any direction lies within 0.34 % of R, so the
  // ground under the circle is at most 1 % of the circle's drop R (1 − cos θ) above it (plus a
  // metre for the roundings); ground of height h then reaches at most the circle's point
  // raised by h and that margin. Its elevation angle grows with the height and the lift with
  // the horizontal distance, which grows by at most the same margin times sin θ.
  const double lift = h + 0.01 * r_v * (1.0 - cos_t) + 1.0;
  const double s = (r_v + lift) * sin_t;
  const double u = (r_v + lift) * cos_t - r_v - h_v;
  return geodesy::elevation(u, s, frame.lift_per_metre);
}

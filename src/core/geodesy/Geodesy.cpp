// Geodesy: the ECEF vector, the local frame, the functions of two positions and the geodesic
// distance (through GeographicLib) declared in Geodesy.h.

#include "Geodesy.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>

namespace geodesy {

// The bearing, horizontal distance and elevation of a hill come from one path: local_frame fixes
// the axes at the viewpoint, ecef places the hill, and the header's inline projections turn the
// difference into metres. Each call rebuilds the frame, so loops over many hills should hold one
// Frame. geodesic_distance bypasses this path and ignores heights.
Vector ecef(const Position &p) {
  const double sp = sin(p.phi);
  return ecef(sp, cos(p.phi), sin(p.lam), cos(p.lam), p.h, prime_vertical_radius(sp));
}

// In √(M N) the powers 3/2 and 1/2 of the denominator combine to 1, so a single division suffices.
double gaussian_radius(double phi) {
  const double sp = sin(phi);
  return equatorial_radius * sqrt(1.0 - eccentricity2) / (1.0 - eccentricity2 * sp * sp);
}

Frame local_frame(const Position &view) {
  const double sp = sin(view.phi), cp = cos(view.phi);
  const double sl = sin(view.lam), cl = cos(view.lam);
  Frame f;
  f.origin = ecef(view);
  f.ex = -sl;
  f.ey = cl;
  f.nx = -sp * cl;
  f.ny = -sp * sl;
  f.nz = cp;
  f.ux = cp * cl;
  f.uy = cp * sl;
  f.uz = sp;
  // At latitude 45° this is about 1.02e-8 rad per metre, so a hill 100 km away is lifted about
  // 0.001 rad.
  f.lift_per_metre = refraction_coefficient / (2.0 * gaussian_radius(view.phi));
  return f;
}

double bearing(const Position &view, const Position &hill) {
  const Frame f = local_frame(view);
  const Vector p = ecef(hill);
  double e, n;
  east_north(f, p.x, p.y, p.z, &e, &n);
  return bearing(e, n);
}

double horizontal_distance(const Position &view, const Position &hill) {
  const Frame f = local_frame(view);
  const Vector p = ecef(hill);
  double e, n;
  east_north(f, p.x, p.y, p.z, &e, &n);
  return horizontal_distance(e, n);
}

double elevation(const Position &view, const Position &hill) {
  const Frame f = local_frame(view);
  const Vector p = ecef(hill);
  double e, n;
  east_north(f, p.x, p.y, p.z, &e, &n);
  // Up is measured from the tangent plane, so the earth's curvature is already in it; only
  // refraction is added.
  return elevation(up(f, p.x, p.y, p.z), horizontal_distance(e, n), f.lift_per_metre);
}

double geodesic_distance(const Position &view, const Position &hill) {
  if (std::isnan(view.phi) || std::isnan(view.lam) || std::isnan(hill.phi) || std::isnan(hill.lam))
    return NAN;
  double s12;
  // GeographicLib takes degrees and returns the metres through the last argument.
  GeographicLib::Geodesic::WGS84().Inverse(angles::rad2deg(view.phi), angles::rad2deg(view.lam),
                                           angles::rad2deg(hill.phi), angles::rad2deg(hill.lam),
                                           s12);
  return s12;
}

} // namespace geodesy

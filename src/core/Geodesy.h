// Geodesy: the angular distance and bearing from the viewpoint to a hill, the earth radius at a
// latitude, the straight-line distance, the refraction and the elevation angle of a hilltop.
//
// Notation (radians and metres throughout):
//   φv, λv, hv   viewpoint latitude, longitude (radians, north and east positive) and height
//                above sea level (metres)
//   φ, λ, h      the same for the hill (its top)
//   Δλ           λv − λ; the sign does not matter where it is used squared or under cos
//   d            angular distance viewpoint–hill, the central angle on the unit sphere, [0, π]
//   α            bearing of the hill from the viewpoint: radians from north toward growing
//                longitude (clockwise seen from above), [0, 2π)
//   R(φ)         distance from the earth's centre to the meridian ellipse of semi-axes a, b
//                along the direction at angle φ above the equatorial plane
//   r1, r2       R(φv) + hv and R(φ) + h: viewpoint and hilltop distance from the centre
//   D            straight-line distance viewpoint–hilltop, metres
//   n            refractivity of the air at the viewpoint's height, dimensionless
//   ρ            refraction correction, radians, negative (it raises distant hills)
//   ε            elevation angle of the hilltop above the viewpoint's horizontal plane (the
//                plane perpendicular to the earth radius through the viewpoint), up positive
// Constants and their sources:
//   a = 6378137 m, b = 6356752.315 m    WGS-84 equatorial and polar radius (b to the mm)
//   6371000.785 m                       mean earth radius, used only by the close test
//   0.00029, 10000 m                    refractivity of air at sea level and its scale height
//   1.0381578947368422, −0.07610899873257289, 2000
//                                       the refraction term's divisor of n, factor and divisor
//                                       of D, as the program has always used them
// The inline functions take the sines and cosines their callers already hold, so that the
// update pipeline shares them between formulas; the functions of plain angles in Geodesy.cpp
// compute them and give bit for bit the same results.

#ifndef VARDEL_GEODESY_H
#define VARDEL_GEODESY_H

#include "Angles.h"

#include <cmath>

namespace geodesy {

constexpr double equatorial_radius = 6378137.0; ///< a, metres (WGS-84)
constexpr double polar_radius = 6356752.315;    ///< b, metres (WGS-84)
constexpr double mean_radius = 6371000.785;     ///< metres, for the close test only
constexpr double refractivity_sea_level = 0.00029;
constexpr double refractivity_scale_height = 10000.0; ///< metres
constexpr double refractivity_divisor = 1.0381578947368422;
constexpr double refraction_factor = -0.07610899873257289;
constexpr double refraction_distance_divisor = 2000.0;

/// Earth radius R(φ), metres, at latitude `phi` (radians): R(φ) = a·b·√(1 + t²) / √(b² + a²·t²)
/// with t = tan φ, which equals a·b / √(b² cos² φ + a² sin² φ). R(0) = a, R(±π/2) = b.
inline double earth_radius(double phi) {
  const double a = equatorial_radius, b = polar_radius;
  const double t = tan(phi);
  return a * b * sqrt(1.0 + t * t) / sqrt(b * b + a * a * t * t);
}

/// Angular distance d (radians, [0, π]) from the viewpoint to a point, in the atan2 form that
/// stays accurate for tiny and nearly antipodal distances, from sin φv, cos φv, sin φ, cos φ,
/// sin Δλ and cos Δλ:
///   v = sin φv sin φ + cos φv cos φ cos Δλ
///   s = √((cos φ sin Δλ)² + (cos φv sin φ − sin φv cos φ cos Δλ)²),  d = atan2(s, v)
inline double central_angle(double sin_pv, double cos_pv, double sin_p, double cos_p, double sin_dl,
                            double cos_dl) {
  const double v = sin_pv * sin_p + cos_pv * cos_p * cos_dl;
  const double a = cos_p * sin_dl;
  const double b = cos_pv * sin_p - sin_pv * cos_p * cos_dl;
  return atan2(sqrt(a * a + b * b), v);
}

/// Bearing α (radians from north toward growing longitude, [0, 2π)) of a point at angular
/// distance d from the viewpoint, from sin φv, cos φv, sin φ, cos φ, sin(λ − λv) (hill minus
/// viewpoint: the sign matters here), sin d and cos d:
///   y = cos φ sin(λ − λv) / sin d,  x = (sin φ − sin φv cos d) / (cos φv sin d)
///   α = (atan2(y, x) + 2π) mod 2π
/// The fold is angles::wrap_two_pi_once, bit for bit the fmod. NaN for d = 0 (a point exactly
/// at the viewpoint).
inline double bearing(double sin_pv, double cos_pv, double sin_p, double cos_p,
                      double sin_lam_minus_lv, double sin_d, double cos_d) {
  const double y = cos_p * sin_lam_minus_lv / sin_d;
  const double x = (sin_p - sin_pv * cos_d) / (cos_pv * sin_d);
  return angles::wrap_two_pi_once(atan2(y, x) + angles::two_pi);
}

/// Straight-line distance D, metres, between two points at distances r1 and r2 (metres) from
/// the earth's centre and angular distance d (given as cos d): the law of cosines in the plane
/// through the centre and both points, D = √(r1² + r2² − 2·r1·r2·cos d).
inline double straight_distance(double r1, double r2, double cos_d) {
  return sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_d);
}

/// Refractivity n of the air at the viewpoint's height `hv` (metres above sea level):
/// n = 0.00029 · e^(−hv / 10000) / 1.0381578947368422.
inline double refractivity(double hv) {
  return refractivity_sea_level * exp(-hv / refractivity_scale_height) / refractivity_divisor;
}

/// Refraction correction ρ, radians, for a straight-line distance `D` (metres) and the
/// refractivity `n` at the viewpoint: ρ = −0.07610899873257289 · D · n / (2000 · (1 + n)).
/// Negative for D > 0 and proportional to D.
inline double refraction(double D, double n) {
  return refraction_factor * D * n / (refraction_distance_divisor * (1.0 + n));
}

/// ρ / D, radians per metre, for callers that evaluate the refraction for many distances as
/// refraction_per_metre(n) · D. That product may differ from refraction(D, n) in the last bit.
inline double refraction_per_metre(double n) {
  return refraction_factor * n / (refraction_distance_divisor * (1.0 + n));
}

/// Elevation angle ε, radians above the viewpoint's horizontal plane (up positive), of a point
/// at r2 from the earth's centre seen from r1 (metres) at angular distance d (sin d, cos d),
/// with the refraction correction `rho` (radians, from refraction()):
///   ε = atan((r2 cos d − r1) / (r2 sin d)) − ρ
/// The earth's curvature lowers distant points; subtracting the negative ρ raises them again.
/// d = 0 gives ±π/2 or NaN.
inline double elevation(double r1, double r2, double sin_d, double cos_d, double rho) {
  return atan((r2 * cos_d - r1) / (r2 * sin_d)) - rho;
}

/// A point on or above the earth: latitude `phi` and longitude `lam` in radians (north and
/// east positive), height `h` in metres above sea level.
struct Position {
  double phi, lam, h;
};

// The same formulas from two positions, computing the sines, cosines and radii themselves;
// each gives bit for bit what the inline forms above give from the same values. `view` is the
// viewpoint, `hill` the hilltop, `d` its angular distance from central_angle.

/// Angular distance d, radians in [0, π]. Heights are not used.
double central_angle(const Position &view, const Position &hill);
/// Bearing α of the hill from the viewpoint, radians from north toward growing longitude in
/// [0, 2π). NaN for d = 0. Heights are not used.
double bearing(const Position &view, const Position &hill, double d);
/// Straight-line distance D, metres, from the viewpoint to the hilltop. Longitudes are not
/// used (d carries them).
double straight_distance(const Position &view, const Position &hill, double d);
/// Refraction correction ρ, radians (negative), for the line of sight to the hilltop.
double refraction(const Position &view, const Position &hill, double d);
/// Elevation angle ε of the hilltop, radians above the viewpoint's horizontal plane (up
/// positive), with curvature and refraction.
double elevation(const Position &view, const Position &hill, double d);

} // namespace geodesy

#endif

// Geodesy: where a hill lies as seen from the viewpoint, on the WGS-84 ellipsoid: earth-centred
// vectors, the viewpoint's east/north/up frame, bearing, elevation angle with refraction, and
// the geodesic distance.
//
// Notation (radians and metres throughout):
//   φ, λ, h      geodetic latitude, longitude (north and east positive) and height above the
//                ellipsoid, metres (the data's heights above sea level are taken as such)
//   φv, λv, hv   the same for the viewpoint
//   a, f, e²     WGS-84 semi-major axis, flattening and first eccentricity squared, e² = f(2 − f)
//   N(φ)         prime vertical radius of curvature, a / √(1 − e² sin² φ)
//   M(φ)         meridional radius of curvature, a (1 − e²) / (1 − e² sin² φ)^(3/2)
//   X, Y, Z      earth-centred, earth-fixed (ECEF) coordinates: Z to the north pole, X to
//                longitude 0 on the equator, Y to longitude 90° east:
//                X = (N + h) cos φ cos λ, Y = (N + h) cos φ sin λ, Z = (N (1 − e²) + h) sin φ
//   E, N, U      the vector viewpoint → hill in the viewpoint's local frame: east, north and up
//                (up is the ellipsoid normal at the viewpoint):
//                E = −sin λv ΔX + cos λv ΔY
//                N = −sin φv cos λv ΔX − sin φv sin λv ΔY + cos φv ΔZ
//                U =  cos φv cos λv ΔX + cos φv sin λv ΔY + sin φv ΔZ
//   s            horizontal distance √(E² + N²), metres
//   α            bearing, atan2(E, N): radians from north toward east (clockwise seen from
//                above), in [0, 2π)
//   ε            elevation angle above the viewpoint's horizontal plane (the plane normal to the
//                ellipsoid at the viewpoint), up positive: atan2(U, s) plus the refraction lift
//   R            Gaussian mean radius of curvature at the viewpoint, √(M(φv) N(φv))
//   k            refraction coefficient: the ray's curvature over the earth's; the air lifts a
//                point at horizontal distance s by the angle k s / (2R)
// Constants and their sources:
//   a = 6378137 m, f = 1 / 298.257223563   WGS-84 (NIMA TR8350.2)
//   k = 0.13                               the standard coefficient of terrestrial refraction
// The geodesic distance is GeographicLib's Geodesic::Inverse on the WGS-84 ellipsoid.
//
// Glossary of the whole program (one name per quantity; radians inside core, degrees at its
// public interfaces, as each parameter says):
//   direction     bearing of the picture centre: radians from north toward growing longitude,
//                 clockwise seen from above (ViewParams::a_direction; degrees at Panorama)
//   nick          pitch of the viewing axis above the viewpoint's horizontal plane, up positive
//   tilt          roll of the picture about the viewing axis: positive raises the horizon toward
//                 the right of the picture
//   scale         the focal length in pixels (rectilinear: pixels per unit of tan of the angle
//                 off the axis; cylindrical: pixels per radian of bearing)
//   focal length  the scale's name in the calibration report and the parameter record
//   hill          a named point of the data file (a summit, the user's "mountain"), a
//                 track point or an exported point: its bearing α (Hill::alph, the frame of
//                 direction) and elevation ε (Hill::a_nick)
//   camera        viewpoint, direction, nick, tilt, scale, distortion, projection and picture
//                 size as one value (Camera.h)
//   calibrate     fit the camera to hills placed on the picture (Calibration.h); orient: find
//                 it from the skyline (Orientation.h)
//   a_            the prefix of a variable or field in radians
//   k0, k1, x0    radial distortion of r², r⁴ and a horizontal shift in focal lengths
//   x, y          picture position, pixels from the picture centre, x right, y down

#ifndef VARDEL_GEODESY_H
#define VARDEL_GEODESY_H

#include "Angles.h"

#include <cmath>

namespace geodesy {

constexpr double equatorial_radius = 6378137.0;                   ///< a, metres (WGS-84)
constexpr double flattening = 1.0 / 298.257223563;                ///< f (WGS-84)
constexpr double eccentricity2 = flattening * (2.0 - flattening); ///< e²
constexpr double refraction_coefficient = 0.13;                   ///< k, dimensionless

/// A point on or above the earth: geodetic latitude `phi` and longitude `lam` in radians (north
/// and east positive), height `h` in metres above the ellipsoid (sea level in the data).
struct Position {
  double phi, lam, h;
};

/// An earth-centred, earth-fixed vector, metres: z to the north pole, x to longitude 0 on the
/// equator, y to longitude 90° east.
struct Vector {
  double x, y, z;
};

/// ECEF vector of `p`. NaN in any field gives NaN components.
Vector ecef(const Position &p);

/// Prime vertical radius of curvature N(φ) = a / √(1 − e² sin² φ), metres, from sin φ.
inline double prime_vertical_radius(double sin_phi) {
  return equatorial_radius / sqrt(1.0 - eccentricity2 * sin_phi * sin_phi);
}

/// ECEF vector of the point at height `h` (metres) whose latitude φ and longitude λ have the
/// sines and cosines given, and `n` = prime_vertical_radius(sin φ): the operations of
/// ecef(Position), for callers that reuse them over the rows and columns of a grid.
inline Vector ecef(double sin_phi, double cos_phi, double sin_lam, double cos_lam, double h,
                   double n) {
  return {(n + h) * cos_phi * cos_lam, (n + h) * cos_phi * sin_lam,
          (n * (1.0 - eccentricity2) + h) * sin_phi};
}

/// Gaussian mean radius of curvature √(M N), metres, at latitude `phi` (radians): a·√(1 − e²) /
/// (1 − e² sin² φ); from b²/a at the equator to a²/b at the poles.
double gaussian_radius(double phi);

/// The viewpoint's local frame: its ECEF position, the unit vectors east, north and up there,
/// and the refraction lift per metre of horizontal distance, k / (2R), radians per metre.
struct Frame {
  Vector origin;
  double ex, ey;         ///< east unit vector (its z component is 0)
  double nx, ny, nz;     ///< north unit vector
  double ux, uy, uz;     ///< up unit vector (the ellipsoid normal)
  double lift_per_metre; ///< k / (2R), R the Gaussian radius at the viewpoint
};

/// The local frame at `view`.
Frame local_frame(const Position &view);

/// East and north components, metres, of the vector from the frame's origin to the ECEF point
/// (px, py, pz).
inline void east_north(const Frame &f, double px, double py, double pz, double *e, double *n) {
  const double dx = px - f.origin.x, dy = py - f.origin.y, dz = pz - f.origin.z;
  *e = f.ex * dx + f.ey * dy;
  *n = f.nx * dx + f.ny * dy + f.nz * dz;
}

/// Up component, metres, of the vector from the frame's origin to the ECEF point (px, py, pz).
inline double up(const Frame &f, double px, double py, double pz) {
  return f.ux * (px - f.origin.x) + f.uy * (py - f.origin.y) + f.uz * (pz - f.origin.z);
}

/// Bearing α = atan2(e, n), radians from north toward east, in [0, 2π). A point straight above
/// or below the viewpoint (e = n = 0) gives 0; NaN stays NaN.
inline double bearing(double e, double n) {
  return angles::wrap_two_pi_once(atan2(e, n) + angles::two_pi);
}

/// Horizontal distance s = √(e² + n²), metres.
inline double horizontal_distance(double e, double n) { return sqrt(e * e + n * n); }

/// Elevation angle ε, radians above the viewpoint's horizontal plane (up positive), of a point
/// `u` metres above that plane at horizontal distance `s` metres, lifted by the refraction:
/// ε = atan2(u, s) + lift_per_metre · s. s = 0 gives ±π/2 (0 for u = 0).
inline double elevation(double u, double s, double lift_per_metre) {
  return atan2(u, s) + lift_per_metre * s;
}

// The same quantities from two positions; each gives bit for bit what the inline forms give
// from the frame of `view` and the ECEF vector of `hill`.

/// Bearing of `hill` from `view`, radians from north toward east in [0, 2π).
double bearing(const Position &view, const Position &hill);
/// Horizontal distance s, metres, of `hill` in the frame of `view`.
double horizontal_distance(const Position &view, const Position &hill);
/// Elevation angle ε of `hill` seen from `view`, radians, up positive, with refraction.
double elevation(const Position &view, const Position &hill);

/// Geodesic distance, metres, on the WGS-84 ellipsoid between the feet of `view` and `hill`
/// (heights are not used); NaN when a latitude or longitude is NaN.
double geodesic_distance(const Position &view, const Position &hill);

} // namespace geodesy

#endif

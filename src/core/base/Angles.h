// Angles: π, the conversions between degrees and radians, and the folds of an angle into one
// turn that the geometry, the projections and the renderer share.

#ifndef VARDEL_ANGLES_H
#define VARDEL_ANGLES_H

#include <cmath>

/// Angles inside the program are radians. Public setters and getters, the data file, the
/// parameter record and the command line use degrees and convert with deg2rad and rad2deg.
namespace angles {

/// π as the nearest double (the same double as 2·asin(1) and M_PI).
constexpr double pi = 3.14159265358979323846;
/// 2π, one full turn in radians (exact: twice pi).
constexpr double two_pi = 2.0 * pi;

/// Degrees to radians: deg · (π / 180), one rounding of the product with the rounded factor.
constexpr double deg2rad(double deg) { return deg * (pi / 180.0); }
/// Radians to degrees: rad / (π / 180), the exact inverse of deg2rad's factor (so
/// rad2deg(deg2rad(x)) is x up to two roundings).
constexpr double rad2deg(double rad) { return rad / (pi / 180.0); }

/// `a` folded into [−π, π] by whole turns (IEEE remainder by 2π; ±π are both possible): the
/// signed difference of two bearings ignoring whole turns. NaN and ±inf give NaN.
inline double wrap_pi(double a) { return std::remainder(a, two_pi); }

/// `a` in [0, 4π) folded into [0, 2π) by at most one turn: a − 2π when a ≥ 2π, else a. The
/// subtraction is exact there (Sterbenz: a/2 ≤ 2π ≤ 2a), so the result is bit for bit
/// fmod(a, 2π) on that range; NaN stays NaN. Outside [0, 4π) the result is not in [0, 2π).
inline double wrap_two_pi_once(double a) { return a >= two_pi ? a - two_pi : a; }

} // namespace angles

#endif

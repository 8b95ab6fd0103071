// Angles and Geodesy: π and the degree conversions, the folds into one turn, and the formulas
// of the WGS-84 ellipsoid for bearing, elevation and distance, against GeographicLib.

#include "Angles.h"
#include "Geodesy.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace {

using angles::deg2rad;
using angles::pi;
using geodesy::Position;

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Angles, PiIsTheDoubleOfTwoArcsinesOfOne) {
  // The program has always formed π as 2·asin(1) at run time; the constant must be that
  // double, which is also M_PI. volatile keeps the compiler from folding the library call.
  volatile double one = 1.0;
  EXPECT_EQ(pi, 2.0 * asin(one));
  EXPECT_EQ(angles::two_pi, 4.0 * asin(one));
  EXPECT_EQ(pi, M_PI);
}

TEST(Angles, DegreeConversionsAreTheProductAndQuotientByPiOver180) {
  // Bit for bit x · (π/180) and x / (π/180), the values the program has always stored for a
  // viewpoint or an angle given in degrees; and the round trip within two roundings.
  volatile double one = 1.0;
  const double factor = 2.0 * asin(one) / 180.0;
  for (double x : {0.0, -0.0, 1.0, 46.5, -3.25, 90.0, 180.0, 359.999999, -1e-300, 1e300}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(deg2rad(x), x * factor);
    EXPECT_EQ(angles::rad2deg(x), x / factor);
    EXPECT_NEAR(angles::rad2deg(deg2rad(x)), x, 4 * DBL_EPSILON * fabs(x));
  }
  EXPECT_TRUE(std::signbit(deg2rad(-0.0)));
  EXPECT_TRUE(std::isnan(deg2rad(nan)));
  EXPECT_EQ(deg2rad(180.0), pi);
}

TEST(Angles, FoldsIntoOneTurn) {
  // wrap_two_pi_once is fmod(a, 2π) on [0, 4π), the range of atan2 + 2π that the bearing
  // folds; rows at both ends, at 2π and on either side of it (hand-chosen edges).
  const double two_pi = angles::two_pi;
  for (double a : {0.0, 1e-300, pi, nextafter(two_pi, 0.0), two_pi, nextafter(two_pi, 10.0), 3 * pi,
                   two_pi + 6.0, nextafter(2 * two_pi, 0.0)}) {
    SCOPED_TRACE(a);
    const double w = angles::wrap_two_pi_once(a);
    EXPECT_EQ(w, fmod(a, two_pi));
    EXPECT_GE(w, 0.0);
    EXPECT_LT(w, two_pi);
  }
  EXPECT_TRUE(std::isnan(angles::wrap_two_pi_once(nan)));

  // wrap_pi: signed difference ignoring whole turns, in [−π, π].
  struct Row {
    double a, expected;
  } rows[] = {{0.1, 0.1}, {two_pi - 0.1, -0.1}, {-two_pi + 0.1, 0.1}, {5 * two_pi + 1.0, 1.0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.a);
    EXPECT_NEAR(angles::wrap_pi(row.a), row.expected, 1e-14); // a few turns of rounding
  }
  EXPECT_EQ(fabs(angles::wrap_pi(pi)), pi);
  EXPECT_TRUE(std::isnan(angles::wrap_pi(nan)));
  EXPECT_TRUE(std::isnan(angles::wrap_pi(INFINITY)));
}

using angles::rad2deg;

// The same geometry computed independently: GeographicLib's LocalCartesian gives the east,
// north and up components of the hill in the viewpoint's frame; bearing, elevation and lift
// follow from them as the header defines.
struct Reference {
  double e, n, u, s, bearing, elevation;
};
Reference reference(const Position &view, const Position &hill) {
  GeographicLib::LocalCartesian lc(rad2deg(view.phi), rad2deg(view.lam), view.h,
                                   GeographicLib::Geocentric::WGS84());
  Reference r;
  lc.Forward(rad2deg(hill.phi), rad2deg(hill.lam), hill.h, r.e, r.n, r.u);
  r.s = std::hypot(r.e, r.n);
  r.bearing = std::atan2(r.e, r.n);
  if (r.bearing < 0)
    r.bearing += 2 * pi;
  // k = 0.13 over twice the Gaussian radius √(M N) = a √(1 − e²) / (1 − e² sin² φ), written
  // here from GeographicLib's own constants.
  const GeographicLib::Geocentric &g = GeographicLib::Geocentric::WGS84();
  const double e2 = g.Flattening() * (2 - g.Flattening());
  const double sp = std::sin(view.phi);
  const double radius = g.EquatorialRadius() * std::sqrt(1 - e2) / (1 - e2 * sp * sp);
  r.elevation = std::atan2(r.u, r.s) + 0.13 * r.s / (2 * radius);
  return r;
}

// Angles agree to 1e-9 rad with the reference: both are one rotation of ECEF differences of
// some 10⁵ m, where the rounding is ~1e-11 m, far below 1e-9 rad · 1 km = 1 µm.
const double angle_tol = 1e-9;

TEST(Geodesy, MatchesAnIndependentLocalFrame) {
  // Random hills near and far (up to the whole globe) of random viewpoints, heights −500 to
  // 9000 m: bearing, horizontal distance and elevation against LocalCartesian.
  std::mt19937 rng(20261221);
  std::uniform_real_distribution<double> lat(-88.9, 88.9), lon(-180, 180), h(-500, 9000),
      near(-1.0, 1.0);
  for (int i = 0; i < 2000; i++) {
    const Position view{deg2rad(lat(rng)), deg2rad(lon(rng)), h(rng)};
    const Position hill =
        i % 4 ? Position{view.phi + deg2rad(near(rng)), view.lam + deg2rad(near(rng)), h(rng)}
              : Position{deg2rad(lat(rng)), deg2rad(lon(rng)), h(rng)};
    SCOPED_TRACE(i);
    const Reference r = reference(view, hill);
    EXPECT_NEAR(angles::wrap_pi(geodesy::bearing(view, hill) - r.bearing), 0.0, angle_tol);
    EXPECT_NEAR(geodesy::elevation(view, hill), r.elevation, angle_tol);
    EXPECT_NEAR(geodesy::horizontal_distance(view, hill), r.s, 1e-6 * (1 + r.s * 1e-6));
  }
}

TEST(Geodesy, EcefAndRadiiAreWgs84s) {
  // ECEF against GeographicLib's Geocentric (1 µm); the Gaussian radius at the equator is
  // a √(1 − e²) and at the poles a / √(1 − e²) (hand-derived from √(M N)).
  const GeographicLib::Geocentric &g = GeographicLib::Geocentric::WGS84();
  for (double latd : {-90.0, -47.3, 0.0, 12.5, 46.9, 90.0})
    for (double lond : {-180.0, -10.0, 0.0, 10.9, 179.99}) {
      double x, y, z;
      g.Forward(latd, lond, 2345.0, x, y, z);
      const geodesy::Vector v = geodesy::ecef({deg2rad(latd), deg2rad(lond), 2345.0});
      EXPECT_NEAR(v.x, x, 1e-6);
      EXPECT_NEAR(v.y, y, 1e-6);
      EXPECT_NEAR(v.z, z, 1e-6);
    }
  const double e2 = geodesy::eccentricity2, a = geodesy::equatorial_radius;
  EXPECT_NEAR(geodesy::gaussian_radius(0), a * sqrt(1 - e2), 1e-6);
  EXPECT_NEAR(geodesy::gaussian_radius(pi / 2), a / sqrt(1 - e2), 1e-6);
}

TEST(Geodesy, GeodesicDistanceIsGeographicLibs) {
  // The meridian arc of one degree centred on 45° N is 111 132 m (the textbook value, to a
  // metre); other distances are the library's own.
  const Position view{deg2rad(44.5), deg2rad(7.0), 0}, hill{deg2rad(45.5), deg2rad(7.0), 0};
  EXPECT_NEAR(geodesy::geodesic_distance(view, hill), 111132.0, 1.0);
  double s12;
  GeographicLib::Geodesic::WGS84().Inverse(46.5, 8.0, 46.6, 8.3, s12);
  EXPECT_EQ(geodesy::geodesic_distance({deg2rad(46.5), deg2rad(8.0), 1500},
                                       {deg2rad(46.6), deg2rad(8.3), 3500}),
            s12);
  EXPECT_TRUE(std::isnan(geodesy::geodesic_distance({nan, 0, 0}, hill)));
}

TEST(Geodesy, BearingsOfTheCompassPoints) {
  // Hand-derived: on the meridian north is 0 and south π; on the equator east is π/2 and west
  // 3π/2 (the east and north vectors of the frame); a hill straight above has bearing 0.
  const Position view{0, deg2rad(10), 0};
  struct Row {
    const char *what;
    Position hill;
    double bearing;
  } rows[] = {
      {"north", {deg2rad(1), deg2rad(10), 0}, 0},
      {"east", {0, deg2rad(11), 0}, pi / 2},
      {"south", {deg2rad(-1), deg2rad(10), 0}, pi},
      {"west", {0, deg2rad(9), 0}, 3 * pi / 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const double a = geodesy::bearing(view, row.hill);
    EXPECT_NEAR(angles::wrap_pi(a - row.bearing), 0.0, 1e-12);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 2 * pi);
  }
}

TEST(GeodesySpecialValues, ViewpointPolesAntimeridianNaN) {
  // A hill at the viewpoint: distance 0, bearing 0, elevation 0 (atan2(0, 0)). Straight above:
  // elevation π/2.
  const Position view{deg2rad(46.9), deg2rad(10.9), 2000};
  EXPECT_EQ(geodesy::horizontal_distance(view, view), 0.0);
  EXPECT_EQ(geodesy::elevation(view, view), 0.0);
  EXPECT_NEAR(geodesy::elevation(view, {view.phi, view.lam, 3000}), pi / 2, 1e-6);
  // Across the antimeridian: a hill at 179.9° W seen from 179.9° E on the equator lies due
  // east, 0.2° of longitude away; the geodesic distance is the short way.
  const Position east_end{0, deg2rad(179.9), 0}, west_end{0, deg2rad(-179.9), 0};
  EXPECT_NEAR(geodesy::bearing(east_end, west_end), pi / 2, 1e-12);
  EXPECT_NEAR(geodesy::geodesic_distance(east_end, west_end), 22263.9, 0.1);
  // Near the poles the reference still agrees (the frame is well defined at the poles as well:
  // north there is toward longitude λ + π).
  for (const Position &v : {Position{deg2rad(89.999), 0.3, 100}, Position{deg2rad(-90), 0, 0},
                            Position{deg2rad(90), deg2rad(45), 0}}) {
    const Position hill{deg2rad(89.5), deg2rad(-120), 4000};
    const Reference r = reference(v, hill);
    EXPECT_NEAR(angles::wrap_pi(geodesy::bearing(v, hill) - r.bearing), 0.0, angle_tol);
    EXPECT_NEAR(geodesy::elevation(v, hill), r.elevation, angle_tol);
  }
  // NaN heights or coordinates give NaN angles (the reader never lets such a hill in).
  EXPECT_TRUE(std::isnan(geodesy::bearing(view, {view.phi, nan, 0})));
  EXPECT_TRUE(std::isnan(geodesy::elevation(view, {view.phi + 0.01, view.lam, nan})));
}

} // namespace

// Angles and Geodesy: π and the degree conversions, the folds into one turn, and the formulas
// for distance, bearing, earth radius, refraction and elevation from a viewpoint.

#include "Angles.h"
#include "Geodesy.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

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

TEST(Geodesy, PublishedExampleAlpineHill) {
  // Viewpoint 46.5° N 8.0° E at 1500 m, hill 46.6° N 8.3° E at 3500 m. Expected values are the
  // worked example figures; each tolerance is half a unit of the last digit given.
  const Position view{deg2rad(46.5), deg2rad(8.0), 1500}, hill{deg2rad(46.6), deg2rad(8.3), 3500};
  const double d = geodesy::central_angle(view, hill);
  EXPECT_NEAR(d, 0.004001578126, 5e-13);
  EXPECT_NEAR(geodesy::bearing(view, hill, d), 1.117569915, 5e-10);
  EXPECT_NEAR(geodesy::straight_distance(view, hill, d), 25562.855, 5e-4);
  EXPECT_NEAR(geodesy::refraction(view, hill, d), -0.000233831, 5e-10);
  EXPECT_NEAR(geodesy::elevation(view, hill, d), 0.0750895, 5e-8);
  // Close with the default ratio 0.07: 3500 / (d · mean radius) = 0.1373.
  EXPECT_NEAR(hill.h / (d * geodesy::mean_radius), 0.1373, 5e-5);
}

TEST(Geodesy, EarthRadiusAndRefraction) {
  // R(0) = a and R(π/2) = b; R(45°) from a·b / √((b² + a²) / 2). Relative 1e-15: the formula is
  // a handful of correctly rounded operations (tan(π/2) is about 1.6e16, still exact enough).
  EXPECT_NEAR(geodesy::earth_radius(0), 6378137.0, 1e-8);
  EXPECT_NEAR(geodesy::earth_radius(pi / 2), 6356752.315, 1e-8);
  EXPECT_NEAR(geodesy::earth_radius(pi / 4), 6367417.73, 5e-3);

  // Refraction for a straight-line distance of 100 km at two viewpoint heights (published
  // figures, half a unit of their last digit). The hill sits at the viewpoint's latitude and
  // height, so D = 2·r·sin(d/2) gives the angular distance for D = 100 km.
  struct Row {
    double height, expected, tolerance;
  } rows[] = {{0, -0.0010627, 5e-8}, {3000, -0.00078734, 5e-9}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.height);
    const Position view{0, 0, row.height}, hill{0, 0.01, row.height};
    const double r = geodesy::earth_radius(0) + row.height;
    const double d = 2 * asin(100000.0 / (2 * r));
    ASSERT_NEAR(geodesy::straight_distance(view, hill, d), 100000.0, 1e-6);
    EXPECT_NEAR(geodesy::refraction(view, hill, d), row.expected, row.tolerance);
    // The per-metre form used for many distances at once: within a few roundings (relative
    // 1e-15) of the direct one.
    const double n = geodesy::refractivity(row.height);
    EXPECT_NEAR(geodesy::refraction_per_metre(n) * 100000.0, geodesy::refraction(100000.0, n),
                1e-15 * fabs(row.expected));
  }
}

TEST(Geodesy, BearingsOfTheCompassPoints) {
  // From 0° N 0° E: north is 0, east π/2, south π, west 3π/2 (the convention itself). 1e-12 rad:
  // exact up to the rounding of a few trigonometric calls.
  // The diagonal point is near 45° (sphere: slightly less); 5e-3 rad covers that difference.
  const Position view{0, 0, 0};
  struct Row {
    double lat, lon, bearing, tolerance;
  } rows[] = {{1, 0, 0, 1e-12},
              {0, 1, pi / 2, 1e-12},
              {-1, 0, pi, 1e-12},
              {0, -1, 1.5 * pi, 1e-12},
              {1, 1, pi / 4, 5e-3}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.bearing);
    const Position hill{deg2rad(row.lat), deg2rad(row.lon), 0};
    const double a = geodesy::bearing(view, hill, geodesy::central_angle(view, hill));
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * pi);
    EXPECT_NEAR(a, row.bearing, row.tolerance);
  }
}

TEST(Geodesy, DegenerateAndAntipodalPoints) {
  // At the pole every point is due south; the antipode and the viewpoint itself give no
  // bearing (NaN is allowed there), never a crash.
  const Position view{deg2rad(90), 0, 0};
  const Position south{deg2rad(10), deg2rad(33), 0};
  EXPECT_NEAR(geodesy::central_angle(view, south), deg2rad(80), 1e-12);
  const Position antipode{deg2rad(-90), 0, 0};
  const double d = geodesy::central_angle(view, antipode);
  EXPECT_NEAR(d, pi, 1e-12);
  (void)geodesy::bearing(view, antipode, d);
  EXPECT_EQ(geodesy::central_angle(view, view), 0);
  EXPECT_TRUE(std::isnan(geodesy::bearing(view, view, 0)));
}

} // namespace

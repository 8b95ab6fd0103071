// The rectilinear model of projection::project: worked examples of the pinhole formulas, every
// derivative against a difference quotient, special values, and calibrations that recover a known
// camera.

#include "Angles.h"
#include "Projection.h"

#include "ProjectionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using angles::pi;

// Worked examples are a handful of trigonometric operations on values up to 1000 px: their
// rounding is a few ulps of 1000 (1e-13 px). 1e-9 px is far below any wrong sign or factor.
const double kExamplePx = 1e-9;

struct Example {
  const char *name;
  double a[9]; // direction, nick, tilt, scale, k0, k1, x0, bearing, elevation
  double x, y; // expected pixels, with the derivation in the comment of the row
};

TEST(ProjectionRectilinear, WorkedExamples) {
  const double t = tan(0.1);
  const Example rows[] = {
      // On the centre bearing at the camera's pitch: E = 0, R = 0 whatever the rest.
      {"target at the picture centre", {2.0, 0.1, 0.7, 1234, 0.3, -0.2, 0, 2.0, 0.1}, 0, 0},
      // E = sin 0.1, R = 0, F = cos 0.1: u = tan 0.1 ≈ 0.10033.
      {"0.1 rad right of the centre", {1.0, 0, 0, 1000, 0, 0, 0, 1.1, 0}, 1000 * t, 0},
      // R = −sin 0.1, F = cos 0.1: w = −tan 0.1, above the centre.
      {"0.1 rad above the horizon", {1.0, 0, 0, 1000, 0, 0, 0, 1.0, 0.1}, 0, -1000 * t},
      // Camera pitched up 0.1: the horizon appears tan 0.1 below the centre.
      {"horizon under a raised camera", {1.0, 0.1, 0, 1000, 0, 0, 0, 1.0, 0}, 0, 1000 * t},
      // A roll of 0.3 turns (tan 0.1, 0) to (cos 0.3, −sin 0.3) · tan 0.1.
      {"rolled camera",
       {1.0, 0, 0.3, 1000, 0, 0, 0, 1.1, 0},
       1000 * t * cos(0.3),
       -1000 * t * sin(0.3)},
      // u = 0.2 (Δ = atan 0.2), r² = 0.04: D = 1 + 0.1 · 0.04 = 1.004, x grows by 0.4 %.
      {"k0 = 0.1 at U = 0.2", {0, 0, 0, 1000, 0.1, 0, 0, atan(0.2), 0}, 200.8, 0},
      // The same with k1 = 0.5 instead: D = 1 + 0.5 · 0.0016 = 1.0008.
      {"k1 = 0.5 at U = 0.2", {0, 0, 0, 1000, 0, 0.5, 0, atan(0.2), 0}, 200.16, 0},
      // Δ = π: F = −1, the direction behind the camera is mirrored, not rejected.
      {"behind the camera, above", {0, 0, 0, 1000, 0, 0, 0, pi, 0.1}, -1000 * sin(pi), 1000 * t},
  };
  const vt::Model &p = vt::rectilinear;
  for (const Example &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(vt::at(p, r.a).x, r.x, kExamplePx);
    EXPECT_NEAR(vt::at(p, r.a).y, r.y, kExamplePx);
  }
}

TEST(ProjectionRectilinear, PositiveTiltRaisesTheHorizonOnTheRight) {
  // A level camera (nick 0) facing bearing 1.0: the horizon points 0.2 rad left and right of the
  // centre. The sign of y (down positive) on each side says which way the roll turns the
  // picture: with tilt > 0 the right end is above the centre row and the left end below it,
  // i.e. the picture's content turns counterclockwise on the screen. Hand-derived: on the
  // horizon of a level camera R = 0, so y = −scale · sin(tilt) · tan Δ, of the sign of −Δ·tilt.
  const vt::Model &p = vt::rectilinear;
  struct Row {
    double tilt;
    int right_sign, left_sign; // sign of y: −1 above the centre row, +1 below
  } rows[] = {{0.05, -1, 1}, {-0.05, 1, -1}, {0.0, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.tilt);
    const ViewParams v = {1.0, 1000, 0, r.tilt, 0, 0, 0};
    double x_right, y_right, x_left, y_left;
    p.get_coordinates(1.2, 0.0, &v, &x_right, &y_right);
    p.get_coordinates(0.8, 0.0, &v, &x_left, &y_left);
    EXPECT_GT(x_right, 0);
    EXPECT_LT(x_left, 0);
    EXPECT_EQ((y_right > 0) - (y_right < 0), r.right_sign);
    EXPECT_EQ((y_left > 0) - (y_left < 0), r.left_sign);
  }
}

TEST(ProjectionRectilinear, ShiftMovesEveryPointRightByX0TimesScale) {
  // Without distortion U = u + x0, so x0 = 0.01 at scale 1000 adds 10 px to x and nothing to y.
  const vt::Model &p = vt::rectilinear;
  const vt::Direction dirs[] = {{1.0, 0.0}, {1.3, 0.1}, {0.6, -0.05}, {1.0, 0.3}};
  for (const vt::Direction &d : dirs) {
    SCOPED_TRACE(d.alph);
    const ViewParams plain = {1.0, 1000, 0.05, 0.1, 0, 0, 0};
    ViewParams shifted = plain;
    shifted.x0 = 0.01;
    double x0, y0, x1, y1;
    p.get_coordinates(d.alph, d.a_nick, &plain, &x0, &y0);
    p.get_coordinates(d.alph, d.a_nick, &shifted, &x1, &y1);
    EXPECT_NEAR(x1 - x0, 10.0, kExamplePx);
    EXPECT_EQ(y1, y0);
  }
}

TEST(ProjectionRectilinear, ViewAngleIsTheSevenDecimalConstant) {
  const vt::Model &p = vt::rectilinear;
  EXPECT_EQ(p.get_view_angle(), 1.0471976);
  EXPECT_NE(p.get_view_angle(), pi / 3);
}

TEST(ProjectionRectilinear, DerivativesMatchCentralDifferences) {
  struct CameraRow {
    const char *name;
    double direction, nick, tilt, scale, k0, k1, x0;
  } cameras[] = {
      {"level, no lens terms", 1.0, 0, 0, 1000, 0, 0, 0},
      {"pitched and rolled", 1.0, 0.1, 0.2, 1500, 0, 0, 0},
      {"shifted", 3.0, -0.05, 0.1, 2000, 0, 0, 0.02},
      {"barrel distortion", 0.5, 0.15, -0.3, 800, -0.12, 0.03, -0.01},
      {"pincushion, strong roll", 5.0, -0.2, 0.6, 1200, 0.2, -0.05, 0.03},
      {"centre west of north", 6.2, 0.05, -0.1, 1800, 0.05, 0.01, 0.005},
  };
  // Directions relative to the centre bearing: centre, left/right, up/down, corners.
  const vt::Direction offsets[] = {{0, 0},      {-0.4, 0.05}, {0.3, -0.1},
                                   {0.1, 0.25}, {-0.2, -0.2}, {0.5, 0.15}};
  const vt::Model &p = vt::rectilinear;
  for (const CameraRow &c : cameras) {
    for (const vt::Direction &o : offsets) {
      SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(o.alph) + " " +
                   std::to_string(o.a_nick));
      const double a[9] = {
          c.direction, c.nick, c.tilt, c.scale,
          c.k0,        c.k1,   c.x0,   fmod(c.direction + o.alph + vt::two_pi, vt::two_pi),
          o.a_nick};
      vt::expect_derivatives_match(p, a);
    }
  }
}

TEST(ProjectionRectilinearSpecialValues, NoCrashAndTheExpectedNaNOrInfinity) {
  const vt::Model &p = vt::rectilinear;
  const ViewParams v = {1.0, 1000, 0.05, 0.1, -0.05, 0.01, 0.01};
  double x, y, xn, yn;
  // Linear in scale: 0 puts everything on the centre, a negative scale mirrors through it.
  ViewParams zero = v, negative = v;
  zero.scale = 0;
  negative.scale = -1000;
  p.get_coordinates(1.2, 0.1, &v, &x, &y);
  p.get_coordinates(1.2, 0.1, &zero, &xn, &yn);
  EXPECT_EQ(xn, 0.0);
  EXPECT_EQ(yn, 0.0);
  p.get_coordinates(1.2, 0.1, &negative, &xn, &yn);
  EXPECT_EQ(xn, -x);
  EXPECT_EQ(yn, -y);
  // An absent direction (NaN, e.g. a hill at the viewpoint) stays absent.
  p.get_coordinates(std::numeric_limits<double>::quiet_NaN(), 0.1, &v, &x, &y);
  EXPECT_TRUE(std::isnan(x) && std::isnan(y));
  p.get_coordinates(1.2, std::numeric_limits<double>::quiet_NaN(), &v, &x, &y);
  EXPECT_TRUE(std::isnan(x) && std::isnan(y));
  // Perpendicular to the viewing axis (F = 0 up to the rounding of cos π/2): far off the picture.
  const ViewParams level = {0.0, 1000, 0, 0, 0, 0, 0};
  p.get_coordinates(pi / 2, 0.0, &level, &x, &y);
  EXPECT_GT(fabs(x), 1e15);
  // Antipodal direction: mirrored onto the picture, finite.
  p.get_coordinates(pi, 0.1, &level, &x, &y);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

// Tolerances for fits to exact (noise-free) positions. The solver stops where it can no longer
// reduce the residual, at about 1e-13 px; a parameter error that moved a hill by 1e-6 px would
// be 1e-6 / 2000 = 5e-10 rad at these focal lengths. k1 multiplies r⁴ ≤ 0.05 and is the least
// constrained, so it is held to 1e-7.
const double kExactRad = 1e-9;
const double kExactScaleRel = 1e-9;
const double kExactK0 = 1e-8;
const double kExactK1 = 1e-7;
const double kExactX0 = 1e-9;

struct RecoveryCase {
  const char *name;
  ViewParams truth;
  vt::SceneOptions scene;
  ViewParams start;   // the caller's record before the calibration
  const char *fitted; // the parameter set the calibration must choose
};

TEST(ProjectionRectilinear, CalibrationRecoversAKnownCamera) {
  auto scene = [](int n, double half) {
    vt::SceneOptions o;
    o.num_hills = n;
    o.bearing_half = half;
    return o;
  };
  const ViewParams anything = {4.0, 333, 0.3, -0.2, 0, 0, 0};
  const ViewParams lens = {1.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006};
  RecoveryCase cases[] = {
      // Exact positions: the camera alone predicts every left-out hill when the lens has no
      // distortion, so the lens terms stay at the caller's values; with distortion only the
      // full set predicts them exactly (leave-one-out error 0), so it is chosen where the hills
      // allow it (5 or more; x0 from 6).
      {"two hills, no distortion",
       {2.0, 1500, 0, 0, 0, 0, 0},
       scene(2, 0.4),
       anything,
       "direction, nick, tilt, focal length"},
      {"three hills, pitched and rolled",
       {2.0, 1500, 0.05, 0.02, 0, 0, 0},
       scene(3, 0.4),
       anything,
       "direction, nick, tilt, focal length"},
      // With three or four hills the distortion is held at the caller's values, the truth's.
      {"three hills, distortion held", lens, scene(3, 0.45), lens,
       "direction, nick, tilt, focal length"},
      {"four hills, distortion held", lens, scene(4, 0.45), lens,
       "direction, nick, tilt, focal length"},
      {"ten hills, distortion fitted from 0", lens, scene(10, 0.45), anything,
       "direction, nick, tilt, focal length, k0, k1, x0"},
      {"ten hills, no distortion in the lens",
       {0.3, 2500, -0.02, 0.01, 0, 0, 0},
       scene(10, 0.3),
       anything,
       "direction, nick, tilt, focal length"},
      // Bearings on both sides of north: the formulas are 2π-periodic in the bearing.
      {"ten hills across north",
       {0.05, 1200, 0.03, 0.05, 0.04, -0.01, -0.004},
       scene(10, 0.5),
       anything,
       "direction, nick, tilt, focal length, k0, k1, x0"},
  };
  const vt::Model &p = vt::rectilinear;
  std::mt19937 rng = vt::test_rng();
  for (RecoveryCase &c : cases) {
    SCOPED_TRACE(c.name);
    vt::SyntheticScene s(p, c.truth, c.scene, rng);
    ViewParams fit = c.start;
    CalibrationReport report;
    ASSERT_EQ(p.calibrate(&s.hills, &fit, &report), 0) << report.text();
    std::string fitted;
    for (const std::string &f : report.fitted)
      fitted += (fitted.empty() ? "" : ", ") + f;
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_NEAR(vt::angle_diff(fit.a_direction, c.truth.a_direction), 0.0, kExactRad);
    EXPECT_NEAR(fit.a_nick, c.truth.a_nick, kExactRad);
    EXPECT_NEAR(fit.a_tilt, c.truth.a_tilt, kExactRad);
    EXPECT_NEAR(fit.scale / c.truth.scale, 1.0, kExactScaleRel);
    EXPECT_NEAR(fit.k0, c.truth.k0, kExactK0);
    EXPECT_NEAR(fit.k1, c.truth.k1, kExactK1);
    EXPECT_NEAR(fit.x0, c.truth.x0, kExactX0);
  }
}

TEST(ProjectionRectilinear, NoisyCalibrationReachesTheNoiseLevel) {
  // Twenty hills placed with σ = 0.5 px of hand jitter. The calibration may leave out lens
  // terms whose effect is within the noise (x0 = 0.006 moves a hill by about 0.006 · 1800 px,
  // nearly all of it absorbed by the direction), so its RMS residual may exceed the true
  // camera's a little, never by half: 1.5 times bounds a term left out that the hills carry.
  // With 40 coordinates and at most 7 parameters it cannot drop far below σ · sqrt(33/40) =
  // 0.45 px: 0.25 px is more than four standard errors of an RMS over 33 degrees of freedom
  // (σ / sqrt(66) = 0.06 px).
  // The fitted camera must place the noise-free positions within 2 px (4 σ) of the truth.
  const vt::Model &p = vt::rectilinear;
  const ViewParams truth = {1.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006};
  vt::SceneOptions o;
  o.num_hills = 20;
  o.pixel_noise = 0.5;
  std::mt19937 rng = vt::test_rng();
  for (int trial = 0; trial < 3; trial++) {
    SCOPED_TRACE(trial);
    vt::SyntheticScene s(p, truth, o, rng);
    ViewParams fit = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(p.calibrate(&s.hills, &fit), 0);
    const double rms_fit = vt::rms_residual(p, s.hills, fit);
    const double rms_truth = vt::rms_residual(p, s.hills, truth);
    EXPECT_LE(rms_fit, rms_truth * 1.5);
    EXPECT_GT(rms_fit, 0.25);
    for (int i = 0; i < s.hills.get_num(); i++) {
      const Hill *m = s.hills.get(i);
      double xt, yt, xf, yf;
      p.get_coordinates(m->alph, m->a_nick, &truth, &xt, &yt);
      p.get_coordinates(m->alph, m->a_nick, &fit, &xf, &yf);
      EXPECT_LT(hypot(xf - xt, yf - yt), 2.0) << "hill " << i;
    }
  }
}

} // namespace

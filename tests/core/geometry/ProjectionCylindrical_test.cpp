// The cylindrical model of projection::project: worked examples of the panoramic formulas, every
// derivative against a difference quotient, the bearing preparation across north, and calibrations
// that recover a known camera, with and without the (unused) distortion terms in the fit.

#include "Angles.h"
#include "Projection.h"

#include "ProjectionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using angles::pi;

// Worked examples: a few operations on values up to 1000 px, rounding at 1e-13 px.
const double kExamplePx = 1e-9;

struct Example {
  const char *name;
  double a[9]; // direction, nick, tilt, scale, k0, k1, x0, bearing, elevation
  double x, y; // expected pixels, derivation in the row's comment
};

TEST(ProjectionCylindrical, WorkedExamples) {
  const double t = tan(0.1);
  const Example rows[] = {
      // x = scale · Δ: 1000 px per radian (the rectilinear model gives 1000 tan 0.1 = 100.33).
      {"0.1 rad right of the centre", {0, 0, 0, 1000, 0, 0, 0, 0.1, 0}, 100, 0},
      // T = tan 0.1: above the centre.
      {"0.1 rad above the horizon", {1.0, 0, 0, 1000, 0, 0, 0, 1.0, 0.1}, 0, -1000 * t},
      // T = tan(0 − 0.1): a raised camera sees the horizon below the centre.
      {"horizon under a raised camera", {1.0, 0.1, 0, 1000, 0, 0, 0, 1.0, 0}, 0, 1000 * t},
      // nick = elevation: T = 0, x = scale · κ · Δ, y = −scale · σ · Δ: a positive roll raises
      // the right side of the picture, as in the rectilinear model.
      {"rolled, at the camera's pitch",
       {1.0, 0.2, 0.3, 1000, 0, 0, 0, 1.25, 0.2},
       1000 * cos(0.3) * 0.25,
       -1000 * sin(0.3) * 0.25},
      // k0, k1, x0 are ignored: the first row again with lens terms.
      {"lens terms ignored", {0, 0, 0, 1000, 0.3, -0.2, 0.05, 0.1, 0}, 100, 0},
      // Half a turn behind: x = scale · π, still on the cylinder.
      {"behind the camera", {0, 0, 0, 1000, 0, 0, 0, pi, 0}, 1000 * pi, 0},
  };
  const vt::Model &p = vt::cylindrical;
  for (const Example &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(vt::at(p, r.a).x, r.x, kExamplePx);
    EXPECT_NEAR(vt::at(p, r.a).y, r.y, kExamplePx);
  }
  // 1000 · 0.1 rounds to exactly 100 (0.1 is 0.1 + 5.6e-18 and 1000 times that is 100 + 5.6e-15,
  // under half an ulp of 100).
  const double level[9] = {0, 0, 0, 1000, 0, 0, 0, 0.1, 0};
  EXPECT_EQ(vt::at(p, level).x, 100.0);
  EXPECT_EQ(vt::at(p, level).y, 0.0);
  EXPECT_NEAR(vt::at(vt::rectilinear, level).x, 100.33, 0.005);
}

TEST(ProjectionCylindrical, ViewAngleIsTheSevenDecimalConstant) {
  const vt::Model &p = vt::cylindrical;
  EXPECT_EQ(p.get_view_angle(), 6.2831853);
  EXPECT_NE(p.get_view_angle(), 2 * pi);
}

TEST(ProjectionCylindrical, DerivativesMatchCentralDifferences) {
  // All seven, including k0, k1, x0: the formulas are constant in them and the model reports 0.
  struct CameraRow {
    const char *name;
    double direction, nick, tilt, scale;
  } cameras[] = {
      {"level", 1.0, 0, 0, 1000},
      {"pitched up", 2.0, 0.2, 0, 700},
      {"pitched down, rolled", 4.0, -0.15, 0.3, 1500},
      {"strong roll", 0.3, 0.05, -0.8, 900},
      {"bearing above one turn", 6.5, 0.1, 0.1, 1100},
  };
  const vt::Direction offsets[] = {{0, 0},      {-1.2, 0.05}, {0.8, -0.1},
                                   {0.1, 0.35}, {-2.5, -0.3}, {3.0, 0.2}};
  const vt::Model &p = vt::cylindrical;
  for (const CameraRow &c : cameras) {
    for (const vt::Direction &o : offsets) {
      SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(o.alph) + " " +
                   std::to_string(o.a_nick));
      const double a[9] = {c.direction,          c.nick,  c.tilt, c.scale, 0.02, -0.01, 0.005,
                           c.direction + o.alph, o.a_nick};
      vt::expect_derivatives_match(p, a);
      projection::Jacobian jac;
      vt::at(p, a, &jac);
      EXPECT_EQ(jac.dx[projection::K0], 0.0);
      EXPECT_EQ(jac.dy[projection::X0], 0.0);
    }
  }
}

TEST(ProjectionCylindricalSpecialValues, NoCrashAndTheExpectedNaNOrInfinity) {
  const vt::Model &p = vt::cylindrical;
  const ViewParams v = {0.1, 1000, 0.05, 0.1, 0, 0, 0};
  double x, y, xn, yn;
  ViewParams zero = v, negative = v;
  zero.scale = 0;
  negative.scale = -1000;
  p.get_coordinates(0.4, 0.1, &v, &x, &y);
  p.get_coordinates(0.4, 0.1, &zero, &xn, &yn);
  EXPECT_EQ(xn, 0.0);
  EXPECT_EQ(yn, 0.0);
  p.get_coordinates(0.4, 0.1, &negative, &xn, &yn);
  EXPECT_EQ(xn, -x);
  EXPECT_EQ(yn, -y);
  p.get_coordinates(std::numeric_limits<double>::quiet_NaN(), 0.1, &v, &x, &y);
  EXPECT_TRUE(std::isnan(x) && std::isnan(y));
  // Antipodal bearing: Δ = π after the fold, x = scale · (κ · π − σ · T).
  const ViewParams level = {0.1, 1000, 0, 0, 0, 0, 0};
  p.get_coordinates(0.1 + pi, 0.0, &level, &x, &y);
  EXPECT_NEAR(x, 1000 * pi, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  // Straight up: tan(π/2) is 1.6e16 in doubles, so y is huge but finite.
  p.get_coordinates(0.1, pi / 2, &level, &x, &y);
  EXPECT_LT(y, -1e18);
}

// Owns hills at given bearings and x, for the preparation tests.
struct Placed {
  Placed(const std::vector<double> &alph, const std::vector<double> &x) {
    for (size_t i = 0; i < alph.size(); i++) {
      owned.emplace_back(new Hill("known", 0, 0, 0));
      owned.back()->alph = alph[i];
      owned.back()->x = x[i];
      list.add(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<Hill>> owned;
  Hills list;
};

TEST(ProjectionCylindrical, CalibrationLeavesTheHillsBearingsAndOrderAlone) {
  // The calibration makes the bearings continuous across north on its own copies: the shared
  // hills keep their stored bearings in [0, 2π) and the list its order, whatever the fit does.
  struct Row {
    const char *name;
    std::vector<double> alph, x; // in list order
  } rows[] = {
      {"panorama across north", {0.5, 6.0, 0.2}, {300, -200, 50}},
      {"already increasing", {0.1, 0.3, 0.6}, {-300, -100, 200}},
      {"out of order without crossing", {6.0, 0.2, 6.1}, {-100, 0, 100}},
  };
  const vt::Model &p = vt::cylindrical;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Placed h(r.alph, r.x);
    ViewParams parms = {0, 0, 0, 0, 0, 0, 0};
    p.calibrate(&h.list, &parms);
    for (size_t i = 0; i < r.alph.size(); i++) {
      EXPECT_EQ(h.list.get(static_cast<int>(i)), h.owned[i].get()) << "list order kept";
      EXPECT_EQ(h.owned[i]->alph, r.alph[i]) << "hill " << i;
    }
  }
}

// Fits to exact positions stop at rounding level (about 1e-13 px); a parameter error moving a
// hill by 1e-6 px is 1e-6 / 900 ≈ 1e-9 rad at these scales.
const double kExactRad = 1e-9;
const double kExactScaleRel = 1e-9;

TEST(ProjectionCylindrical, CalibrationRecoversAPanoramaAcrossNorth) {
  struct Row {
    const char *name;
    ViewParams truth;
    int num_hills;
    double bearing_half;
  } rows[] = {
      {"three hills", {0.05, 900, 0.03, 0.02, 0, 0, 0}, 3, 1.2},
      {"four hills", {0.05, 900, 0.03, 0.02, 0, 0, 0}, 4, 1.2},
      {"twelve hills, half a turn wide", {6.2, 600, -0.05, 0.04, 0, 0, 0}, 12, 1.5},
      {"twelve hills, all around but a gap", {0.2, 700, 0.1, -0.03, 0, 0, 0}, 12, 2.9},
  };
  const vt::Model &p = vt::cylindrical;
  std::mt19937 rng = vt::test_rng();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    vt::SceneOptions o;
    o.num_hills = r.num_hills;
    o.bearing_half = r.bearing_half;
    vt::SyntheticScene s(p, r.truth, o, rng);
    // The caller's distortion terms: the model has none to fit, so they are held (and ignored).
    ViewParams fit = {1.0, 100, 0.1, 0.1, 0.01, 0.02, 0.03};
    CalibrationReport report;
    ASSERT_EQ(p.calibrate(&s.hills, &fit, &report), 0) << report.text();
    EXPECT_EQ(report.fitted.size(), 4u);
    EXPECT_NEAR(vt::angle_diff(fit.a_direction, r.truth.a_direction), 0.0, kExactRad);
    EXPECT_NEAR(fit.a_nick, r.truth.a_nick, kExactRad);
    EXPECT_NEAR(fit.a_tilt, r.truth.a_tilt, kExactRad);
    EXPECT_NEAR(fit.scale / r.truth.scale, 1.0, kExactScaleRel);
    EXPECT_EQ(fit.k0, 0.01);
    EXPECT_EQ(fit.k1, 0.02);
    EXPECT_EQ(fit.x0, 0.03);
  }
}

TEST(ProjectionCylindrical, NoisyCalibrationReachesTheNoiseLevel) {
  // As for the rectilinear model: 20 hills, σ = 0.5 px, 40 coordinates, 4 effective parameters
  // (expected RMS σ · sqrt(36/40) = 0.47 px); the fit is no worse than the truth, not far below
  // the noise, and places the noise-free positions within 4 σ of the truth.
  const vt::Model &p = vt::cylindrical;
  const ViewParams truth = {0.1, 800, 0.02, -0.01, 0, 0, 0};
  vt::SceneOptions o;
  o.num_hills = 20;
  o.bearing_half = 1.0;
  o.pixel_noise = 0.5;
  std::mt19937 rng = vt::test_rng();
  for (int trial = 0; trial < 3; trial++) {
    SCOPED_TRACE(trial);
    vt::SyntheticScene s(p, truth, o, rng);
    ViewParams fit = {0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStderr();
    ASSERT_EQ(p.calibrate(&s.hills, &fit), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(vt::rms_residual(p, s.hills, fit), vt::rms_residual(p, s.hills, truth) * (1 + 1e-9));
    EXPECT_GT(vt::rms_residual(p, s.hills, fit), 0.25);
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

// The calibration's contract: the bearing fold before projecting, the start scale, and the
// calibration's failure paths with their messages and the state they leave.

#include "Calibration.h"
#include "Projection.h"

#include "ProjectionTestSupport.h"

#include "Angles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using angles::pi;
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Projection, FoldBearingTakesTheBearingNearerToTheDirection) {
  // Expected bearing: hand-derived from the one-step correction by 2π toward the direction; the
  // subtraction is the same expression the code evaluates, so equality is exact.
  struct Row {
    const char *name;
    double a_direction, alph, expected;
  } rows[] = {
      {"direction east of north, hill west of it", 0.1, 6.2, 6.2 - 2 * pi},
      {"direction west of north, hill east of it", 6.2, 0.1, 0.1 + 2 * pi},
      {"same side: unchanged", 1.0, 1.5, 1.5},
      {"exactly half a turn: unchanged", 0.0, pi, pi},
      {"just past half a turn: folded", 0.0, pi + 1e-9, pi + 1e-9 - 2 * pi},
      {"bearing raised by a calibration: one turn back", 0.2, 0.3 + 2 * pi, 0.3 + 2 * pi - 2 * pi},
      {"two turns away: only one correction", 0.0, 4.5 * pi, 4.5 * pi - 2 * pi},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(projection::fold_bearing(r.a_direction, r.alph), r.expected);
    // The model position of the folded bearing is project()'s of it, whatever the model.
    const ViewParams v = {r.a_direction, 800, 0.01, 0.02, 0.03, 0.04, 0.05};
    double x = 0, y = 0;
    vt::rectilinear.get_coordinates(r.alph, -0.125, &v, &x, &y);
    const projection::Pixel p =
        projection::project(vt::rectilinear.camera(v), {r.expected, -0.125});
    EXPECT_EQ(x, p.x);
    EXPECT_EQ(y, p.y);
  }
}

TEST(Calibration, ScaleBetweenTwoHills) {
  // Hand-derived: 500 px over 0.1 rad. 1.1 − 1.0 is 0.1 only to 1 ulp of 1.1, so the quotient
  // is 5000 to about 1e-15 relative; 1e-9 px/rad leaves room for nothing but rounding.
  const double scale_tol = 1e-9;
  using calibration::scale_between;
  EXPECT_NEAR(scale_between(1.0, 1.1, 0.0, 500.0), 5000.0, scale_tol);
  EXPECT_NEAR(scale_between(1.1, 1.0, 500.0, 0.0), 5000.0, scale_tol); // order does not matter
  EXPECT_EQ(scale_between(1.0, 1.1, 100.0, 100.0), 0.0);               // same x
  EXPECT_EQ(scale_between(1.0, 1.0, 0.0, 10.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(scale_between(1.0, 1.0, 10.0, 10.0)));
}

// One hill of a failure case: bearing, elevation, placed x, y.
struct KnownHill {
  double alph, a_nick, x, y;
};

// Owns the hills of a case; the list refers to them.
struct KnownHills {
  explicit KnownHills(const std::vector<KnownHill> &k) {
    for (const KnownHill &kh : k) {
      owned.emplace_back(new Hill("known", 0, 0, 0));
      owned.back()->alph = kh.alph;
      owned.back()->a_nick = kh.a_nick;
      owned.back()->x = kh.x;
      owned.back()->y = kh.y;
      list.add(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<Hill>> owned;
  Hills list;
};

struct CalibrationCase {
  const char *name;
  const vt::Model *model;
  std::vector<KnownHill> hills;
  const char *message; // everything the calibration prints on standard error
};

TEST(Calibration, CalibrationFailuresReportAndKeepTheCallersParameters) {
  const vt::Model &rect = vt::rectilinear;
  // Three hills on one camera (rectilinear, scale 1000, centre 1.1): valid data after a bad pair.
  const KnownHill a = {1.0, 0.0, -100.33, 0.0}, b = {1.2, 0.05, 100.33, -50.0},
                  c = {1.1, 0.1, 0.0, -100.33};
  // Each reason is the report's, after "Calibration failed: "; the hills are all named "known".
  const CalibrationCase cases[] = {
      {"no hills", &rect, {}, "please position at least 2 hills (0 positioned)"},
      {"one hill", &rect, {a}, "please position at least 2 hills (1 positioned)"},
      {"two hills at one picture position",
       &rect,
       {{1.0, 0, 100, 0}, {1.2, 0, 100, 0.3}},
       "hills known and known are at the same picture position"},
      {"two hills in one direction",
       &rect,
       {a, {1.0, 0.0, 50, 0}, c},
       "hills known and known have the same direction"},
      {"NaN position of the first hill",
       &rect,
       {{1.0, 0, nan, 0}, b},
       "hill known has no valid picture position"},
      {"infinite y of a hill",
       &rect,
       {a, b, {1.1, 0.1, 0, HUGE_VAL}},
       "hill known has no valid picture position"},
      // A picture without viewpoint: every bearing is NaN.
      {"no viewpoint",
       &rect,
       {{nan, nan, 0, 0}, {nan, nan, 50, 0}, {nan, nan, 9, 9}, {nan, nan, 1, 1}},
       "hill known has no valid direction (no viewpoint?)"},
      // Equal bearings, different x and elevation: an infinite start scale, rejected at once.
      {"equal bearings, different x",
       &rect,
       {{1.0, 0, 0, 0}, {1.0, 0.1, 50, -20}},
       "could not determine an initial scale (inf px per radian) from hills known and known"},
      // 40 px over 1 rad: a picture far narrower than any lens gives.
      {"start scale below 50 px/rad",
       &rect,
       {{1.0, 0, 0, 0}, {2.0, 0, 40, 0}, {1.5, 0, 20, 5}},
       "could not determine an initial scale (40.0 px per radian) from hills known and known"},
  };
  for (const CalibrationCase &cc : cases) {
    SCOPED_TRACE(cc.name);
    KnownHills h(cc.hills);
    const ViewParams start = {0.7, 1234, 0.01, 0.02, 0.03, 0.04, 0.05};
    ViewParams parms = start;
    CalibrationReport report;
    EXPECT_EQ(cc.model->calibrate(&h.list, &parms, &report), 1);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.failure, cc.message);
    EXPECT_EQ(report.text().rfind(std::string("Calibration failed: ") + cc.message + "\n", 0), 0u)
        << report.text();
    // Every field unchanged, the lens terms included.
    EXPECT_EQ(parms.a_direction, start.a_direction);
    EXPECT_EQ(parms.scale, start.scale);
    EXPECT_EQ(parms.a_nick, start.a_nick);
    EXPECT_EQ(parms.a_tilt, start.a_tilt);
    EXPECT_EQ(parms.k0, start.k0);
    EXPECT_EQ(parms.k1, start.k1);
    EXPECT_EQ(parms.x0, start.x0);
  }
}

TEST(Calibration, FitBelowFiftyPixelsPerRadianIsRejected) {
  // Hills seen by a camera of 49 px/rad. The start scale from the two hills farthest apart in x
  // (±0.5 rad around the centre) is 49 · 2 tan 0.5 = 53.5 px/rad and passes; the fit then finds
  // the true 49, which is rejected.
  const vt::Model &rect = vt::rectilinear;
  const ViewParams truth = {1.0, 49, 0.02, 0.01, 0, 0, 0};
  const std::vector<vt::Direction> dirs = {{0.5, 0.0},  {1.5, 0.1},  {1.1, -0.05},
                                           {0.8, 0.15}, {1.3, 0.05}, {0.9, -0.1}};
  for (int num_hills : {3, 6}) {
    SCOPED_TRACE(num_hills);
    vt::SyntheticScene scene(rect, truth,
                             std::vector<vt::Direction>(dirs.begin(), dirs.begin() + num_hills));
    const ViewParams start = {0.7, 1234, 0.01, 0.02, 0.03, 0.03, 0.03};
    ViewParams parms = start;
    CalibrationReport report;
    EXPECT_EQ(rect.calibrate(&scene.hills, &parms, &report), 1);
    EXPECT_EQ(report.failure.rfind("no reasonable view parameters fit the hills", 0), 0u)
        << report.failure;
    EXPECT_EQ(parms.a_direction, start.a_direction);
    EXPECT_EQ(parms.scale, start.scale);
    EXPECT_EQ(parms.k0, start.k0);
  }
}

TEST(Calibration, BadKnownHillsKeepTheCalibrationContract) {
  // Input the user interface should not produce but might: the calibration must not crash or
  // trip the sanitizers, and its result must keep the contract: on success a scale that is
  // not NaN and at least 50 px/rad; on failure the caller's values. Which of the two happens is the
  // solver's business.
  const vt::Model &rect = vt::rectilinear;
  const KnownHill a = {1.0, 0.0, -100.33, 0.0}, b = {1.2, 0.05, 100.33, -50.0},
                  c = {1.1, 0.1, 0.0, -100.33};
  const CalibrationCase cases[] = {
      // An infinite start scale passes the start test; the solver cannot leave it.
      {"equal bearings, different x", &rect, {{1.0, 0, 0, 0}, {1.0, 0.1, 50, -20}, c}, nullptr},
      {"NaN x of the third hill", &rect, {a, b, {1.1, 0.1, nan, 0}}, nullptr},
      {"NaN elevation of the fourth hill", &rect, {a, b, c, {1.15, nan, 50, 50}}, nullptr},
      {"infinite y of a hill", &rect, {a, b, {1.1, 0.1, 0, HUGE_VAL}}, nullptr},
      {"hill half a turn behind the others", &rect, {a, b, c, {1.1 + pi, 0.0, 10, 0}}, nullptr},
      {"mirrored picture: x falls with the bearing",
       &rect,
       {{1.0, 0.0, 100.33, 0.0}, {1.2, 0.05, -100.33, -50.0}, c, {1.15, -0.05, -50.2, 50.1}},
       nullptr},
      {"hill straight up", &rect, {a, b, c, {1.1, pi / 2, 0, -5000}}, nullptr},
  };
  for (const CalibrationCase &cc : cases) {
    SCOPED_TRACE(cc.name);
    KnownHills h(cc.hills);
    const ViewParams start = {0.7, 1234, 0.01, 0.02, 0.03, 0.04, 0.05};
    ViewParams parms = start;
    const int rc = cc.model->calibrate(&h.list, &parms);
    ASSERT_TRUE(rc == 0 || rc == 1);
    if (rc == 0) {
      EXPECT_FALSE(std::isnan(parms.scale));
      EXPECT_GE(parms.scale, 50.0);
    } else {
      EXPECT_EQ(parms.a_direction, start.a_direction);
      EXPECT_EQ(parms.scale, start.scale);
      EXPECT_EQ(parms.k0, start.k0);
    }
  }
}

} // namespace

// ProjectionLSQ: the base's missing formulas, the bearing fold of get_coordinates and the start
// scale of the calibration.

#include "ProjectionLSQ.h"

#include "ProjectionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double pi = 2.0 * asin(1.0);

// Records the arguments of the last mac_x and mac_y call and returns fixed positions, so the
// values get_coordinates hands to the model can be read back.
class SpyProjection : public ProjectionLSQ {
public:
  double x_args[9] = {}, y_args[9] = {};
  double mac_x(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
               double a7, double a8) override {
    const double a[9] = {a0, a1, a2, a3, a4, a5, a6, a7, a8};
    std::copy(a, a + 9, x_args);
    return 12.5;
  }
  double mac_y(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
               double a7, double a8) override {
    const double a[9] = {a0, a1, a2, a3, a4, a5, a6, a7, a8};
    std::copy(a, a + 9, y_args);
    return -7.25;
  }
};

TEST(ProjectionLSQ, BaseProvidesNoFormulasAndNoVisibleSector) {
  EXPECT_EQ(ProjectionLSQ::pi, 2.0 * asin(1.0));
  ProjectionLSQ base;
  EXPECT_EQ(base.get_view_angle(), 0.0);
  const double args[9] = {0.1, 0.02, 0.03, 1000, 0.01, 0.001, 0.002, 0.2, 0.05};
  EXPECT_TRUE(std::isnan(vt::call(base, &ProjectionLSQ::mac_x, args)));
  EXPECT_TRUE(std::isnan(vt::call(base, &ProjectionLSQ::mac_y, args)));
  for (const vt::ParameterFormulas &f : vt::parameter_formulas) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(std::isnan(vt::call(base, f.dx, args)));
    EXPECT_TRUE(std::isnan(vt::call(base, f.dy, args)));
  }
  ViewParams v = {0.1, 1000, 0, 0, 0, 0, 0};
  double x = 0, y = 0;
  EXPECT_EQ(base.get_coordinates(0.2, 0.0, &v, &x, &y), 0);
  EXPECT_TRUE(std::isnan(x));
  EXPECT_TRUE(std::isnan(y));
}

TEST(ProjectionLSQ, GetCoordinatesTakesTheBearingNearerToTheCentre) {
  // Expected bearing as the model receives it: hand-derived from the one-step correction by 2π
  // toward a_center; the subtraction is the same expression the code evaluates, so equality is
  // exact.
  struct Row {
    const char *name;
    double a_center, alph, expected;
  } rows[] = {
      {"centre east of north, hill west of it", 0.1, 6.2, 6.2 - 2 * pi},
      {"centre west of north, hill east of it", 6.2, 0.1, 0.1 + 2 * pi},
      {"same side: unchanged", 1.0, 1.5, 1.5},
      {"exactly half a turn: unchanged", 0.0, pi, pi},
      {"just past half a turn: folded", 0.0, pi + 1e-9, pi + 1e-9 - 2 * pi},
      {"bearing raised by a calibration: one turn back", 0.2, 0.3 + 2 * pi, 0.3 + 2 * pi - 2 * pi},
      {"two turns away: only one correction", 0.0, 4.5 * pi, 4.5 * pi - 2 * pi},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    SpyProjection spy;
    const ViewParams v = {r.a_center, 800, 0.01, 0.02, 0.03, 0.04, 0.05};
    double x = 0, y = 0;
    spy.get_coordinates(r.alph, -0.125, &v, &x, &y);
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(y, -7.25);
    const double expected_args[9] = {r.a_center, 0.01, 0.02, 800, 0.03, 0.04, 0.05, r.expected,
                                     -0.125};
    for (int k = 0; k < 9; k++) {
      EXPECT_EQ(spy.x_args[k], expected_args[k]) << "argument " << k << " of mac_x";
      EXPECT_EQ(spy.y_args[k], expected_args[k]) << "argument " << k << " of mac_y";
    }
  }
}

TEST(ProjectionLSQ, CompScaleAndSecant) {
  ProjectionLSQ p;
  // Hand-derived: 500 px over 0.1 rad. 1.1 − 1.0 is 0.1 only to 1 ulp of 1.1, so the quotient
  // is 5000 to about 1e-15 relative; 1e-9 px/rad leaves room for nothing but rounding.
  const double scale_tol = 1e-9;
  EXPECT_NEAR(p.comp_scale(1.0, 1.1, 0.0, 500.0), 5000.0, scale_tol);
  EXPECT_NEAR(p.comp_scale(1.1, 1.0, 500.0, 0.0), 5000.0, scale_tol); // order does not matter
  EXPECT_EQ(p.comp_scale(1.0, 1.1, 100.0, 100.0), 0.0);               // same x
  EXPECT_EQ(p.comp_scale(1.0, 1.0, 0.0, 10.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(p.comp_scale(1.0, 1.0, 10.0, 10.0)));

  // Exact values: sec 0 = 1; sec π/3 = 2 to the rounding of cos (1 ulp of 0.5 → 4 ulps of 2).
  EXPECT_EQ(p.sec(0.0), 1.0);
  EXPECT_NEAR(p.sec(pi / 3), 2.0, 1e-15);
  EXPECT_EQ(p.sec(-0.7), p.sec(0.7));
}

} // namespace

// The calibration's choice of parameters, its start across north, the terms it holds, and the
// report it gives (calibration::calibrate through the rectilinear and cylindrical models).

#include "Angles.h"
#include "CalibrationReport.h"
#include "Projection.h"

#include "ProjectionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Named known hills at given directions, placed where `truth` projects them through `model`.
struct NamedHills {
  NamedHills(const vt::Model &model, const ViewParams &truth, const std::vector<vt::Direction> &d) {
    for (size_t i = 0; i < d.size(); i++) {
      owned.emplace_back(new Hill(("h" + std::to_string(i)).c_str(), 0, 0, 0));
      Hill *m = owned.back().get();
      m->alph = std::fmod(d[i].alph + angles::two_pi, angles::two_pi);
      m->a_nick = d[i].a_nick;
      model.get_coordinates(m->alph, m->a_nick, &truth, &m->x, &m->y);
      list.add(m);
    }
  }
  std::vector<std::unique_ptr<Hill>> owned;
  Hills list;
};

// n directions on a grid over ±half of bearing around `center` and −0.1 to 0.2 rad of
// elevation: a spread that reaches the corners, where the lens terms have their lever.
std::vector<vt::Direction> grid(int n, double center, double half) {
  std::vector<vt::Direction> d;
  for (int i = 0; i < n; i++) {
    const double u = n > 1 ? static_cast<double>(i) / (n - 1) : 0.5;
    d.push_back({center - half + 2 * half * u, -0.1 + 0.3 * ((i * 7) % n) / std::max(1, n - 1)});
  }
  return d;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &f : v)
    s += (s.empty() ? "" : ", ") + f;
  return s;
}

TEST(Calibration, ChoosesTheParameterSetTheHillsDetermine) {
  // Exact positions, so the expected set follows from the rule by hand: a set is taken when its
  // leave-one-out error is below 0.8 of the best so far and lower by 0.01 px²; with exact data
  // the right model predicts to rounding (error 0), a model lacking a true term does not, and a
  // model with a superfluous term gains nothing. Lens terms need 5 hills (x0 6).
  const char *camera = "direction, nick, tilt, focal length";
  const vt::Model &rect = vt::rectilinear;
  const vt::Model &cyl = vt::cylindrical;
  struct Row {
    const char *name;
    const vt::Model *model;
    ViewParams truth;
    int n;
    std::string fitted;
  } rows[] = {
      {"no distortion, ten hills", &rect, {1.0, 1600, 0.02, 0.01, 0, 0, 0}, 10, camera},
      {"strong k0, four hills: too few", &rect, {1.0, 1600, 0.02, 0.01, -0.08, 0, 0}, 4, camera},
      {"k0 only, six hills",
       &rect,
       {1.0, 1600, 0.02, 0.01, -0.08, 0, 0},
       6,
       std::string(camera) + ", k0"},
      {"full lens, ten hills",
       &rect,
       {1.0, 1600, 0.02, 0.01, -0.08, 0.03, 0.01},
       10,
       std::string(camera) + ", k0, k1, x0"},
      {"panorama, ten hills: no lens terms", &cyl, {1.0, 900, 0.02, 0.01, 0, 0, 0}, 10, camera},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    NamedHills h(*r.model, r.truth, grid(r.n, r.truth.a_direction, 0.45));
    ViewParams fit = {0.9, 1300, 0, 0, 0, 0, 0};
    CalibrationReport report;
    ASSERT_EQ(r.model->calibrate(&h.list, &fit, &report), 0) << report.text();
    EXPECT_EQ(joined(report.fitted), r.fitted);
  }
}

TEST(Calibration, StartsAcrossNorthWithoutAFlipAndHoldsTheLens) {
  // The first two hills straddle north (bearings 6.0 and 0.3 rad): the start scale uses their
  // wrapped difference of 0.58 rad, not 5.7 rad. Three hills: the lens terms are held exactly.
  const vt::Model &rect = vt::rectilinear;
  const ViewParams truth = {0.1, 1600, 0.03, -0.02, 0.01, 0.002, 0.001};
  NamedHills h(rect, truth, {{6.0, 0.0}, {0.3, 0.05}, {0.12, -0.04}});
  ViewParams fit = {3.0, 500, 0, 0, 0.01, 0.002, 0.001};
  CalibrationReport report;
  ASSERT_EQ(rect.calibrate(&h.list, &fit, &report), 0) << report.text();
  EXPECT_NEAR(vt::angle_diff(fit.a_direction, truth.a_direction), 0.0, 1e-9);
  EXPECT_NEAR(fit.scale / truth.scale, 1.0, 1e-9);
  EXPECT_GE(fit.a_direction, 0.0); // stored in [0, 2π)
  EXPECT_LT(fit.a_direction, angles::two_pi);
  EXPECT_EQ(fit.k0, 0.01);
  EXPECT_EQ(fit.k1, 0.002);
  EXPECT_EQ(fit.x0, 0.001);
  EXPECT_EQ(h.owned[0]->alph, 6.0); // the shared hills keep their bearings
}

TEST(Calibration, ReportOfAFailedFit) {
  const vt::Model &rect = vt::rectilinear;
  const ViewParams truth = {1.0, 1600, 0, 0, 0, 0, 0};
  NamedHills h(rect, truth, grid(3, 1.0, 0.3));
  h.owned[1]->y = NAN;
  ViewParams fit = truth;
  CalibrationReport report;
  EXPECT_EQ(rect.calibrate(&h.list, &fit, &report), 1);
  EXPECT_EQ(report.text(), "Calibration failed: hill h1 has no valid picture position\n");
}

TEST(Calibration, ReportNamesAMisplacedHill) {
  // Ten exact hills, one of them 30 px off: its leave-one-out error is about 30 px against a
  // rounding-level rest, so it alone is named; the fit still succeeds.
  const vt::Model &rect = vt::rectilinear;
  const ViewParams truth = {1.0, 1600, 0.02, 0.01, 0, 0, 0};
  NamedHills h(rect, truth, grid(10, 1.0, 0.45));
  h.owned[6]->x += 18;
  h.owned[6]->y -= 24;
  ViewParams fit = {0.9, 1300, 0, 0, 0, 0, 0};
  CalibrationReport report;
  ASSERT_EQ(rect.calibrate(&h.list, &fit, &report), 0) << report.text();
  const std::string text = report.text();
  EXPECT_NE(text.find("Warning: h6 is "), std::string::npos) << text;
  EXPECT_NE(text.find("likely misidentified or misplaced"), std::string::npos) << text;
  for (int i = 0; i < 10; i++)
    if (i != 6) {
      EXPECT_EQ(text.find("Warning: h" + std::to_string(i) + " is"), std::string::npos) << text;
    }
  ASSERT_EQ(report.residuals.size(), 10u);
  EXPECT_EQ(report.residuals[6].name, "h6");
  EXPECT_GT(report.residuals[6].r, 10.0);
}

// Hills made known but never moved sit where the camera projects them: the fit agrees with
// them exactly and learns nothing. The report says how many there are and takes no label
// uncertainty from them (none at all with fewer than three hills the user placed).
TEST(Calibration, HillsWhereTheCameraPutThemAreNamedAndGiveNoUncertainty) {
  const vt::Model &rect = vt::rectilinear;
  const ViewParams truth = {1.0, 1600, 0.02, 0.01, 0, 0, 0};
  struct Row {
    int hills, by_camera;
    const char *warning; // null: no such warning
    bool uncertainty;
  } rows[] = {
      {4, 4, "4 hills are where the camera put them: drag each onto its summit.", false},
      {5, 3, "3 hills are where the camera put them: drag each onto its summit.", false},
      {5, 1, "1 hill is where the camera put it: drag it onto its summit.", true},
      {5, 0, nullptr, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.by_camera) + " of " + std::to_string(row.hills));
    NamedHills h(rect, truth, grid(row.hills, 1.0, 0.4));
    // The user's placements are off by a pixel or two, as clicks are.
    for (int i = row.by_camera; i < row.hills; i++) {
      h.owned[i]->x += (i % 2 ? 1.5 : -1.0);
      h.owned[i]->y += (i % 3 ? -1.0 : 2.0);
    }
    for (int i = 0; i < row.by_camera; i++)
      h.owned[i]->placed_by_camera = true;
    ViewParams fit = truth;
    CalibrationReport report;
    ASSERT_EQ(rect.calibrate(&h.list, &fit, &report), 0) << report.text();
    const std::string text = report.text();
    EXPECT_EQ(text.find("where the camera put") != std::string::npos, row.warning != nullptr)
        << text;
    if (row.warning) {
      EXPECT_NE(text.find(std::string("Warning: ") + row.warning), std::string::npos) << text;
    }
    EXPECT_EQ(std::isfinite(report.label_uncertainty), row.uncertainty) << text;
    EXPECT_EQ(text.find("Label uncertainty") != std::string::npos, row.uncertainty) << text;
    if (row.uncertainty) {
      // From the clicks' errors of a pixel or two, not from the exact camera hills.
      EXPECT_GT(report.label_uncertainty, 0.5) << text;
    }
  }
}

} // namespace

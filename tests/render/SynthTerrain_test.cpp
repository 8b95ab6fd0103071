// SynthTerrain: the terrain synthesised from a data file has every summit exactly where the
// file says, with mountain flanks around it.

#include "Angles.h"
#include "SynthTerrain.h"

#include "Hill.h"
#include "SummitCheck.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using angles::deg2rad;
using angles::pi;
using angles::rad2deg;
const double R = 6371000.0; // the terrain's sphere for horizontal distances
using summit_check::check_summit;
using summit_check::offset;

TEST(SynthTerrain, EverySummitOfTheOetztalIsAStrictLocalMaximum) {
  // The peaks of the shipped data file in the Oetztal Alps (46.76° to 47.03° N, 10.62° to
  // 11.11° E), among them close pairs (a sub-summit 160 m from its main summit) and low peaks
  // on the flanks of high ones, which the terrain must spare: each stands at its height and
  // above everything within min(80 m, a third of the distance to its nearest neighbour). The
  // whole file is checked by the slow test render/SynthTerrain_all.
  Hills all, hills;
  ASSERT_EQ(all.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  for (int i = 0; i < all.get_num(); i++) {
    Hill *m = all.get(i);
    if (m->phi > deg2rad(46.76) && m->phi < deg2rad(47.03) && m->lam > deg2rad(10.62) &&
        m->lam < deg2rad(11.11))
      hills.add(m);
  }
  ASSERT_GT(hills.get_num(), 300);
  EXPECT_GT(summit_check::check_all_summits(hills), 250);
  hills.clear();
  all.clobber();
}

// One mountain alone: the flanks of the pyramid, the floor around it.
TEST(SynthTerrain, LoneMountainHasSteepFlanksAndAValleyFloor) {
  Hills hills;
  hills.add(new Hill("Lone", deg2rad(47.0), deg2rad(11.0), 3000.0));
  SynthTerrain t(&hills);
  const Hill *m = hills.get(0);
  ASSERT_EQ(check_summit(t, m, {0.5, 2.0, 10.0, 40.0, 80.0, 150.0, 400.0}), 0);
  // Within 80 m of the apex the field has no detail: the drop per metre is the flank's slope,
  // faces up to tan 40° · 1.06 and ridges down to tan 34° · 0.94 · 0.75 (the shape's limits,
  // 41.7° and 26.8°). Measured over 60 m; tolerance 0.1° for the curvature of the sphere.
  double steepest = 0.0, gentlest = 90.0;
  for (int k = 0; k < 72; k++) {
    double p, l;
    offset(m->phi, m->lam, 60.0, k * pi / 36, &p, &l);
    double slope = rad2deg(atan((m->height - t.height(p, l)) / 60.0));
    steepest = std::max(steepest, slope);
    gentlest = std::min(gentlest, slope);
  }
  EXPECT_LE(steepest, 41.8);
  EXPECT_GE(gentlest, 26.7);
  // The faces are markedly steeper than the ridges between them.
  EXPECT_GT(steepest - gentlest, 5.0);
  EXPECT_GE(steepest, 34.0);

  // 12 km away the mountain is gone: the floor, between the plain's 600 m and a floor under
  // the one peak (0.45 · 3000 m, weighted toward the plain), with its gentle undulation
  // (±120 m) and the detail (±120 m · 0.4 on the floor).
  for (int k = 0; k < 8; k++) {
    double p, l;
    offset(m->phi, m->lam, 12000.0, k * pi / 4, &p, &l);
    double z = t.height(p, l);
    EXPECT_GT(z, 600.0 - 120.0 - 48.0);
    EXPECT_LT(z, 0.45 * 3000.0 + 120.0 + 48.0);
    EXPECT_NEAR(z, t.floor_height(p, l), 48.0);
  }
  // Far outside the peaks' box only the plain remains.
  EXPECT_EQ(t.height(deg2rad(10.0), deg2rad(100.0)), 600.0);
  hills.clobber();
}

TEST(SynthTerrain, SameTerrainWhateverTheOrderOfThePeaks) {
  Hills a, b;
  ASSERT_EQ(a.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  std::vector<Hill *> shuffled;
  for (int i = 0; i < a.get_num(); i++)
    shuffled.push_back(a.get(i));
  std::mt19937 rng = vt::test_rng();
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (Hill *h : shuffled)
    b.add(h);
  SynthTerrain ta(&a), tb(&b);
  std::uniform_real_distribution<double> lat(46.8, 47.1), lon(10.7, 11.2);
  for (int i = 0; i < 2000; i++) {
    double p = deg2rad(lat(rng)), l = deg2rad(lon(rng));
    ASSERT_EQ(ta.height(p, l), tb.height(p, l)) << p << " " << l;
  }
  b.clear();
  a.clobber();
}

TEST(SynthTerrain, BuildsOnlyTheTilesItIsAskedFor) {
  Hills hills;
  ASSERT_EQ(hills.load(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  SynthTerrain t(&hills);
  EXPECT_EQ(t.tiles_built(), 0);
  // A 1 km square lies in at most four tiles of about 4 km.
  for (double dy = 0; dy <= 1000; dy += 100)
    for (double dx = 0; dx <= 1000; dx += 100)
      t.height(deg2rad(47.0) + dy / R, deg2rad(11.0) + dx / (R * cos(deg2rad(47.0))));
  EXPECT_GE(t.tiles_built(), 1);
  EXPECT_LE(t.tiles_built(), 4);
  hills.clobber();
}

TEST(SynthTerrain, SlopeMatchesTheHeights) {
  // height_slope's slope (east, north) against central differences of heights 20 m apart, at
  // 1000 random points on two mountains and the floor between. The slope is blended between
  // the central differences at grid nodes about 62 m apart, for smooth shading, so it follows
  // the heights closely where the ground is smooth over a few cells and departs from them at
  // ridges, cols and the sharp crests of the detail. Limits: a median difference of 0.08 and a
  // 90th percentile of 0.2 (measured 0.046 and 0.13), where a swapped axis, a missing cos φ or
  // a wrong cell size gives differences of the order of the slopes themselves (0.75).
  Hills hills;
  hills.add(new Hill("A", deg2rad(47.0), deg2rad(11.0), 3000.0));
  hills.add(new Hill("B", deg2rad(47.01), deg2rad(11.02), 2800.0));
  SynthTerrain t(&hills);
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> lat(46.99, 47.02), lon(10.98, 11.04);
  std::vector<double> diff;
  for (int i = 0; i < 1000; i++) {
    double p = deg2rad(lat(rng)), l = deg2rad(lon(rng));
    double de, dn;
    t.height_slope(p, l, &de, &dn);
    const double h = 10.0, le = h / (R * cos(p)), ln = h / R;
    double ne = (t.height(p, l + le) - t.height(p, l - le)) / (2 * h);
    double nn = (t.height(p + ln, l) - t.height(p - ln, l)) / (2 * h);
    diff.push_back(std::hypot(de - ne, dn - nn));
  }
  std::sort(diff.begin(), diff.end());
  EXPECT_LT(diff[500], 0.08);
  EXPECT_LT(diff[900], 0.2);
  hills.clobber();
}

} // namespace

// The isolation of hills: the distance to the nearest strictly higher hill against a brute-force
// search over a world of peaks (a dense range and lone peaks far apart),
// the highest infinite, duplicates and unusable points left out; and the hill index hands the
// values to its hills, from the text and from its cache alike.

#include "Isolation.h"

#include "Angles.h"
#include "Geodesy.h"
#include "HillStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using angles::deg2rad;

IsolationPoint at(double lat, double lon, double height, bool use = true) {
  const geodesy::Vector v = geodesy::ecef({deg2rad(lat), deg2rad(lon), height});
  return {v.x, v.y, v.z, height, use};
}

double great_circle(const IsolationPoint &a, const IsolationPoint &b) {
  const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  const double lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  const double dx = a.x / la - b.x / lb, dy = a.y / la - b.y / lb, dz = a.z / la - b.z / lb;
  return 2 * 6371008.8 * std::asin(std::sqrt(dx * dx + dy * dy + dz * dz) / 2);
}

TEST(Isolation, NearestHigherHillAsByBruteForce) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<IsolationPoint> pts;
  for (int i = 0; i < 3000; i++) // a dense range, 46–48° N 10–12° E
    pts.push_back(at(46 + 2 * u(rng), 10 + 2 * u(rng), 4000 * u(rng)));
  for (int i = 0; i < 60; i++) // lone peaks over the world
    pts.push_back(
        at(angles::rad2deg(std::asin(2 * u(rng) - 1)), -180 + 360 * u(rng), 9000 * u(rng)));
  pts.push_back(at(47, 11, 3000, false)); // a duplicate: neither isolated nor higher
  pts.push_back(at(47.001, 11, 8000, false));
  const std::vector<float> iso = hill_isolation(pts);
  ASSERT_EQ(iso.size(), pts.size());
  int highest = 0;
  for (size_t i = 0; i < pts.size(); i++) {
    if (!pts[i].use) {
      EXPECT_EQ(iso[i], 0.0f);
      continue;
    }
    double best = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < pts.size(); j++)
      if (pts[j].use && pts[j].height > pts[i].height)
        best = std::min(best, great_circle(pts[i], pts[j]));
    if (std::isinf(best)) {
      EXPECT_TRUE(std::isinf(iso[i])) << i;
      highest++;
    } else {
      ASSERT_NEAR(iso[i], best, 1e-6 * best + 0.01) << i;
    }
  }
  EXPECT_EQ(highest, 1);
}

TEST(Isolation, EqualHeightsAndKnownDistances) {
  // Two summits of one height 1° of latitude apart, a lower one between them: neither of the
  // two is higher than the other; the lower one is half a degree from both.
  const std::vector<IsolationPoint> pts = {at(46, 10, 3000), at(47, 10, 3000), at(46.5, 10, 2000),
                                           at(0, 0, NAN)};
  const std::vector<float> iso = hill_isolation(pts);
  EXPECT_TRUE(std::isinf(iso[0]));
  EXPECT_TRUE(std::isinf(iso[1]));
  EXPECT_NEAR(iso[2], 6371008.8 * deg2rad(0.5), 300); // geodetic vs geocentric directions
  EXPECT_EQ(iso[3], 0.0f);
}

TEST(Isolation, TheHillIndexGivesItToItsHills) {
  vt::TempDir dir;
  const std::string file = dir.file("peaks.dat");
  vt::write_file(file, ",High,,47.0,11.0,3700\n,Low,,47.0,11.1,3000\n,Twin,,47.0,11.1,3010\n"
                       ",Lower,,47.0,11.2,2000\n");
  HillStore store;
  ASSERT_EQ(store.load(file.c_str()), 0);
  std::vector<Hill *> all;
  store.all(&all);
  ASSERT_EQ(all.size(), 4u);
  for (const Hill *h : all) {
    SCOPED_TRACE(h->name);
    const std::string name = h->name;
    if (name == "High")
      EXPECT_TRUE(std::isinf(h->isolation));
    else if (name == "Lower") // nearest higher: Low or its twin, 0.1° of longitude away
      EXPECT_NEAR(h->isolation, 6371008.8 * deg2rad(0.1) * std::cos(deg2rad(47)), 60);
    else if (h->flags & HILL_DUPLICATE)
      EXPECT_EQ(h->isolation, 0);
    else // the one of Low and Twin that is not the duplicate: 0.1° from High
      EXPECT_NEAR(h->isolation, 6371008.8 * deg2rad(0.1) * std::cos(deg2rad(47)), 60);
  }
}

} // namespace

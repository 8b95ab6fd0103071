// Noise: the lattice value noise, its fractal sums and their patches.

#include "Noise.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(Noise, SumsStayInRangeAndDependOnTheSeedOnly) {
  Noise a(1), b(1), c(2);
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> coord(-1e6, 1e6);
  int differ = 0;
  for (int i = 0; i < 5000; i++) {
    double x = coord(rng), y = coord(rng);
    double v = a.value(x, y), f = a.fbm(x, y, 5, 0.5), r = a.ridged(x, y, 4, 0.5);
    ASSERT_GE(v, -1.0);
    ASSERT_LE(v, 1.0);
    ASSERT_GE(f, -1.0);
    ASSERT_LE(f, 1.0);
    ASSERT_GE(r, -1.0);
    ASSERT_LE(r, 1.0);
    ASSERT_EQ(v, b.value(x, y)); // same seed, same field, whatever came before
    differ += v != c.value(x, y);
  }
  EXPECT_GT(differ, 4990);
  // At a lattice point the field is the lattice value itself; between, it is continuous.
  EXPECT_NEAR(a.value(3.0, 4.0), a.value(3.0 + 1e-9, 4.0 - 1e-9), 1e-7);
}

TEST(Noise, PatchGivesTheSameSumsBitForBit) {
  Noise n(7);
  const double x0 = 512.3, y0 = -77.9, x1 = 515.1, y1 = -75.2; // a tile's extent, about 3 units
  Noise::Patch smooth(n, x0, y0, x1, y1, 4, false), crests(n, x0, y0, x1, y1, 4, true);
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> x(x0, x1), y(y0, y1);
  for (int i = 0; i < 2000; i++) {
    double px = x(rng), py = y(rng);
    ASSERT_EQ(smooth.sum(px, py, 0.5), n.fbm(px, py, 4, 0.5));
    ASSERT_EQ(crests.sum(px, py, 0.5), n.ridged(px, py, 4, 0.5));
  }
}

TEST(Noise, GradientIsTheDerivativeOfTheSum) {
  // Against central differences with step 1e-5 lattice units. Tolerance 1e-6: the truncation
  // error h² f''' / 6 is below 1e-8 for a field of unit lattice spacing, the rounding about
  // 1e-16 / 1e-5.
  Noise n(3);
  std::mt19937 rng = vt::test_rng();
  std::uniform_real_distribution<double> coord(-500.0, 500.0);
  for (int i = 0; i < 500; i++) {
    double x = coord(rng), y = coord(rng), gx, gy;
    double f = n.fbm_gradient(x, y, 3, 0.5, &gx, &gy);
    ASSERT_EQ(f, n.fbm(x, y, 3, 0.5));
    const double h = 1e-5;
    EXPECT_NEAR(gx, (n.fbm(x + h, y, 3, 0.5) - n.fbm(x - h, y, 3, 0.5)) / (2 * h), 1e-6);
    EXPECT_NEAR(gy, (n.fbm(x, y + h, 3, 0.5) - n.fbm(x, y - h, 3, 0.5)) / (2 * h), 1e-6);
  }
}

} // namespace

// HiddenTest: the sweep and the one-by-one search give exactly the pairwise test's HILL_HIDDEN
// flags, on random lists built to hit ties, borderline slopes and odd values, and on the
// shipped data file from many viewpoints and visibility ratios.

#include "Angles.h"
#include "HiddenTest.h"
#include "Panorama.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using angles::pi;

// Runs both tests on the same hills and returns the indices where their flags differ; also
// where the sweep's witness or the one-by-one find_hider (over the list's values, with block
// bounds when the list is in descending bearing order) disagrees with the pairwise flag.
std::vector<int> differences(Hills *list, double hide_value) {
  std::vector<int> pairwise, sweep, diff;
  HiddenTest::mark_pairwise(list, hide_value, pi);
  for (int i = 0; i < list->get_num(); i++)
    pairwise.push_back(list->get(i)->flags);
  const int n = list->get_num();
  std::vector<int> witness(n, -2);
  HiddenTest::mark_sweep(list, hide_value, pi, nullptr, nullptr, witness.data());
  std::vector<double> alph(n), nick(n), dist(n);
  std::vector<unsigned char> flags(n);
  bool sorted = true;
  for (int i = 0; i < n; i++) {
    const Hill *m = list->get(i);
    alph[i] = m->alph;
    nick[i] = m->a_nick;
    dist[i] = m->dist;
    flags[i] = m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT);
    sorted = sorted && alph[i] == alph[i] && (i == 0 || alph[i] <= alph[i - 1]);
  }
  std::vector<double> tops;
  HiddenTest::block_tops(nick.data(), flags.data(), n, &tops);
  const HiddenTest::Values values{alph.data(), nick.data(), dist.data(), flags.data()};
  for (int i = 0; i < n; i++) {
    const bool hidden = (pairwise[i] & HILL_HIDDEN) != 0;
    bool differs = list->get(i)->flags != pairwise[i] || (witness[i] >= 0) != hidden;
    if (!(flags[i] & HILL_DUPLICATE)) {
      const int by = HiddenTest::find_hider(values, n, sorted, tops, i, alph[i], nick[i], dist[i],
                                            hide_value, pi);
      differs = differs || (by >= 0) != hidden;
    }
    if (differs)
      diff.push_back(i);
  }
  return diff;
}

TEST(HiddenTest, SweepEqualsPairwiseOnRandomLists) {
  std::mt19937 rng = vt::test_rng();
  const double thresholds[] = {1.2, 0.5, 3.0, 1e-3, 40.0, 1e300, 0.0, -1.0, NAN, HUGE_VAL};
  int hidden_seen = 0;
  for (int round = 0; round < 300; round++) {
    const double h = thresholds[round % 10];
    std::vector<std::unique_ptr<Hill>> own;
    Hills list;
    // Now and then a long list, which the sweep orders differently from short ones.
    const int n = round % 40 == 7 ? 4000 + static_cast<int>(rng() % 1000)
                                  : 64 + static_cast<int>(rng() % 200);
    auto coin = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    for (int i = 0; i < n; i++) {
      own.emplace_back(new Hill("h", 0, 0, 0));
      Hill *m = own.back().get();
      // Few distinct values, so that distances, bearings and elevations tie often; bearings
      // crowd both sides of north.
      m->alph = coin(20) ? (coin(50) ? 0.001 * (rng() % 5) : 2 * pi - 0.001 * (1 + rng() % 5))
                         : 0.05 * (rng() % 40);
      m->a_nick = 0.01 * (static_cast<int>(rng() % 21) - 10);
      m->dist = 0.001 * (1 + rng() % 30);
      if (coin(3))
        m->alph = NAN;
      if (coin(1))
        m->alph = coin(50) ? 70.0 : -1e10; // no plain angle
      if (coin(3))
        m->a_nick = NAN;
      if (coin(3))
        m->dist = NAN;
      if (coin(2))
        m->dist = coin(50) ? -0.0 : -m->dist;
      if (coin(2))
        m->a_nick = coin(50) ? HUGE_VAL : -HUGE_VAL;
      if (coin(8))
        m->flags |= HILL_DUPLICATE;
      if (coin(8))
        m->flags |= HILL_TRACK_POINT;
      if (coin(10))
        m->flags |= HILL_HIDDEN; // stale flags must be cleared or set by the test alone
      list.add(m);
    }
    // Borderline pairs: the slope within a few units in the last place of the threshold.
    if (std::isfinite(h) && h > 0) {
      for (int k = -4; k <= 4; k++) {
        own.emplace_back(new Hill("near", 0, 0, 0));
        Hill *hider = own.back().get();
        own.emplace_back(new Hill("far", 0, 0, 0));
        Hill *m = own.back().get();
        m->alph = 0.3 + 0.01 * k;
        m->a_nick = 0.02;
        m->dist = 0.05;
        double delta = coin(50) ? 0.125 : 0.1;
        hider->alph = coin(50) ? m->alph + delta : m->alph - delta;
        hider->a_nick = m->a_nick + h * fabs(m->alph - hider->alph) * (1 + k * DBL_EPSILON);
        hider->dist = 0.04;
        list.add(hider);
        list.add(m);
      }
    }
    // Half of the lists in the panorama's order (descending bearing).
    if (round % 2)
      list.sort(Hills::SORT_ALPHA);
    SCOPED_TRACE(round);
    std::vector<int> diff = differences(&list, h);
    ASSERT_TRUE(diff.empty()) << "first difference at hill " << diff[0] << " of " << list.get_num()
                              << ", threshold " << h;
    for (int i = 0; i < list.get_num(); i++)
      hidden_seen += (list.get(i)->flags & HILL_HIDDEN) != 0;
  }
  EXPECT_GT(hidden_seen, 1000); // the lists exercise hidden and visible hills alike
}

TEST(HiddenTest, SweepEqualsPairwiseOnTheShippedDataFromManyViewpoints) {
  // The close lists of real data: viewpoints at some of the file's own peaks (a hill at the
  // viewpoint is not close), ratios from the slider's far end to its default.
  Panorama p;
  ASSERT_EQ(p.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat"), 0);
  Hills *all = p.get_all_hills();
  const double ratios[] = {0.07, 0.03, 0.01};
  int compared = 0;
  for (int v = 0; v < 12; v++) {
    const Hill *viewpoint = all->get((v * 311) % all->get_num());
    p.set_viewpoint(viewpoint);
    for (double r : ratios) {
      SCOPED_TRACE(std::string(viewpoint->name) + " at ratio " + std::to_string(r));
      p.set_height_dist_ratio(r);
      Hills *close = p.get_close_hills();
      for (double h : {1.2, 0.3, 5.0}) {
        std::vector<int> diff = differences(close, h);
        ASSERT_TRUE(diff.empty()) << "hill " << close->get(diff[0])->name << ", threshold " << h;
        compared += close->get_num();
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

} // namespace

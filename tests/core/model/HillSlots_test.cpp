// HillSlots: resizing, dropping and renumbering keep every column of a slot together.

#include "HillSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

// Five slots whose every column holds a value made from the slot number, so that after a drop
// or renumbering each slot's values show which old slot they came from.
struct FiveSlots {
  std::deque<Hill> hills;
  HillSlots w;
  FiveSlots() {
    const size_t n = 5;
    for (size_t i = 0; i < n; i++)
      hills.emplace_back(std::to_string(i).c_str(), 0.1 * i, 0.2 * i, 100.0 * i);
    w.resize(n);
    for (size_t i = 0; i < n; i++) {
      const double v = static_cast<double>(i);
      const auto b = static_cast<unsigned char>(i);
      w.hill[i] = &hills[i];
      w.x[i] = v + 0.1;
      w.y[i] = v + 0.2;
      w.z[i] = v + 0.3;
      w.height[i] = v + 0.4;
      w.phi[i] = v + 0.5;
      w.lam[i] = v + 0.6;
      w.dist[i] = v + 0.7;
      w.alph[i] = v + 0.8;
      w.up[i] = v + 0.9;
      w.nick[i] = v + 0.11;
      w.closeness_slot[i] = v + 0.12;
      w.clear_ratio[i] = v + 0.13;
      w.track[i] = b;
      w.relevant[i] = b + 10;
      w.at_view[i] = b + 20;
      w.beyond[i] = b + 30;
      w.nick_known[i] = b + 40;
      w.nick_written[i] = b + 50;
      w.hidden_set[i] = b + 60;
      w.visible[i] = b + 70;
      w.witness[i] = static_cast<int>(i) + 80;
      w.placed_in[i] = static_cast<unsigned>(i) + 90;
    }
    // Bearing order 4, 2, 0, 3, 1; gathered in slot order.
    w.order = {4, 2, 0, 3, 1};
    w.by_memory = {0, 1, 2, 3, 4};
    w.sorted.assign(5, nullptr);
  }
};

// Every column of slot k holds the values made from old slot `from`.
void expect_slot(const HillSlots &w, size_t k, size_t from) {
  SCOPED_TRACE("slot " + std::to_string(k) + " from " + std::to_string(from));
  const double v = static_cast<double>(from);
  const auto b = static_cast<unsigned char>(from);
  EXPECT_EQ(w.hill[k]->name, std::to_string(from));
  EXPECT_EQ(w.x[k], v + 0.1);
  EXPECT_EQ(w.y[k], v + 0.2);
  EXPECT_EQ(w.z[k], v + 0.3);
  EXPECT_EQ(w.height[k], v + 0.4);
  EXPECT_EQ(w.phi[k], v + 0.5);
  EXPECT_EQ(w.lam[k], v + 0.6);
  EXPECT_EQ(w.dist[k], v + 0.7);
  EXPECT_EQ(w.alph[k], v + 0.8);
  EXPECT_EQ(w.up[k], v + 0.9);
  EXPECT_EQ(w.nick[k], v + 0.11);
  EXPECT_EQ(w.closeness_slot[k], v + 0.12);
  EXPECT_EQ(w.clear_ratio[k], v + 0.13);
  EXPECT_EQ(w.track[k], b);
  EXPECT_EQ(w.relevant[k], b + 10);
  EXPECT_EQ(w.at_view[k], b + 20);
  EXPECT_EQ(w.beyond[k], b + 30);
  EXPECT_EQ(w.nick_known[k], b + 40);
  EXPECT_EQ(w.nick_written[k], b + 50);
  EXPECT_EQ(w.hidden_set[k], b + 60);
  EXPECT_EQ(w.visible[k], b + 70);
  EXPECT_EQ(w.witness[k], static_cast<int>(from) + 80);
  EXPECT_EQ(w.placed_in[k], static_cast<unsigned>(from) + 90);
}

void expect_sizes(const HillSlots &w, size_t n) {
  EXPECT_EQ(w.size(), n);
  for (size_t s : {w.x.size(),
                   w.y.size(),
                   w.z.size(),
                   w.height.size(),
                   w.phi.size(),
                   w.lam.size(),
                   w.dist.size(),
                   w.alph.size(),
                   w.up.size(),
                   w.nick.size(),
                   w.closeness_slot.size(),
                   w.clear_ratio.size(),
                   w.track.size(),
                   w.relevant.size(),
                   w.at_view.size(),
                   w.beyond.size(),
                   w.nick_known.size(),
                   w.nick_written.size(),
                   w.hidden_set.size(),
                   w.visible.size(),
                   w.witness.size(),
                   w.placed_in.size()})
    EXPECT_EQ(s, n);
}

TEST(HillSlots, EraseKeepsEachSlotsColumnsTogether) {
  FiveSlots f;
  // Drop old slots 1 and 3: 0 → 0, 2 → 1, 4 → 2.
  f.w.erase({0, -1, 1, -1, 2});
  expect_sizes(f.w, 3);
  expect_slot(f.w, 0, 0);
  expect_slot(f.w, 1, 2);
  expect_slot(f.w, 2, 4);
  // Bearing order 4, 2, 0 renumbered; the gathered order likewise.
  EXPECT_EQ(f.w.order, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(f.w.by_memory, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(f.w.sorted.empty());
  // closeness and always follow the new bearing order.
  ASSERT_EQ(f.w.closeness.size(), 3u);
  EXPECT_EQ(f.w.closeness[0], 4.12);
  EXPECT_EQ(f.w.closeness[2], 0.12);
  EXPECT_EQ(f.w.always[0], 4);
}

TEST(HillSlots, PermuteRenumbersInBearingOrder) {
  FiveSlots f;
  for (int s : f.w.order)
    f.w.keys.push_back({0.0, s});
  f.w.by_memory = {3, 1, 4, 0, 2};
  f.w.permute();
  expect_sizes(f.w, 5);
  const size_t from[] = {4, 2, 0, 3, 1};
  for (size_t k = 0; k < 5; k++)
    expect_slot(f.w, k, from[k]);
  EXPECT_EQ(f.w.order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (size_t k = 0; k < 5; k++)
    EXPECT_EQ(f.w.keys[k].slot, static_cast<int>(k));
  // Old slot s is now at the position of s in the bearing order.
  EXPECT_EQ(f.w.by_memory, (std::vector<int>{3, 4, 0, 2, 1}));
}

TEST(HillSlots, ResizeKeepsLowerSlotsAndZeroesNewOnes) {
  FiveSlots f;
  f.w.resize(3);
  expect_sizes(f.w, 3);
  expect_slot(f.w, 2, 2);
  f.w.resize(4);
  expect_sizes(f.w, 4);
  expect_slot(f.w, 1, 1);
  EXPECT_EQ(f.w.hill[3], nullptr);
  EXPECT_EQ(f.w.x[3], 0.0);
  EXPECT_EQ(f.w.witness[3], 0);
  f.w.clear();
  expect_sizes(f.w, 0);
  EXPECT_TRUE(f.w.order.empty());
  EXPECT_TRUE(f.w.by_memory.empty());
}

} // namespace

// CloseSlots: filtering keeps every column of a close-list position together, and the close
// list's bounds follow what is appended.

#include "CloseSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(CloseSlots, PushBackKeepsTopAndSorted) {
  // Bearings and elevations appended in turn; the expected bounds by hand: top is the highest
  // finite elevation, sorted holds while bearings do not grow and none is NaN.
  struct Row {
    const char *what;
    std::vector<double> alph, nick;
    double top;
    bool sorted;
  } rows[] = {
      {"empty", {}, {}, -HUGE_VAL, true},
      {"descending", {3.0, 2.0, 2.0, 1.0}, {0.1, -0.2, 0.3, 0.0}, 0.3, true},
      {"growing once", {3.0, 2.5, 2.7}, {0.0, 0.0, 0.0}, 0.0, false},
      {"NaN first", {NAN, 2.0}, {0.2, 0.1}, 0.2, false},
      {"NaN later", {2.0, NAN}, {0.1, 0.2}, 0.2, false},
      {"non-finite elevations", {2.0, 1.0, 0.5}, {NAN, HUGE_VAL, -0.4}, -0.4, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    CloseSlots c;
    c.push_back(9, 9.0, 9.0, 9.0, 1, 1);
    c.end_of_list();
    c.decided[0] = 1;
    c.clear();
    for (size_t i = 0; i < r.alph.size(); i++)
      c.push_back(static_cast<int>(i), r.alph[i], r.nick[i], 10.0 * i, 0, 1);
    c.end_of_list();
    EXPECT_EQ(c.size(), r.alph.size());
    EXPECT_EQ(c.decided, std::vector<unsigned char>(r.alph.size(), 0));
    EXPECT_EQ(c.top, r.top);
    EXPECT_EQ(c.sorted, r.sorted);
  }
}

TEST(CloseSlots, KeepFiltersEveryColumnAlike) {
  CloseSlots c;
  for (int i = 0; i < 5; i++)
    c.push_back(10 + i, 5.0 - i, 0.1 * i, 100.0 * i, static_cast<unsigned char>(i),
                static_cast<unsigned char>(i % 2));
  c.decided = {0, 1, 0, 1, 1};
  c.keep({1, 0, 0, 1, 1});
  EXPECT_EQ(c.slot, (std::vector<int>{10, 13, 14}));
  EXPECT_EQ(c.alph, (std::vector<double>{5.0, 2.0, 1.0}));
  EXPECT_EQ(c.nick, (std::vector<double>{0.0, 0.1 * 3, 0.1 * 4}));
  EXPECT_EQ(c.dist, (std::vector<double>{0.0, 300.0, 400.0}));
  EXPECT_EQ(c.flags, (std::vector<unsigned char>{0, 3, 4}));
  EXPECT_EQ(c.visible, (std::vector<unsigned char>{0, 1, 0}));
  EXPECT_EQ(c.decided, (std::vector<unsigned char>{0, 1, 1}));
  // A mask shorter than the list drops the positions beyond it.
  c.keep({1, 1});
  EXPECT_EQ(c.slot, (std::vector<int>{10, 13}));
  EXPECT_EQ(c.decided.size(), 2u);
}

} // namespace

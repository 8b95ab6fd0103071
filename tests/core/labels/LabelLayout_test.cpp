// The label layout: on crafted scenes, dense and sparse, no box overlaps another or leaves the
// picture, no leader crosses another or a box, each leader runs from its summit to its box's
// edge at a gentle lean, the most isolated and the visible hills win, a higher zoom fits more,
// and the same input gives the same layout.

#include "LabelLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

LabelCandidate hill(double x, double y, double width = 80, double height = 3000,
                    double isolation = 1000, double distance = 20000, bool hidden = false) {
  return {x, y, width, 16, height, distance, isolation, hidden};
}

// Checks every rule of the layout; returns the number of labels.
size_t check_rules(const std::vector<LabelCandidate> &in, const LabelLayoutParams &p,
                   const std::vector<PlacedLabel> &out) {
  std::vector<bool> seen(in.size(), false);
  for (size_t i = 0; i < out.size(); i++) {
    const PlacedLabel &a = out[i];
    SCOPED_TRACE("label " + std::to_string(i) + " of candidate " + std::to_string(a.index));
    EXPECT_FALSE(seen[a.index]) << "labelled twice";
    seen[a.index] = true;
    const LabelCandidate &c = in[a.index];
    EXPECT_GE(a.min_x, 0);
    EXPECT_GE(a.min_y, 0);
    EXPECT_LE(a.max_x, p.width);
    EXPECT_LE(a.max_y, p.height);
    EXPECT_TRUE(a.angle == 0 || a.angle == -pi / 2) << a.angle;
    // The box holds the text and its padding, turned as the angle says.
    const double along = c.text_width / p.zoom + 2 * p.padding / p.zoom;
    const double across = c.text_height / p.zoom + 2 * p.padding / p.zoom;
    EXPECT_NEAR(a.max_x - a.min_x, a.angle == 0 ? along : across, 1e-9);
    EXPECT_NEAR(a.max_y - a.min_y, a.angle == 0 ? across : along, 1e-9);
    for (const LabelPoint &q : a.corners) {
      EXPECT_TRUE(q.x == a.min_x || q.x == a.max_x);
      EXPECT_TRUE(q.y == a.min_y || q.y == a.max_y);
    }
    // The first corner is the start of the text's baseline side.
    if (a.angle == 0)
      EXPECT_TRUE(a.corners[0].x == a.min_x && a.corners[0].y == a.max_y);
    else
      EXPECT_TRUE(a.corners[0].x == a.max_x && a.corners[0].y == a.max_y);
    // From the summit to the middle of the box's side facing it, leaning at most 20°.
    EXPECT_EQ(a.leader_from.x, c.x);
    EXPECT_EQ(a.leader_from.y, c.y);
    EXPECT_NEAR(a.leader_to.x, (a.min_x + a.max_x) / 2, 1e-9);
    EXPECT_TRUE(a.leader_to.y == a.max_y || a.leader_to.y == a.min_y);
    EXPECT_LE(std::fabs(a.leader_to.x - c.x),
              std::tan(20.5 * pi / 180) * std::fabs(a.leader_to.y - c.y) + 1e-9);
    for (size_t j = 0; j < i; j++) {
      const PlacedLabel &b = out[j];
      EXPECT_TRUE(a.max_x + p.gap / p.zoom <= b.min_x + 1e-9 ||
                  b.max_x + p.gap / p.zoom <= a.min_x + 1e-9 ||
                  a.max_y + p.gap / p.zoom <= b.min_y + 1e-9 ||
                  b.max_y + p.gap / p.zoom <= a.min_y + 1e-9)
          << "overlaps label " << j;
      EXPECT_FALSE(label_segments_cross(a.leader_from, a.leader_to, b.leader_from, b.leader_to))
          << "leader crosses that of label " << j;
    }
  }
  return out.size();
}

struct Scene {
  const char *name;
  int width, height;
  double zoom;
  std::function<std::vector<LabelCandidate>()> make;
  // Checks beyond the rules, on the candidates and the layout.
  std::function<void(const std::vector<LabelCandidate> &, const std::vector<PlacedLabel> &)> more;
};

std::vector<LabelCandidate> dense_ridge() {
  // 300 summits 5 px apart on a jagged ridge; the isolation falls with the index but for ten
  // low, far hills that are the most isolated of all.
  std::vector<LabelCandidate> v;
  for (int i = 0; i < 300; i++)
    v.push_back(hill(10 + 5.2 * i, 600 + 40 * std::sin(i * 0.7), 60 + (i * 37) % 90,
                     2500 + (i * 53) % 1000, 5000.0 / (1 + i % 37), 10000 + 300 * i));
  for (int k = 0; k < 10; k++) {
    v[30 * k + 7].isolation = 100000 + k;
    v[30 * k + 7].height = 1200;
    v[30 * k + 7].distance = 120000;
  }
  return v;
}

TEST(LabelLayout, RulesHoldOnCraftedScenes) {
  const Scene scenes[] = {
      {"sparse: all labelled upright on short vertical leaders", 1600, 1000, 1.0,
       [] {
         return std::vector<LabelCandidate>{hill(200, 600), hill(500, 650), hill(800, 580),
                                            hill(1100, 700), hill(1400, 620)};
       },
       [](const std::vector<LabelCandidate> &in, const std::vector<PlacedLabel> &out) {
         ASSERT_EQ(out.size(), in.size());
         for (const PlacedLabel &l : out) {
           EXPECT_EQ(l.angle, 0);
           EXPECT_EQ(l.leader_to.x, in[l.index].x);
           EXPECT_LT(in[l.index].y - l.leader_to.y, 16);
         }
       }},
      {"dense ridge: written upward, at least width / 50, the ten most isolated", 1600, 1067, 1.0,
       dense_ridge,
       [](const std::vector<LabelCandidate> &in, const std::vector<PlacedLabel> &out) {
         EXPECT_GE(out.size(), 1600u / 50);
         EXPECT_LT(out.size(), in.size());
         for (int k = 0; k < 10; k++) {
           bool found = false;
           for (const PlacedLabel &l : out)
             found = found || l.index == 30 * k + 7;
           EXPECT_TRUE(found) << "isolated hill " << 30 * k + 7;
         }
         // Upward reads best here; upright only where it fits in a gap the others leave.
         size_t upward = 0;
         for (const PlacedLabel &l : out)
           upward += l.angle != 0;
         EXPECT_GE(upward * 10, out.size() * 8);
       }},
      {"summits at the edges: boxes kept inside by a leaning leader", 400, 300, 1.0,
       [] {
         return std::vector<LabelCandidate>{hill(0.5, 250, 30), hill(399.5, 250, 30),
                                            hill(200, 3, 30)};
       },
       [](const std::vector<LabelCandidate> &, const std::vector<PlacedLabel> &out) {
         ASSERT_EQ(out.size(), 3u);
         for (const PlacedLabel &l : out) {
           if (l.index == 2) {
             EXPECT_GT(l.min_y, 3) << "the summit at the top edge is labelled below";
           }
         }
       }},
      {"one summit twice, and a summit above another", 800, 600, 1.0,
       [] {
         return std::vector<LabelCandidate>{hill(400, 400), hill(400, 400, 50), hill(600, 450),
                                            hill(600, 420, 60)};
       },
       [](const std::vector<LabelCandidate> &, const std::vector<PlacedLabel> &out) {
         // A second name on one pixel cannot lean past the first one's box; the summit above
         // another gets its label too.
         ASSERT_EQ(out.size(), 3u);
         EXPECT_EQ(out[0].index, 0);
         EXPECT_EQ(out[1].index, 2);
         EXPECT_EQ(out[2].index, 3);
       }},
      {"hidden hills yield to visible ones", 300, 200, 1.0,
       [] {
         std::vector<LabelCandidate> v;
         for (int i = 0; i < 40; i++)
           v.push_back(hill(10 + 7 * i, 150, 120, i % 2 ? 4000 : 2000, i % 2 ? 90000 : 500, 20000,
                            i % 2 == 1));
         return v;
       },
       [](const std::vector<LabelCandidate> &in, const std::vector<PlacedLabel> &out) {
         bool hidden_seen = false;
         size_t visible = 0;
         for (const PlacedLabel &l : out) {
           if (in[l.index].hidden) {
             hidden_seen = true;
           } else {
             visible++;
             EXPECT_FALSE(hidden_seen) << "a hidden label before a visible one";
           }
         }
         EXPECT_GT(visible, 0u);
       }},
      {"summits outside the picture and empty texts get no label", 500, 400, 1.0,
       [] {
         return std::vector<LabelCandidate>{hill(-1, 200), hill(501, 200), hill(250, 401),
                                            hill(250, 300, 0), hill(250, 300)};
       },
       [](const std::vector<LabelCandidate> &, const std::vector<PlacedLabel> &out) {
         ASSERT_EQ(out.size(), 1u);
         EXPECT_EQ(out[0].index, 4);
       }},
      {"the dense ridge at zoom 3", 1600, 1067, 3.0, dense_ridge, nullptr},
  };
  for (const Scene &s : scenes) {
    SCOPED_TRACE(s.name);
    const std::vector<LabelCandidate> in = s.make();
    LabelLayoutParams p;
    p.width = s.width;
    p.height = s.height;
    p.zoom = s.zoom;
    const std::vector<PlacedLabel> out = layout_labels(in, p);
    check_rules(in, p, out);
    if (s.more)
      s.more(in, out);
    // The same input, the same layout.
    const std::vector<PlacedLabel> again = layout_labels(in, p);
    ASSERT_EQ(again.size(), out.size());
    for (size_t i = 0; i < out.size(); i++) {
      EXPECT_EQ(again[i].index, out[i].index);
      EXPECT_EQ(again[i].min_x, out[i].min_x);
      EXPECT_EQ(again[i].min_y, out[i].min_y);
      EXPECT_EQ(again[i].angle, out[i].angle);
    }
  }
}

TEST(LabelLayout, MoreLabelsFitAtAHigherZoom) {
  const std::vector<LabelCandidate> in = dense_ridge();
  LabelLayoutParams p;
  p.width = 1600;
  p.height = 1067;
  const size_t at1 = layout_labels(in, p).size();
  p.zoom = 3;
  const size_t at3 = layout_labels(in, p).size();
  EXPECT_GT(at3, at1 + at1 / 2) << at1 << " at zoom 1, " << at3 << " at zoom 3";
}

TEST(LabelLayout, MoreImportantHillsWinTheRoom) {
  // Two summits 3 px apart with room above for one label only: the higher, more isolated,
  // nearer one wins, whichever comes first.
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    std::vector<LabelCandidate> in = {hill(50, 40, 50, 3700, 12000, 15000),
                                      hill(53, 40, 50, 3100, 12000, 15000)};
    for (int i = 0; i < 10; i++) // ten more isolated ones elsewhere take the first places
      in.push_back(hill(1000 + 10 * i, 400, 20, 1000, 1e6));
    if (swap)
      std::swap(in[0], in[1]);
    LabelLayoutParams p;
    p.width = 1200;
    p.height = 500;
    const std::vector<PlacedLabel> out = layout_labels(in, p);
    bool higher = false, lower = false;
    for (const PlacedLabel &l : out) {
      higher = higher || in[l.index].height == 3700;
      lower = lower || in[l.index].height == 3100;
    }
    EXPECT_TRUE(higher);
    EXPECT_FALSE(lower);
  }
  EXPECT_GT(label_importance(hill(0, 0, 10, 3000, 20000, 10000)),
            label_importance(hill(0, 0, 10, 3000, 2000, 10000)));
  EXPECT_GT(label_importance(hill(0, 0, 10, 3000, 2000, 10000)),
            label_importance(hill(0, 0, 10, 3000, 2000, 90000)));
  EXPECT_GT(label_importance(hill(0, 0, 10, 3000, INFINITY, 10000)),
            label_importance(hill(0, 0, 10, 3000, 1e6, 10000)));
}

TEST(LabelLayout, SegmentsCross) {
  const struct {
    const char *name;
    LabelPoint a, b, c, d;
    bool cross;
  } cases[] = {
      {"an X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {"a T", {0, 0}, {10, 0}, {5, 0}, {5, 10}, true},
      {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false},
      {"apart", {0, 0}, {1, 1}, {5, 0}, {6, -1}, false},
      {"one along the other", {0, 0}, {0, -10}, {0, -5}, {0, -20}, true},
      {"in one line, apart", {0, 0}, {0, -10}, {0, -11}, {0, -20}, false},
      {"from one summit, apart", {0, 0}, {-3, -10}, {0, 0}, {3, -10}, false},
      {"from one summit, one along the other", {0, 0}, {0, -10}, {0, 0}, {0, -20}, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(label_segments_cross(c.a, c.b, c.c, c.d), c.cross) << c.name;
    EXPECT_EQ(label_segments_cross(c.c, c.d, c.a, c.b), c.cross) << c.name << ", swapped";
  }
}

} // namespace

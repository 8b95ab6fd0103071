// The text library's labels: names of many scripts are drawn with real glyphs (none unknown),
// the drawing changes pixels only at the labels, inside the box the halo and the light text
// both show, and a label written upward stands taller than wide.

#include "LabelText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

std::unique_ptr<LabelText> text_library() {
  std::string error;
  std::unique_ptr<LabelText> t(create_label_text(&error));
  EXPECT_TRUE(t) << error;
  return t;
}

TEST(LabelText, NamesOfManyScriptsHaveTheirGlyphs) {
  const std::unique_ptr<LabelText> t = text_library();
  ASSERT_TRUE(t);
  const char *names[] = {
      "Großglockner",          // Latin with ß
      "Эльбрус",               // Cyrillic
      "Όλυμπος",               // Greek
      "შხარა",                 // Georgian
      "Արարատ",                // Armenian
      "جبل الشيخ",             // Arabic, joined and right to left
      "חרמון",                 // Hebrew
      "Gro\xef\xbf\xbd Gamma", // U+FFFD, as a name that was not UTF-8 is drawn
  };
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const TextExtent e = t->measure(name, 20, false);
    EXPECT_EQ(e.unknown_glyphs, 0);
    EXPECT_GT(e.width, 20);
    EXPECT_GT(e.height, 18);
    EXPECT_LT(e.height, 40);
    EXPECT_GT(e.baseline, 0);
    EXPECT_LT(e.baseline, e.height);
  }
  // The size follows the size asked for.
  const TextExtent small = t->measure("Эльбрус", 10, false),
                   large = t->measure("Эльбрус", 40, false);
  EXPECT_NEAR(large.width / small.width, 4.0, 0.4);
}

TEST(LabelText, DrawsOnlyAtTheLabels) {
  const std::unique_ptr<LabelText> t = text_library();
  ASSERT_TRUE(t);
  PixelImage img;
  img.width = 300;
  img.height = 200;
  img.channels = 3;
  img.data.resize(300 * 200 * 3);
  for (size_t i = 0; i < img.data.size(); i++)
    img.data[i] = static_cast<unsigned char>(90 + (i * 7) % 50); // grey-blue with a pattern
  const PixelImage before = img;

  const double size = 18;
  std::vector<LabelCandidate> in;
  std::vector<LabelDrawing> drawings;
  for (const char *name : {"Эльбрус", "Όλυμπος"}) {
    const TextExtent e = t->measure(name, size, false);
    in.push_back({in.empty() ? 80.5 : 220.5, 180.5, e.width, e.height, 3000, 10000, 1000, false});
    LabelDrawing d;
    d.text = name;
    drawings.push_back(d);
  }
  LabelLayoutParams p;
  p.width = img.width;
  p.height = img.height;
  p.padding = 3;
  const std::vector<PlacedLabel> placed = layout_labels(in, p);
  ASSERT_EQ(placed.size(), 2u);
  for (const PlacedLabel &l : placed)
    drawings[l.index].place = l;
  ASSERT_EQ(t->draw(&img, drawings, size, 2.5), 0);

  // Changed pixels lie in a box or within 3 px of a leader.
  auto near_label = [&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    for (const PlacedLabel &l : placed) {
      if (px >= l.min_x - 1 && px <= l.max_x + 1 && py >= l.min_y - 1 && py <= l.max_y + 1)
        return true;
      if (std::fabs(px - l.leader_from.x) <= 3 && py >= l.leader_to.y - 3 &&
          py <= l.leader_from.y + 3)
        return true;
    }
    return false;
  };
  int changed_far = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      const size_t o = (static_cast<size_t>(y) * img.width + x) * 3;
      const bool same = img.data[o] == before.data[o] && img.data[o + 1] == before.data[o + 1] &&
                        img.data[o + 2] == before.data[o + 2];
      if (!same && !near_label(x, y))
        changed_far++;
    }
  EXPECT_EQ(changed_far, 0);
  // Inside each box: light text and its dark halo; the ink of a label written upward is taller
  // than wide.
  for (const PlacedLabel &l : placed) {
    int light = 0, dark = 0, x0 = img.width, x1 = -1, y0 = img.height, y1 = -1;
    for (int y = static_cast<int>(l.min_y); y < static_cast<int>(l.max_y); y++)
      for (int x = static_cast<int>(l.min_x); x < static_cast<int>(l.max_x); x++) {
        const size_t o = (static_cast<size_t>(y) * img.width + x) * 3;
        if (img.data[o] > 230 && img.data[o + 1] > 230 && img.data[o + 2] > 230)
          light++;
        if (img.data[o] < 60 && img.data[o + 1] < 60 && img.data[o + 2] < 60)
          dark++;
        if (img.data[o] != before.data[o]) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
    EXPECT_GT(light, 30);
    EXPECT_GT(dark, 30);
    if (l.angle != 0) {
      EXPECT_GT(y1 - y0, 2 * (x1 - x0));
    } else {
      EXPECT_GT(x1 - x0, 2 * (y1 - y0));
    }
  }
}

} // namespace

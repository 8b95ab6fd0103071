// PhotoSkyline on drawn scenes whose sky/ground boundary is known exactly, with and without the
// weight of the edges above the boundary.

#include "PhotoSkyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

// Where the ground starts in column x (rows from the top): a far ridge, and the top of a near
// slope in front of it.
double ridge_row(int x) { return 300 + 50 * std::fabs(std::sin(x / 110.0)); }
double slope_row(int x) { return 470 + 40 * std::sin(x / 170.0 + 1); }

// A 960 × 640 scene: a smooth sky brightening toward the horizon from (90, 130, 210) to (205,
// 212, 228); below ridge_row a rock face of colour `rock` with a seeded texture of ±`texture`;
// below slope_row bright snow (250, 250, 252), whose edge against the rock is the picture's
// strongest.
PixelImage scene(const int rock[3], int texture) {
  PixelImage img;
  img.width = 960;
  img.height = 640;
  img.channels = 3;
  img.data.resize(static_cast<size_t>(img.width) * img.height * 3);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> n(-texture, texture);
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      unsigned char *p = &img.data[(static_cast<size_t>(y) * img.width + x) * 3];
      int c[3];
      if (y < ridge_row(x)) {
        const double t = y / 360.0;
        c[0] = static_cast<int>(90 + 115 * t);
        c[1] = static_cast<int>(130 + 82 * t);
        c[2] = static_cast<int>(210 + 18 * t);
      } else if (y < slope_row(x)) {
        const int v = n(rng);
        for (int k = 0; k < 3; k++)
          c[k] = rock[k] + v;
      } else {
        c[0] = 250, c[1] = 250, c[2] = 252;
      }
      for (int k = 0; k < 3; k++)
        p[k] = static_cast<unsigned char>(std::max(0, std::min(255, c[k])));
    }
  return img;
}

// Share of the skyline's columns within `tol` rows of the ridge.
double share_on_ridge(const PhotoSkyline &s, double tol) {
  size_t on = 0;
  for (size_t i = 0; i < s.x.size(); i++) {
    const int x = static_cast<int>(std::lround(s.x[i] + 0.5 * s.width));
    on += std::fabs(s.y[i] + 0.5 * s.height - ridge_row(x)) <= tol;
  }
  return s.x.empty() ? 0 : static_cast<double>(on) / s.x.size();
}

// The boundary is the ridge with either weight: the smooth sky's gradient above it is no edge
// to pay for (measured with the weight on the contrast normalised by its 98th percentile: a
// picture with few edges made the gradient one, and the path ran straight across the sky), and
// the snow's stronger edge below does not pull it down.
TEST(PhotoSkyline, FollowsTheRidgeBelowASmoothSky) {
  // 3 picture rows: a block of the reduced picture (960 / 480 = 2) and a half.
  const double tol_rows = 3;
  struct Row {
    int rock[3];
    int texture;
  };
  const Row rows[] = {
      {{150, 145, 140}, 0},
      {{150, 145, 140}, 25}, // dark rock
      {{170, 175, 185}, 0},
      {{170, 175, 185}, 25}, // bluish grey, nearer the sky's colour
  };
  for (const Row &row : rows)
    for (double weight : {0.0, 0.2}) {
      SCOPED_TRACE("rock " + std::to_string(row.rock[0]) + " texture " +
                   std::to_string(row.texture) + " weight " + std::to_string(weight));
      PhotoSkylineOptions opt;
      opt.edge_above_weight = weight;
      const PhotoSkyline s = find_photo_skyline(scene(row.rock, row.texture), opt);
      ASSERT_FALSE(s.x.empty());
      EXPECT_GE(share_on_ridge(s, tol_rows), 0.95);
    }
}

// A sharp summit: the ground starts at row min(250 + 3 |x − 481|, 340) (a peak with flanks of
// 72° on a plateau) under the smooth sky of scene(). The skyline's samples average blocks of 2
// columns, and the path steps a few rows a column, which puts the boundary at the tip several
// pixels below it; the summit finder, column by column at full resolution, finds the tip
// itself: column 481 (picture x = 481.5 − 480 = 1.5), the boundary above row 250 (picture
// y = 250 − 0.5 − 320 = −70.5). Outside the picture, or in an empty one, there is none.
TEST(PhotoSkyline, SummitFinderFindsTheTipTheSamplesCut) {
  PixelImage img;
  img.width = 960;
  img.height = 640;
  img.channels = 3;
  img.data.resize(static_cast<size_t>(img.width) * img.height * 3);
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      unsigned char *p = &img.data[(static_cast<size_t>(y) * img.width + x) * 3];
      const bool ground = y >= std::min(250 + 3 * std::abs(x - 481), 340);
      const double t = y / 360.0;
      p[0] = static_cast<unsigned char>(ground ? 150 : 90 + 115 * t);
      p[1] = static_cast<unsigned char>(ground ? 145 : 130 + 82 * t);
      p[2] = static_cast<unsigned char>(ground ? 140 : 210 + 18 * t);
    }
  const PhotoSkyline s = find_photo_skyline(img);
  ASSERT_EQ(s.block, 2);
  const double tip_x = 1.5, tip_y = -70.5;
  EXPECT_GT(s.y_at(tip_x), tip_y + 1.0) << "the samples cut the tip";
  // From the tip's column and from a pixel or two beside it (a projection slightly off).
  for (double from : {tip_x, tip_x - 2.0, tip_x + 1.5}) {
    SCOPED_TRACE(from);
    double sx = NAN, sy = NAN;
    ASSERT_TRUE(find_skyline_summit(img, s, from, s.block + 1.0, &sx, &sy));
    EXPECT_EQ(sx, tip_x);
    // The parabola through the steps above and below the edge: the step is one row sharp, and
    // its neighbours are the sky's own gradient of about 0.3 levels a row, so it lands within
    // a hundredth of a row of the edge.
    EXPECT_NEAR(sy, tip_y, 0.05);
  }
  double sx = 7, sy = 7;
  EXPECT_FALSE(find_skyline_summit(img, s, 2000.0, 3.0, &sx, &sy));
  EXPECT_FALSE(find_skyline_summit(PixelImage(), s, tip_x, 3.0, &sx, &sy));
  EXPECT_FALSE(find_skyline_summit(img, PhotoSkyline(), tip_x, 3.0, &sx, &sy));
  EXPECT_EQ(sx, 7.0);
  EXPECT_EQ(sy, 7.0);
}

} // namespace

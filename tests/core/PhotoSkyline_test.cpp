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

} // namespace

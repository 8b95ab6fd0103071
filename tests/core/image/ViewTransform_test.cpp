// ViewTransform: fitting, zoom around a point, panning limits, the round trip between view
// pixels and picture positions at several zooms, and the resampled pixels.

#include <gtest/gtest.h>

#include "ViewTransform.h"

#include <cmath>

namespace {

TEST(ViewTransform, FitCentresAndNeverEnlarges) {
  // Expected zooms and corners by hand: min(1, vw/pw, vh/ph), the rest centred on whole pixels.
  struct Row {
    int pw, ph, vw, vh;
    double scale, ox, oy;
  } rows[] = {{800, 600, 400, 600, 0.5, 0, 150},
              {400, 300, 1000, 500, 1.0, 300, 100},
              {6000, 1000, 1500, 900, 0.25, 0, 325},
              {401, 301, 401, 301, 1.0, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.pw << "x" << r.ph << " in " << r.vw << "x" << r.vh);
    ViewTransform t;
    t.set_sizes(r.pw, r.ph, r.vw, r.vh);
    t.fit();
    EXPECT_DOUBLE_EQ(t.scale(), r.scale);
    EXPECT_DOUBLE_EQ(t.origin_x(), r.ox);
    EXPECT_DOUBLE_EQ(t.origin_y(), r.oy);
  }
}

TEST(ViewTransform, ZoomKeepsThePointUnderTheMouseAndRoundTrips) {
  ViewTransform t;
  t.set_sizes(2000, 1000, 500, 400);
  t.fit();
  for (double factor : {4.0, 3.0, 1.0 / 12.0}) {
    SCOPED_TRACE(factor);
    double x0, y0, x1, y1;
    t.to_picture(123, 210, &x0, &y0);
    t.zoom_at(factor, 123, 210);
    t.to_picture(123, 210, &x1, &y1);
    // Unless the clamp moved the picture, the point stays to within half a view pixel.
    if (t.scale() * 2000 > 500 && t.scale() * 1000 > 400) {
      EXPECT_NEAR(x1, x0, 0.5 / t.scale());
      EXPECT_NEAR(y1, y0, 0.5 / t.scale());
    }
    // Every view pixel maps to a picture position drawn on that same pixel.
    for (int u : {0, 1, 77, 250, 499})
      for (int v : {0, 3, 399}) {
        double x, y;
        t.to_picture(u, v, &x, &y);
        int cu, cv;
        ASSERT_TRUE(t.to_view(x, y, &cu, &cv));
        EXPECT_EQ(cu, u);
        EXPECT_EQ(cv, v);
      }
  }
  // The zoom stays in its range; NaN and infinite positions are not drawn.
  t.zoom_at(1e9, 0, 0);
  EXPECT_DOUBLE_EQ(t.scale(), ViewTransform::max_scale);
  int u, v;
  EXPECT_FALSE(t.to_view(NAN, 0, &u, &v));
  EXPECT_FALSE(t.to_view(0, INFINITY, &u, &v));
}

TEST(ViewTransform, OneToOneIsTheExportsPixelGrid) {
  // At zoom 1 with the corner at 0: pixel c is position c − w/2, and a position is drawn on
  // round(x + w/2), half to even (an odd width puts exact halves there).
  ViewTransform t;
  t.set_sizes(401, 300, 401, 300);
  t.fit();
  int u, v;
  ASSERT_TRUE(t.to_view(0.0, 0.0, &u, &v));
  EXPECT_EQ(u, 200); // 200.5 rounds to even
  EXPECT_EQ(v, 150);
  double x, y;
  t.to_picture(10, 20, &x, &y);
  EXPECT_DOUBLE_EQ(x, 10 - 200.5);
  EXPECT_DOUBLE_EQ(y, 20 - 150.0);
}

TEST(ViewTransform, PanStopsAtThePictureEdges) {
  ViewTransform t;
  t.set_sizes(1000, 1000, 200, 100);
  t.fit(); // 0.1: the picture (100 × 100) is narrower than the view and centred
  t.pan(500, 0);
  EXPECT_DOUBLE_EQ(t.origin_x(), 50);
  t.actual_size();
  t.pan(1e6, -1e6);
  EXPECT_DOUBLE_EQ(t.origin_x(), 0);
  EXPECT_DOUBLE_EQ(t.origin_y(), 100 - 1000);
}

TEST(ViewTransform, RenderAveragesWhenShrinkingAndFillsTheRest) {
  // A 4 × 2 picture: left half black, right half white, grey channel.
  PixelImage img;
  img.width = 4;
  img.height = 2;
  img.channels = 1;
  img.data = {0, 0, 255, 255, 0, 0, 255, 255};
  ViewTransform t;
  t.set_sizes(4, 2, 4, 2);
  t.fit();
  t.zoom_at(0.5, 0, 0); // 2 × 1 pixels, centred in the 4 × 2 view: corner at (1, 0)
  std::vector<unsigned char> rgb;
  t.render(img, 7, &rgb);
  ASSERT_EQ(rgb.size(), 4u * 2 * 3);
  EXPECT_EQ(rgb[0], 7);       // left of the picture: background
  EXPECT_EQ(rgb[3], 0);       // the mean of the black half
  EXPECT_EQ(rgb[6 + 1], 255); // the white half, every channel
  EXPECT_EQ(rgb[4 * 3], 7);   // the second row lies below the picture
}

} // namespace

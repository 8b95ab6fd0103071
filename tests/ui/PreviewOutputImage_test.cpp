// PreviewOutputImage in a real window on a virtual X server: when it redraws while rows arrive,
// what the window shows then (read back from the window), the colour scale and the guards.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "PreviewOutputImage.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// The preview with a record of the completed-row count at each of its draws.
struct CountingPreview : PreviewOutputImage {
  using PreviewOutputImage::PreviewOutputImage;
  std::vector<int> draws;
  bool recording = false;
  int exposed = 0; // draws of any kind, the first one when the window is mapped and exposed
  void draw() override {
    exposed++;
    if (recording)
      draws.push_back(line);
    PreviewOutputImage::draw();
  }
};

const int W = 40, H = 25;

// The colour of pixel (x, y) in these tests, as bytes: every pixel differs from its neighbours.
unsigned char red(int, int y) { return static_cast<unsigned char>(10 * y); }
unsigned char green(int x, int) { return static_cast<unsigned char>(6 * x); }
const unsigned char blue = 200;

// What the window shows, W × H × 3 bytes, read back from the X server.
std::vector<unsigned char> shown(Fl_Window *win) {
  Fl::flush();
  win->make_current();
  unsigned char *p = fl_read_image(nullptr, 0, 0, W, H);
  std::vector<unsigned char> v(p, p + W * H * 3);
  delete[] p;
  return v;
}

// Rows [0, upto) show the test colours and the rows below are black.
void expect_rows_shown(const std::vector<unsigned char> &v, int upto) {
  for (int y = 0; y < H; y++) {
    SCOPED_TRACE("row " + std::to_string(y));
    for (int x = 0; x < W; x += 13) {
      const unsigned char *p = &v[(y * W + x) * 3];
      if (y < upto) {
        EXPECT_EQ(p[0], red(x, y));
        EXPECT_EQ(p[1], green(x, y));
        EXPECT_EQ(p[2], blue);
      } else {
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "not yet drawn: black";
      }
    }
  }
}

class Preview : public ::testing::Test {
protected:
  void SetUp() override {
    win.reset(new Fl_Window(0, 0, W, H, "preview test"));
    preview = new CountingPreview(0, 0, 1, 1);
    win->end();
    win->show();
    // Drawing reaches the screen only once the server has mapped the window and asked for its
    // contents: wait for that first draw (at most 60 s).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview->exposed == 0 && std::chrono::steady_clock::now() < give_up)
      Fl::wait(0.05);
    ASSERT_GT(preview->exposed, 0) << "the window was not exposed within 60 s";
  }
  std::unique_ptr<Fl_Window> win;
  CountingPreview *preview = nullptr; // owned by the window
};

// A preview of 25 rows redraws after rows 10 and 20 only, each time showing the rows completed
// so far; done() does not redraw, and the caller's final redraw shows rows 21 to 25.
TEST_F(Preview, RedrawsEveryTenRows) {
  ASSERT_EQ(preview->init(W, H), 0);
  EXPECT_EQ(preview->w(), W) << "init resizes the widget to the picture";
  EXPECT_EQ(preview->h(), H);
  preview->recording = true;
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++)
      EXPECT_EQ(preview->set_pixel(x, red(x, y) * 255, green(x, y) * 255, blue * 255), 0);
    EXPECT_EQ(preview->next_line(), 0);
    if (y == 9 || y == 19) {
      SCOPED_TRACE("after row " + std::to_string(y + 1));
      expect_rows_shown(shown(win.get()), y + 1);
    }
  }
  EXPECT_EQ(preview->done(), 0);
  Fl::check();
  EXPECT_EQ(preview->draws, (std::vector<int>{10, 20}));
  expect_rows_shown(shown(win.get()), 20);

  preview->redraw();
  Fl::check();
  // done's own next_line was refused but still advanced the count to 26.
  EXPECT_EQ(preview->draws, (std::vector<int>{10, 20, 26}));
  expect_rows_shown(shown(win.get()), H);
}

// Components become bytes by truncating division by 255; pixels never set are black; pixels
// outside the row, before init and beyond the last row are refused.
TEST_F(Preview, ScaleAndGuards) {
  EXPECT_EQ(preview->set_pixel(0, 65025, 65025, 65025), 1) << "before init";
  EXPECT_EQ(preview->next_line(), 1);
  ASSERT_EQ(preview->init(W, H), 0);
  for (int y = 0; y < H; y++) {
    EXPECT_EQ(preview->set_pixel(-1, 65025, 65025, 65025), 1);
    EXPECT_EQ(preview->set_pixel(W, 65025, 65025, 65025), 1);
    EXPECT_EQ(preview->set_pixel(0, 65025, 254, 255 * 128 + 254), 0);
    preview->next_line();
  }
  EXPECT_EQ(preview->set_pixel(0, 65025, 65025, 65025), 1) << "all rows complete";
  EXPECT_EQ(preview->next_line(), 1);
  EXPECT_EQ(preview->done(), 0);
  preview->redraw();
  std::vector<unsigned char> v = shown(win.get());
  for (int y = 0; y < H; y++) {
    SCOPED_TRACE(y);
    EXPECT_EQ(v[(y * W) * 3 + 0], 255);
    EXPECT_EQ(v[(y * W) * 3 + 1], 0) << "254 truncates to 0";
    EXPECT_EQ(v[(y * W) * 3 + 2], 128);
    EXPECT_EQ(v[(y * W + 1) * 3] + v[(y * W + W - 1) * 3], 0) << "unset pixels are black";
  }
}

// A picture that cannot be made (no pixels) fails init; the widget then draws nothing.
TEST_F(Preview, EmptyPictureFails) {
  EXPECT_EQ(preview->init(0, 10), 1);
  EXPECT_EQ(preview->set_pixel(0, 0, 0, 0), 1);
  EXPECT_EQ(preview->done(), 1);
}

} // namespace

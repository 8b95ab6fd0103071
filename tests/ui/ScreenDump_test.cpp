// ScreenDump: a view larger than its window is dumped whole, with the signature in yellow at
// its place, and keeps its position and size; the dump is decoded back from the JPEG file.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "ScreenDump.h"

#include "JPEGOutputImage.h"
#include "PreferencesProfileStore.h"
#include "Session.h"
#include "VardelWidget.h"

#include "PictureSupport.h"
#include "TestSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <string>

namespace {

// Quadrant colours of the picture, 0xRRGGBB.
const unsigned top_left = 0xff0000, top_right = 0x00ff00, bottom_left = 0x0000ff,
               bottom_right = 0xff8000;

bool near(const vt::Pixels &p, int x, int y, unsigned rgb, int tolerance = 12) {
  const unsigned char *q = &p.data[3 * (static_cast<size_t>(y) * p.width + x)];
  return abs(q[0] - int(rgb >> 16)) <= tolerance &&
         abs(q[1] - int((rgb >> 8) & 255)) <= tolerance && abs(q[2] - int(rgb & 255)) <= tolerance;
}

bool yellowish(const vt::Pixels &p, int x, int y) {
  const unsigned char *q = &p.data[3 * (static_cast<size_t>(y) * p.width + x)];
  return q[0] > 170 && q[1] > 170 && q[2] < 110;
}

// A 1600 × 1000 picture in a 400 × 300 window, scrolled to its lower right corner.
class Dump : public ::testing::Test {
protected:
  void SetUp() override {
    fl_open_display();
    picture = dir.file("big.jpg");
    vt::write_jpeg(picture, 1600, 1000, [](int x, int y) {
      return y < 500 ? (x < 800 ? top_left : top_right) : (x < 800 ? bottom_left : bottom_right);
    });
    win = new Fl_Window(400, 300, "dump");
    scroll = new Fl_Scroll(0, 0, 400, 300);
    view = new VardelWidget(0, 0, 1600, 1000, session);
    scroll->end();
    win->end();
    ASSERT_EQ(view->session().load_image(picture.c_str()), 0);
    win->show();
    scroll->scroll_to(1250, 750);
    Fl::check();
  }
  void TearDown() override { delete win; }
  vt::TempDir dir;
  std::string picture;
  Session session{PreferencesProfileStore::user()};
  Fl_Window *win = nullptr;
  Fl_Scroll *scroll = nullptr;
  VardelWidget *view = nullptr;
};

TEST_F(Dump, WholeViewWithSignatureAndTheViewUnmoved) {
  const int x = view->x(), y = view->y();
  ASSERT_LT(x, 0); // scrolled: most of the view lies outside the window
  ScreenDump dump(view);
  EXPECT_EQ(view->x(), x);
  EXPECT_EQ(view->y(), y);
  EXPECT_EQ(view->w(), 1600);
  EXPECT_EQ(view->h(), 1000);

  const std::string out = dir.file("dump.jpg");
  JPEGOutputImage sink(out.c_str(), 95);
  ASSERT_EQ(dump.save(&sink), 0);
  vt::Pixels p = vt::decode_jpeg(out);
  ASSERT_EQ(p.width, 1600);
  ASSERT_EQ(p.height, 1000);
  // Every quadrant is there, those scrolled out of the window too. Bytes reach the sink times
  // 255 and are stored divided by 255 again: the colours come back up to JPEG's error.
  EXPECT_TRUE(near(p, 100, 100, top_left));
  EXPECT_TRUE(near(p, 1500, 100, top_right));
  EXPECT_TRUE(near(p, 100, 900, bottom_left));
  EXPECT_TRUE(near(p, 1300, 900, bottom_right));

  // "created with vardel" in yellow: from 80 px left of the right edge, its baseline 10 px
  // above the bottom edge (the text has no descenders), and nowhere else.
  int inside = 0, left = 0, below = 0;
  for (int yy = 970; yy < 1000; yy++)
    for (int xx = 1400; xx < 1600; xx++) {
      if (!yellowish(p, xx, yy))
        continue;
      if (xx >= 1519 && yy <= 991)
        inside++;
      else if (xx < 1517)
        left++;
      else if (yy > 993)
        below++;
    }
  EXPECT_GT(inside, 30);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(below, 0);
}

TEST_F(Dump, AViewWithoutPixelsGivesNoDump) {
  // A picture that does not decode is not loaded, so only a view that never had one is empty.
  Session empty_session(PreferencesProfileStore::user());
  VardelWidget empty(0, 0, 0, 0, empty_session);
  vt::write_file(dir.file("broken.jpg"), "no jpeg");
  vt::StderrCapture err;
  ASSERT_EQ(empty.session().load_image(dir.file("broken.jpg").c_str()), 1);
  err.text();
  ASSERT_EQ(empty.w(), 0);
  ScreenDump dump(&empty);
  const auto before = vt::snapshot(dir.path());
  JPEGOutputImage sink(dir.file("none.jpg").c_str(), 95);
  EXPECT_EQ(dump.save(&sink), 1);
  EXPECT_EQ(vt::snapshot(dir.path()), before);
}

} // namespace

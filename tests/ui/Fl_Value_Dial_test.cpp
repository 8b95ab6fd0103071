// Fl_Value_Dial: the arrow keys at the ends of the range and the callbacks they run, the focus
// rule, and the value text drawn in the active and inactive shade (read back offscreen).

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "Fl_Value_Dial.h"

#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <vector>

namespace {

int callbacks = 0;
void count_cb(Fl_Widget *, void *) { callbacks++; }

// The dial as the control window has it: 150 × 150, range 0 to 360, step 0.01.
class Dial : public ::testing::Test {
protected:
  void SetUp() override {
    fl_open_display();
    win = new Fl_Window(200, 200, "dial");
    dial = new Fl_Value_Dial(20, 20, 150, 150);
    dial->type(FL_LINE_DIAL);
    dial->bounds(0.0, 360.0);
    dial->angles(180, 540);
    dial->callback(count_cb);
    win->end();
    win->show();
    Fl::visible_focus(1);
    ASSERT_TRUE(dial->take_focus());
    callbacks = 0;
  }
  void TearDown() override { delete win; }
  Fl_Window *win = nullptr;
  Fl_Value_Dial *dial = nullptr;
};

TEST_F(Dial, ConstructedWithStepAndTextAttributes) {
  EXPECT_DOUBLE_EQ(dial->step(), 0.01);
  EXPECT_EQ(dial->textfont(), FL_HELVETICA);
  EXPECT_EQ(dial->textsize(), 10);
  EXPECT_EQ(dial->textcolor(), FL_BLACK);
}

TEST_F(Dial, ArrowKeysStepAndStopAtTheEnds) {
  // Expected values: one step of 0.01 per press, clamped to [0, 360] (hand-derived).
  struct Row {
    const char *what;
    double start;
    int key;
    double expected;
    int callbacks;
  } rows[] = {
      {"Left at 0 stays", 0.0, FL_Left, 0.0, 0},
      {"Right at 360 stays", 360.0, FL_Right, 360.0, 0},
      {"Right from 0", 0.0, FL_Right, 0.01, 1},
      {"Left from 360", 360.0, FL_Left, 359.99, 1},
      {"Left in the middle", 182.5, FL_Left, 182.49, 1},
      {"other key", 90.0, FL_Up, 90.0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    dial->value(row.start);
    callbacks = 0;
    vt::key(win, row.key);
    EXPECT_NEAR(dial->value(), row.expected, 1e-9);
    EXPECT_EQ(callbacks, row.callbacks);
  }
  // Ten presses, ten callbacks; the eleventh at the end runs none.
  dial->value(359.9);
  callbacks = 0;
  for (int i = 0; i < 11; i++)
    vt::key(win, FL_Right);
  EXPECT_NEAR(dial->value(), 360.0, 1e-9);
  EXPECT_EQ(callbacks, 10);
}

TEST_F(Dial, RefusesFocusWithoutVisibleFocus) {
  EXPECT_EQ(dial->handle(FL_FOCUS), 1);
  Fl::visible_focus(0);
  EXPECT_EQ(dial->handle(FL_FOCUS), 0);
  EXPECT_EQ(dial->handle(FL_UNFOCUS), 0);
  Fl::visible_focus(1);
  EXPECT_EQ(dial->handle(FL_ENTER), 1);
  EXPECT_EQ(dial->handle(FL_LEAVE), 1);
}

// Draws the dial offscreen with full damage and counts the pixels of the value text's area
// whose colour is within 40 of `rgb` in every channel.
int text_pixels(Fl_Value_Dial *d, unsigned char r, unsigned char g, unsigned char b) {
  const int W = d->w(), H = d->h();
  Fl_Offscreen off = fl_create_offscreen(W + 40, H + 40);
  fl_begin_offscreen(off);
  d->clear_damage(FL_DAMAGE_ALL);
  d->draw();
  std::vector<unsigned char> px(3 * (W + 40) * (H + 40));
  fl_read_image(px.data(), 0, 0, W + 40, H + 40);
  fl_end_offscreen();
  fl_delete_offscreen(off);
  // The text "90.00" stands centred one line below the top edge: rows 8 to 24 of the widget,
  // columns 50 to 100. The pointer at 90 points right, away from it.
  int n = 0;
  for (int y = d->y() + 8; y < d->y() + 24; y++)
    for (int x = d->x() + 50; x < d->x() + 100; x++) {
      const unsigned char *p = &px[3 * (y * (W + 40) + x)];
      if (abs(p[0] - r) < 40 && abs(p[1] - g) < 40 && abs(p[2] - b) < 40)
        n++;
    }
  return n;
}

TEST_F(Dial, ValueTextInActiveAndInactiveShade) {
  dial->value(90.0);
  uchar ir, ig, ib;
  Fl::get_color(fl_inactive(FL_BLACK), ir, ig, ib);
  ASSERT_GT(ir, 60); // the inactive shade is far from black
  EXPECT_GT(text_pixels(dial, 0, 0, 0), 10);
  win->deactivate(); // a parent that is inactive makes the text inactive too
  EXPECT_EQ(text_pixels(dial, 0, 0, 0), 0);
  EXPECT_GT(text_pixels(dial, ir, ig, ib), 10);
  win->activate();
}

} // namespace

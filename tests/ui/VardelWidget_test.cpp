// VardelWidget: loading a picture into the view, label placement, drawing (read back from an
// offscreen buffer), track widths and the distortion profiles in the user's preferences.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "PreferencesProfileStore.h"
#include "Session.h"
#include "VardelWidget.h"

#include "LabelFont.h"
#include "LabelledPicture.h"
#include "PictureSupport.h"
#include "TerrainSupport.h"
#include "TestSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Preferences.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct VardelWidgetTestAccess {
  static void set_labels(VardelWidget &w, Hills *v) { w.set_labels(v); }
  static int track_width(VardelWidget &w, const Hill *m) { return w.get_rel_track_width(m); }
};
using A = VardelWidgetTestAccess;

namespace {

using vt::picture;
using vt::record;

TEST(VardelWidgetLoad, FocalLengthScaleAndPictureState) {
  vt::TempDir dir;
  Session session(PreferencesProfileStore::user());
  VardelWidget v(0, 0, 800, 600, session);
  EXPECT_TRUE(std::isnan(v.picture().get_focal_length_35mm()));
  v.session().set_focal_length_35mm(50); // no picture: nothing to scale with, nothing happens
  EXPECT_EQ(v.picture().panorama()->get_scale(), 3500.0);
  char buf[64] = "";
  EXPECT_EQ(v.session().save_image(dir.file("out.jpg").c_str()), 1);

  ASSERT_EQ(v.session().load_image(picture(dir, "wide.jpg", 4000, 16).c_str()), 0);
  v.session().set_focal_length_35mm(50.0);
  EXPECT_NEAR(v.picture().panorama()->get_scale(), 4000 * 50 / 35.0, 1e-9); // 5714.29
  EXPECT_NEAR(v.picture().get_focal_length_35mm(), 50.0, 1e-12);
  EXPECT_EQ(v.picture().get_distortion_profile_name(buf, sizeof(buf)),
            1); // no camera make or model

  // A second picture empties the known hills and keeps the track.
  vt::SharedHills shared;
  Hill *h = shared.make("Known", 46.6, 8.3, 3500);
  shared.give(v.picture().panorama());
  v.picture().make_known(h);
  vt::write_file(dir.file("track.dat"), "46.50,8.0,1500\n46.51,8.01,1600\n46.52,8.02,1700\n");
  ASSERT_EQ(v.session().load_track(dir.file("track.dat").c_str()), 0);
  ASSERT_EQ(v.session().load_image(picture(dir, "second.jpg", 200, 100).c_str()), 0);
  EXPECT_EQ(v.picture().width(), 200); // fitted into the view at most 1:1
  EXPECT_EQ(v.picture().height(), 100);
  EXPECT_DOUBLE_EQ(v.zoom(), 1.0);
  EXPECT_EQ(v.picture().known()->get_num(), 0);
  ASSERT_NE(v.picture().track(), nullptr);
  EXPECT_EQ(v.picture().track()->get_num(), 3);

  // A picture that does not decode is reported and leaves the shown one as it was.
  vt::write_file(dir.file("broken.jpg"), "not a jpeg at all");
  vt::StderrCapture err;
  EXPECT_EQ(v.session().load_image(dir.file("broken.jpg").c_str()), 1);
  EXPECT_NE(err.text().find("Could not load image " + dir.file("broken.jpg") + "\n"),
            std::string::npos);
  EXPECT_EQ(v.picture().width(), 200);
  EXPECT_EQ(v.picture().height(), 100);
  EXPECT_EQ(std::string(v.picture().get_image_filename()), dir.file("second.jpg"));
  ASSERT_NE(v.picture().track(), nullptr);
}

TEST(VardelWidgetTrack, LoadFailuresLeaveNoTrack) {
  vt::TempDir dir;
  Session session(PreferencesProfileStore::user());
  VardelWidget v(0, 0, 800, 600, session);
  ASSERT_EQ(v.session().load_image(
                picture(dir, "p.jpg", 400, 300, record(8, 46.5, 1500, 0, 0, 0, 35, 0)).c_str()),
            0);
  vt::write_file(dir.file("track.dat"), "46.50,8.0,1500\n46.6,8.0,1600\n");
  ASSERT_EQ(v.session().load_track(dir.file("track.dat").c_str()), 0);
  Hill *old_point = v.picture().track()->get(1);
  v.focused_mountain = old_point;
  testing::internal::CaptureStderr();
  EXPECT_EQ(v.session().load_track(dir.file("missing.dat").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fopen: No such file or directory\n");
  EXPECT_EQ(v.picture().track(), nullptr);
  EXPECT_EQ(v.focused_mountain, nullptr);
  for (Hills *l : {v.picture().panorama()->get_hills(), v.picture().panorama()->get_close_hills(),
                   v.picture().visible_hills()})
    EXPECT_EQ(l->get_num(), 0);
  // An empty track file is a track of no points.
  vt::write_file(dir.file("empty.dat"), "");
  EXPECT_EQ(v.session().load_track(dir.file("empty.dat").c_str()), 0);
  EXPECT_EQ(v.picture().track()->get_num(), 0);
}

// The view listens to its session while it exists: a new picture is fitted into it, and once
// the view is gone the session tells nobody.
TEST(VardelWidgetSession, ListensWhileItLives) {
  vt::TempDir dir;
  Session session(PreferencesProfileStore::user());
  {
    VardelWidget v(0, 0, 100, 100, session);
    EXPECT_NE(session.get_listener(), nullptr);
    ASSERT_EQ(session.load_image(picture(dir, "p.jpg", 400, 200).c_str()), 0);
    EXPECT_DOUBLE_EQ(v.zoom(), 0.25); // fitted: 400 px into 100
  }
  EXPECT_EQ(session.get_listener(), nullptr);
  session.set_direction(30);
  ASSERT_EQ(session.load_image(picture(dir, "q.jpg", 300, 200).c_str()), 0);
}

// A widget with a 400 × 300 picture and hills placed by hand in its visible list order.
class Placement : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(view.session().load_image(picture(dir, "p.jpg", 400, 300).c_str()), 0);
  }
  ~Placement() override { hills.clobber(); }
  Hill *hill(const char *name, double x, double y, int flags = 0) {
    Hill *m = new Hill(name, 0, 0, 0);
    m->x = x;
    m->y = y;
    m->flags = flags;
    hills.add(m);
    return m;
  }
  // The label of `m`, or null.
  const VardelWidget::ViewLabel *label(const Hill *m) {
    for (const VardelWidget::ViewLabel &l : view.labels())
      if (l.hill == m)
        return &l;
    return nullptr;
  }
  // The labels' boxes on the screen pairwise apart, and each leader starting on the pixel its
  // summit is drawn on.
  void expect_boxes_apart_and_leaders_from_summits() {
    const std::vector<VardelWidget::ViewLabel> &ls = view.labels();
    for (size_t i = 0; i < ls.size(); i++) {
      int a[4];
      view.label_box(ls[i], &a[0], &a[1], &a[2], &a[3]);
      for (size_t j = 0; j < i; j++) {
        int b[4];
        view.label_box(ls[j], &b[0], &b[1], &b[2], &b[3]);
        EXPECT_TRUE(a[2] <= b[0] || b[2] <= a[0] || a[3] <= b[1] || b[3] <= a[1])
            << ls[i].text << " over " << ls[j].text;
      }
      double u, v;
      view.layout_to_screen(ls[i].place.leader_from, &u, &v);
      int c, r;
      ASSERT_TRUE(view.to_screen(ls[i].hill->x, ls[i].hill->y, &c, &r));
      EXPECT_EQ(int(std::floor(u)), c) << ls[i].text;
      EXPECT_EQ(int(std::floor(v)), r) << ls[i].text;
    }
  }
  vt::TempDir dir;
  Session session{PreferencesProfileStore::user()};
  VardelWidget view{0, 0, 400, 300, session}; // the picture's size: shown 1:1 at the corner
  Hills hills;
};

// A crowd of summits along a ridge, 6 px apart: the layout keeps every box apart on the screen,
// every leader starts at its summit, and at twice the zoom more of them get a label, as
// LabelLayout gives them for the labelled picture.
TEST_F(Placement, CrowdedRidgeAsTheLabelledPictureLaysItOut) {
  for (int i = 0; i < 40; i++) {
    Hill *m = hill(("Gipfel " + std::to_string(i)).c_str(), -120 + 6 * i, 40 - (i % 5) * 3);
    m->height = 2000 + 37 * (i % 7);
    m->isolation = 500 + 100 * i;
  }
  A::set_labels(view, &hills);
  EXPECT_EQ(view.label_text_size(), 10); // 300 / 65 < 10: the smallest automatic size
  const size_t at_1 = view.labels().size();
  EXPECT_GT(at_1, 3u);
  EXPECT_LT(at_1, 40u);
  expect_boxes_apart_and_leaders_from_summits();

  // The same candidates and settings laid out directly: the same labels in the same places.
  std::vector<LabelCandidate> c;
  for (int i = 0; i < hills.get_num(); i++) {
    const Hill *m = hills.get(i);
    c.push_back({m->x + 200 + 0.5, m->y + 150 + 0.5, LabelFont::text_width(m->name, 10, false),
                 double(LabelFont::line_height(10, false)), m->height, 0, m->isolation, false});
  }
  const std::vector<PlacedLabel> direct = layout_labels(c, label_layout_params(400, 300, 10, 1));
  ASSERT_EQ(direct.size(), at_1);
  for (size_t k = 0; k < direct.size(); k++) {
    EXPECT_EQ(view.labels()[k].hill, hills.get(direct[k].index));
    EXPECT_DOUBLE_EQ(view.labels()[k].place.min_x, direct[k].min_x);
    EXPECT_DOUBLE_EQ(view.labels()[k].place.max_y, direct[k].max_y);
  }

  view.set_zoom(2);
  A::set_labels(view, &hills);
  EXPECT_GT(view.labels().size(), at_1);
  expect_boxes_apart_and_leaders_from_summits();
}

// Hills that get no label: outside the picture, duplicates, track points, and hidden hills until
// Show Hidden; then the hidden one is labelled after every visible one and marked hidden.
TEST_F(Placement, WhoGetsALabelAndHiddenHillsYield) {
  hill("Outside", 201, 0); // |x| > 400 / 2
  Hill *hidden = hill("Verborgen", -80, 0, HILL_HIDDEN);
  hill("Dup", 1, 0, HILL_DUPLICATE);
  hill("Track", -50, 0, HILL_TRACK_POINT);
  Hill *shown = hill("Lastkogel", 4, 0);
  shown->isolation = 10; // less isolated than the hidden one, yet placed first
  hidden->isolation = 100000;
  A::set_labels(view, &hills);
  ASSERT_EQ(view.labels().size(), 1u);
  EXPECT_EQ(view.labels()[0].hill, shown);
  view.set_show_hidden(true);
  A::set_labels(view, &hills);
  ASSERT_EQ(view.labels().size(), 2u);
  EXPECT_EQ(view.labels()[0].hill, shown);
  EXPECT_EQ(view.labels()[1].hill, hidden);
  EXPECT_TRUE(view.labels()[1].hidden);
  expect_boxes_apart_and_leaders_from_summits();
}

// The text size: automatic from the picture's size, or the one set (0 goes back to automatic);
// the texts are measured at it.
TEST_F(Placement, TextSizeAutomaticOrSet) {
  Hill *m = hill("Alphaberg", 0, 0);
  A::set_labels(view, &hills);
  ASSERT_NE(label(m), nullptr);
  const double small = label(m)->place.max_x - label(m)->place.min_x;
  view.set_label_text_size(24);
  A::set_labels(view, &hills);
  EXPECT_EQ(view.label_text_size(), 24);
  ASSERT_NE(label(m), nullptr);
  EXPECT_GT(label(m)->place.max_x - label(m)->place.min_x, 1.8 * small);
  view.set_label_text_size(0);
  EXPECT_EQ(view.label_text_size(), 10);
  // A picture of 1600 × 1300: 1300 / 65 = 20 px.
  ASSERT_EQ(view.session().load_image(picture(dir, "big.jpg", 1600, 1300).c_str()), 0);
  EXPECT_EQ(view.label_text_size(), 20);
}

TEST(VardelWidgetTrack, LineWidthFromDistance) {
  // v = scale · track_width / (d · 10), rounded half to even from 1 on, else 1. The track width
  // is chosen per row so that v comes out exactly as listed for the hill's real distance d.
  Session session(PreferencesProfileStore::user());
  VardelWidget v(0, 0, 800, 600, session);
  const double scale = v.picture().panorama()->get_scale();
  struct Row {
    double v;
    int width;
  } rows[] = {{0.5, 1}, {0.999, 1}, {1.0, 1}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {4000, 1000}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.v);
    // A hill about 9 km north of the viewpoint at 0° N 0° E; its latitude and the track width
    // are moved by a few units in the last place until the quotient is exactly v.
    std::unique_ptr<Hill> m;
    bool exact = false;
    double tw = 0;
    for (int k = 0; k < 64 && !exact; k++) {
      m.reset(new Hill("", 0.0014142 + k * 1e-16, 0, 100));
      const double d = v.picture().panorama()->get_real_distance(m.get());
      tw = row.v * d * 10.0 / scale;
      for (int i = 0; i < 16; i++) {
        const double q = scale * tw / (d * 10.0);
        if ((exact = q == row.v))
          break;
        tw = std::nextafter(tw, q < row.v ? HUGE_VAL : -HUGE_VAL);
      }
    }
    ASSERT_TRUE(exact || row.v > 1000); // beyond the cap only the magnitude matters
    v.set_track_width(tw);
    EXPECT_EQ(A::track_width(v, m.get()), row.width);
  }
  // A point at the viewpoint: no distance to divide by, so the thinnest line.
  Hill here("", 0, 0, 0);
  here.dist = 0;
  EXPECT_EQ(A::track_width(v, &here), 1);
}

// ---- drawing, read back from an offscreen buffer --------------------------------------------

struct Rgb {
  int r, g, b;
};

class Drawing : public Placement {
protected:
  void SetUp() override {
    Placement::SetUp();
    fl_open_display();
  }
  // Draws the widget offscreen and returns its pixels, 3 bytes per pixel, row by row.
  std::vector<unsigned char> paint() {
    const int W = view.w(), Hh = view.h();
    Fl_Offscreen off = fl_create_offscreen(W, Hh);
    fl_begin_offscreen(off);
    view.draw();
    std::vector<unsigned char> px(3 * W * Hh);
    fl_read_image(px.data(), 0, 0, W, Hh);
    fl_end_offscreen();
    fl_delete_offscreen(off);
    return px;
  }
  static Rgb at(const std::vector<unsigned char> &px, int W, int x, int y) {
    const unsigned char *p = &px[3 * (y * W + x)];
    return {p[0], p[1], p[2]};
  }
  // The hills go into the panorama's visible list as they are; the test sets their positions.
  void show(std::initializer_list<Hill *> l) {
    for (Hill *m : l)
      view.picture().visible_hills()->add(m);
    A::set_labels(view, view.picture().visible_hills());
  }
  ~Drawing() override { view.picture().visible_hills()->clear(); }
};

bool is(const Rgb &c, int r, int g, int b) {
  // Exact colours: lines and fills of one colour are not blended on a 24-bit visual.
  return c.r == r && c.g == g && c.b == b;
}
// The halo's pixels are told apart from the grey (128) picture by being much darker.
bool dark(const Rgb &c) { return c.r < 64 && c.g < 64 && c.b < 64; }

TEST_F(Drawing, LabelsLeadersAndFlags) {
  // Picture centre is (200, 150). Hill a at (-100, 50): screen point (100, 200).
  Hill *a = hill("Alpha", -100, 50);
  Hill *k[4];
  for (int i = 0; i < 4; i++)
    k[i] = hill("Known", -150 + 60 * i, -80);
  show({a, k[0], k[1], k[2], k[3]});
  std::vector<unsigned char> px = paint();
  const int W = view.w();
  // The leader, white, rises from the summit; the name in white with a dark halo in its box.
  ASSERT_NE(label(a), nullptr);
  EXPECT_TRUE(is(at(px, W, 100, 200 - 2), 255, 255, 255));
  int x0, y0, x1, y1;
  view.label_box(*label(a), &x0, &y0, &x1, &y1);
  EXPECT_LT(y1, 200); // above its summit
  int white = 0, black = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      white += is(at(px, W, x, y), 255, 255, 255);
      black += dark(at(px, W, x, y));
    }
  EXPECT_GT(white, 5);
  EXPECT_GT(black, 5);

  // Three known hills: small red flags at their summits, drawn over their leaders, and each
  // keeps its name in its label.
  for (int i = 0; i < 3; i++)
    view.picture().make_known(k[i]);
  A::set_labels(view, view.picture().visible_hills());
  px = paint();
  const int kx = 200 - 150, ky = 150 - 80;
  EXPECT_TRUE(is(at(px, W, kx + 2, ky - 4), 255, 0, 0)); // pennant
  EXPECT_TRUE(is(at(px, W, kx, ky - 2), 255, 0, 0));     // staff
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(label(k[i]), nullptr) << i;
    int c0, r0, c1, r1, l0, t0, l1, t1;
    bool up;
    view.flag_box(kx + 60 * i, ky, &c0, &r0, &c1, &r1, &up);
    EXPECT_TRUE(up);
    view.label_box(*label(k[i]), &l0, &t0, &l1, &t1);
    EXPECT_TRUE(c1 <= l0 || l1 <= c0 || r1 <= t0 || t1 <= r0) << "the flag covers the name";
  }

  // A fourth known hill turns every flag green.
  view.picture().make_known(k[3]);
  px = paint();
  EXPECT_TRUE(is(at(px, W, kx + 2, ky - 4), 0, 255, 0));
  EXPECT_TRUE(is(at(px, W, kx + 3 * 60 + 2, ky - 4), 0, 255, 0));
}

TEST_F(Drawing, KnownHillAtItsPlacementWithACrossAtItsProjection) {
  // Projected to (-100, 50), screen point (100, 200); placed at (-60, 20), screen (140, 170).
  Hill *k = hill("Known", -100, 50);
  Hill *other = hill("Other", 100, 50); // not known: no cross
  k->placed_x = -60;
  k->placed_y = 20;
  view.picture().make_known(k);
  show({k, other});
  std::vector<unsigned char> px = paint();
  const int W = view.w();
  // The flag and its staff stand at the placement, where the label's leader starts.
  EXPECT_TRUE(is(at(px, W, 140 + 2, 170 - 4), 255, 0, 0));
  EXPECT_TRUE(is(at(px, W, 140, 170 - 2), 255, 0, 0));
  EXPECT_FALSE(is(at(px, W, 100 + 2, 200 - 4), 255, 0, 0));
  ASSERT_NE(label(k), nullptr);
  double u, v;
  view.layout_to_screen(label(k)->place.leader_from, &u, &v);
  EXPECT_EQ(int(u), 140);
  EXPECT_EQ(int(v), 170);
  // The cross at the projection: its centre and the ends of both strokes.
  for (const auto &d : {std::make_pair(0, 0), std::make_pair(-3, -3), std::make_pair(3, 3),
                        std::make_pair(-3, 3), std::make_pair(3, -3)})
    EXPECT_TRUE(is(at(px, W, 100 + d.first, 200 + d.second), 255, 0, 0))
        << d.first << "," << d.second;
  // The line between them passes the midpoint (120, 185), within a pixel.
  int red = 0;
  for (int y = 184; y <= 186; y++)
    for (int x = 119; x <= 121; x++)
      red += is(at(px, W, x, y), 255, 0, 0);
  EXPECT_GT(red, 0);
  // The unknown hill has its white leader and no cross.
  EXPECT_TRUE(is(at(px, W, 300, 200 - 2), 255, 255, 255));
  EXPECT_FALSE(is(at(px, W, 300 + 3, 200 + 3), 255, 0, 0));
}

TEST_F(Drawing, HiddenNamesInfoLabelAndNothingWithoutPicture) {
  Hill *h = hill("Hidden", 0, 0, HILL_HIDDEN);
  Hill *f = hill("Focused", 100, 100);
  show({h, f});
  view.set_show_hidden(true);
  A::set_labels(view, view.picture().visible_hills());
  view.focused_mountain = f;
  snprintf(view.focused_mountain_label, sizeof(view.focused_mountain_label), "Focused (3000m)");
  std::vector<unsigned char> px = paint();
  const int W = view.w();
  // The hidden hill's name in its light grey-blue, not white.
  ASSERT_NE(label(h), nullptr);
  int x0, y0, x1, y1;
  view.label_box(*label(h), &x0, &y0, &x1, &y1);
  int blue = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      blue += is(at(px, W, x, y), 0xb8, 0xc7, 0xdb);
  EXPECT_GT(blue, 5);
  // The information box: yellow at its top left corner.
  fl_font(FL_HELVETICA, 12);
  EXPECT_TRUE(is(at(px, W, 300, 250 - fl_height()), 255, 255, 0));
}

// The skyline of a terrain with a wall of 1600 m, 110 m thick, 2 km east of the viewpoint (47.25 N
// 11.5 E, 1010 m) on a plain at 1000 m: looking east, its near face at 1.89 km rises 590 m,
// atan(590 / 1890) = 17.3°, so at scale 400 the line crosses the centre column at
// y = −400 · tan 17.3° = −125, row 25 (the top of the wall 220 m deeper at row 32).
TEST_F(Drawing, SkylineOverThePictureWhenShown) {
  const double km_east = 1.0 / (111.195 * std::cos(47.25 * M_PI / 180.0));
  vt::write_geotiff(
      dir.file("wall.tif"), 180, 120, 11.45, 47.3, 1.0 / 1200.0, [&](double lat, double lon) {
        return std::fabs(lon - (11.5 + 2 * km_east)) < 0.0015 && std::fabs(lat - 47.25) < 0.05
                   ? 1600.0
                   : 1000.0;
      });
  view.session().set_view_lat(47.25);
  view.session().set_view_long(11.5);
  view.session().set_view_height(1010);
  view.session().set_direction(90);
  view.session().set_nick_angle(0);
  view.session().set_tilt_angle(0);
  view.picture().panorama()->set_scale(400);
  ASSERT_EQ(view.session().load_terrain(dir.file("wall.tif").c_str()), 0);
  // The horizon comes from the worker thread through the event loop (up to 60 s).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (view.horizon_pending() && std::chrono::steady_clock::now() < give_up)
    Fl::wait(0.05);
  ASSERT_FALSE(view.horizon_pending()) << "no horizon from the worker thread within 60 s";
  auto cyan_rows = [&](const std::vector<unsigned char> &px) {
    std::vector<int> rows;
    for (int r = 0; r < view.h(); r++)
      if (is(at(px, view.w(), 200, r), 0, 255, 255))
        rows.push_back(r);
    return rows;
  };
  EXPECT_TRUE(cyan_rows(paint()).empty()) << "off at first";
  view.set_show_skyline(true);
  const std::vector<int> rows = cyan_rows(paint());
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), 24);
  EXPECT_LE(rows.back(), 33);
  // Zoomed out, the picture stands in a grey margin, and the lines stay on the picture: none
  // of the cyan reaches the margin, though the terrain's skyline runs on beyond the picture's
  // sides. Picture pixels (0 … 400, 0 … 300) at half size fill view pixels 100 … 300, 75 … 225.
  view.zoom_at(0.5, 200, 150);
  ASSERT_EQ(view.zoom(), 0.5);
  {
    const std::vector<unsigned char> px = paint();
    int inside = 0, outside = 0;
    for (int r = 0; r < view.h(); r++)
      for (int c = 0; c < view.w(); c++)
        if (is(at(px, view.w(), c, r), 0, 255, 255))
          (c >= 100 && c < 300 && r >= 75 && r < 225 ? inside : outside)++;
    EXPECT_GT(inside, 150);
    EXPECT_EQ(outside, 0);
  }
  view.zoom_fit();
  // A terrain that cannot be used keeps the one loaded.
  EXPECT_EQ(view.session().load_terrain(dir.file("missing.tif").c_str()), 1);
  EXPECT_EQ(cyan_rows(paint()), rows);
}

TEST_F(Drawing, TrackFromItsSecondVisiblePoint) {
  vt::write_file(dir.file("track.dat"),
                 "46.5,8.0,1500\n46.51,8.0,1500\n46.52,8.0,1500\n46.53,8.0,1500\n");
  ASSERT_EQ(view.session().load_track(dir.file("track.dat").c_str()), 0);
  const Hills *t = view.picture().track();
  // Place the points by hand: 0 at the left, 1 and 3 on a horizontal line, 2 not visible.
  const double xs[] = {-150, -100, 0, 100};
  for (int i = 0; i < 4; i++) {
    t->get(i)->x = xs[i];
    t->get(i)->y = 0;
    t->get(i)->flags |= HILL_VISIBLE;
  }
  t->get(2)->flags &= ~HILL_VISIBLE;
  t->get(3)->flags |= HILL_HIDDEN; // its segment (from point 1) is blue
  std::vector<unsigned char> px = paint();
  const int W = view.w();
  EXPECT_TRUE(is(at(px, W, 200 - 50, 150), 0, 0, 255));   // between points 1 and 3
  EXPECT_FALSE(is(at(px, W, 200 - 125, 150), 255, 0, 0)); // point 0 is never joined
  EXPECT_FALSE(is(at(px, W, 200 - 125, 150), 0, 0, 255));

  // Without a picture nothing at all is drawn.
  Session empty_session(PreferencesProfileStore::user());
  VardelWidget empty(0, 0, 20, 20, empty_session);
  Fl_Offscreen off = fl_create_offscreen(20, 20);
  fl_begin_offscreen(off);
  fl_color(FL_MAGENTA);
  fl_rectf(0, 0, 20, 20);
  empty.draw();
  unsigned char p[3];
  fl_read_image(p, 10, 10, 1, 1);
  fl_end_offscreen();
  fl_delete_offscreen(off);
  EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 255);
}

// ---- distortion profiles ------------------------------------------------------------------
// The profile store is opened when the program starts, from $HOME. The store tests therefore run
// in a child copy of this test program whose HOME is a fresh folder (the tests in
// ProfilesInFreshHome skip themselves otherwise), and the parent checks the file it left.

bool in_fresh_home() { return getenv("VARDEL_FRESH_HOME") != nullptr; }

TEST(ProfilesInFreshHome, SaveRefuseAndForce) {
  if (!in_fresh_home())
    GTEST_SKIP() << "runs in a child with its own HOME";
  Session session(PreferencesProfileStore::user());
  VardelWidget v(0, 0, 800, 600, session);
  v.picture().panorama()->parms.k0 = 0.1;
  v.picture().panorama()->parms.k1 = 0.2;
  v.picture().panorama()->parms.x0 = 0.3;
  EXPECT_EQ(v.picture().save_distortion_params("Saved", 0), 0);
  v.picture().panorama()->parms.k0 = 0.9;
  EXPECT_EQ(v.picture().save_distortion_params("Saved", 0), 1); // exists: nothing written
  v.picture().panorama()->parms.k0 = v.picture().panorama()->parms.k1 =
      v.picture().panorama()->parms.x0 = 0;
  EXPECT_EQ(v.picture().load_distortion_params("Saved"), 0);
  EXPECT_EQ(v.picture().panorama()->parms.k0, 0.1);
  EXPECT_EQ(v.picture().panorama()->parms.x0, 0.3);
  v.picture().panorama()->parms.k0 = 0.5;
  EXPECT_EQ(v.picture().save_distortion_params("Forced", 0), 0);
  v.picture().panorama()->parms.k0 = 0.6;
  EXPECT_EQ(v.picture().save_distortion_params("Forced", 1), 0);
  v.picture().panorama()->parms.k0 = 0;
  EXPECT_EQ(v.picture().load_distortion_params("Forced"), 0);
  EXPECT_EQ(v.picture().panorama()->parms.k0, 0.6);
  EXPECT_EQ(v.picture().load_distortion_params("No such profile"), 1);
  EXPECT_EQ(v.picture().panorama()->parms.k0, 0.6); // unchanged
}

TEST(ProfilesInFreshHome, PartialGroupAndCameraProfileOnLoad) {
  if (!in_fresh_home())
    GTEST_SKIP() << "runs in a child with its own HOME";
  Session session(PreferencesProfileStore::user());
  VardelWidget v(0, 0, 800, 600, session);
  v.picture().panorama()->parms.k0 = 0.7;
  v.picture().panorama()->parms.k1 = 0.8;
  EXPECT_EQ(v.picture().load_distortion_params("OnlyX0"),
            0); // written by the parent before the start
  EXPECT_EQ(v.picture().panorama()->parms.k0, 0.7);
  EXPECT_EQ(v.picture().panorama()->parms.k1, 0.8);
  EXPECT_EQ(v.picture().panorama()->parms.x0, 0.25);

  // A picture of the camera ACME Cam2 at 18 mm: the profile name has 18 characters.
  vt::TempDir dir;
  std::string path =
      picture(dir, "acme.jpg", 400, 300, record(8, 46.5, 0, 0, 0, 0, 27, 0, 0, 0, 0, 8),
              {{"Exif.Image.Make", "ACME"},
               {"Exif.Image.Model", "Cam2"},
               {"Exif.Photo.FocalLength", "18/1"}});
  ASSERT_EQ(v.session().load_image(path.c_str()), 0);
  char buf[64];
  EXPECT_EQ(v.picture().get_distortion_profile_name(buf, 19), 0);
  EXPECT_STREQ(buf, "ACME_Cam2_18.00_mm");
  EXPECT_EQ(v.picture().get_distortion_profile_name(buf, 18), 1);
  // A record without distortion values takes the camera's profile when there is one.
  v.picture().panorama()->parms.k0 = 0.04;
  v.picture().panorama()->parms.k1 = 0.05;
  v.picture().panorama()->parms.x0 = 0.06;
  ASSERT_EQ(v.picture().save_distortion_params("ACME_Cam2_18.00_mm", 0), 0);
  ASSERT_EQ(v.session().load_image(path.c_str()), 0);
  double k0, k1, x0;
  v.picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  EXPECT_EQ(k0, 0.04);
  EXPECT_EQ(k1, 0.05);
  EXPECT_EQ(x0, 0.06);
}

TEST(VardelWidgetProfiles, StoreInTheUsersPreferences) {
  if (in_fresh_home())
    GTEST_SKIP() << "the parent side";
  vt::TempDir home;
  {
    // A group that holds only "x0", written the way the program's store keeps it.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    Fl_Preferences store(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles");
    Fl_Preferences group(store, "OnlyX0");
    group.set("x0", 0.25);
    store.flush();
    setenv("HOME", saved.c_str(), 1);
  }
  vt::RunResult r = vt::run("/proc/self/exe", {"--gtest_filter=ProfilesInFreshHome.*"},
                            {{"HOME", home.path()}, {"VARDEL_FRESH_HOME", "1"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
  // What the child saved is in the file after it ended.
  std::string saved = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  Fl_Preferences store(Fl_Preferences::USER, "vardel", "vardel/DistortionProfiles");
  setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(store.groupExists("Saved"), 1);
  Fl_Preferences group(store, "Saved");
  double k1 = 0;
  group.get("k1", k1, 0.0);
  EXPECT_EQ(k1, 0.2);
}

} // namespace

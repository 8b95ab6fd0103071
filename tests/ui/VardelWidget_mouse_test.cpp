// VardelWidget's mouse interaction: the pick box, making hills known, dragging, the
// information label, the pop-up menu with Find Peak and Hide/Unhide. Events are synthesized
// and sent through Fl::handle to a real window holding the view; the pop-up menu and the hill
// chooser are answered with keys while they wait.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "Angles.h"
#include "Fl_Search_Chooser.h"
#include "Panorama.h"
#include "PreferencesProfileStore.h"
#include "Session.h"
#include "VardelWidget.h"
#include "choose_hill.h"

#include "PictureSupport.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct VardelWidgetTestAccess {
  static Hill *find(VardelWidget &v, const Hills *l, int x, int y) {
    return v.find_mountain(l, x, y);
  }
  static int set_mountain(VardelWidget &v, int x, int y) { return v.set_mountain(x, y); }
  static void fill_popup_menu(VardelWidget &v, Fl_Menu_ *m, int x, int y) {
    v.fill_popup_menu(m, x, y);
  }
};
using A = VardelWidgetTestAccess;

namespace {

const double deg = angles::pi / 180.0;

// A 400 × 300 picture in a window at the window's origin, so that window and widget
// positions are the same; widget position (200 + x, 150 + y) is picture position (x, y).
class Mouse : public ::testing::Test {
protected:
  void SetUp() override {
    fl_open_display();
    Fl::visible_focus(1);
    std::string path = dir.file("p.jpg");
    vt::write_jpeg(path, 400, 300, [](int, int) { return 0x6080a0u; });
    win = new Fl_Window(400, 300, "mouse");
    // The view of the picture's size shows it 1:1 at its corner.
    view = new VardelWidget(0, 0, 400, 300, session);
    win->end();
    ASSERT_EQ(view->session().load_image(path.c_str()), 0);
    win->show();
  }
  void TearDown() override {
    // The test's hills leave the panorama before they are destroyed.
    for (int i = 0; i < own.get_num(); i++)
      own.get(i)->flags |= HILL_EXPORT;
    view->picture().panorama()->remove_hills(HILL_EXPORT);
    own.clobber();
    delete win;
  }
  // A hill in the visible list at picture position (x, y).
  Hill *visible(const char *name, double x, double y, int flags = 0) {
    Hill *m = new Hill(name, 0, 0, 1000);
    m->x = x;
    m->y = y;
    m->flags = flags | HILL_VISIBLE;
    own.add(m);
    view->picture().visible_hills()->add(m);
    return m;
  }
  void press(int x, int y, int button) {
    vt::mouse(win, FL_PUSH, x, y, button);
    vt::mouse(win, FL_RELEASE, x, y, button);
  }
  vt::TempDir dir;
  Session session{PreferencesProfileStore::user()};
  Fl_Window *win = nullptr;
  VardelWidget *view = nullptr;
  Hills own;
};

TEST_F(Mouse, PickCircleOfEightPixelsNearestWins) {
  Hill *m = visible("Peak", 10, 5);
  view->picture().make_known(m);
  // Widget positions relative to the peak at (210, 155); hand-derived from the circle
  // dx² + dy² ≤ 8² (no label: the hill's name was never placed).
  struct Row {
    int dx, dy;
    bool hit;
  } rows[] = {{0, 0, true},  {8, 0, true},  {-8, 0, true}, {9, 0, false}, {-9, 0, false},
              {0, -8, true}, {0, 9, false}, {5, 6, true},  {6, 6, false}, {-6, -5, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy);
    view->cur_mountain = nullptr;
    vt::mouse(win, FL_PUSH, 210 + row.dx, 155 + row.dy, 1);
    EXPECT_EQ(view->cur_mountain, row.hit ? m : nullptr);
    EXPECT_EQ(view->mouse_x, 210 + row.dx);
    EXPECT_EQ(view->mouse_y, 155 + row.dy);
    vt::mouse(win, FL_RELEASE, 210 + row.dx, 155 + row.dy, 1);
    EXPECT_EQ(view->cur_mountain, nullptr);
  }
  // Where circles overlap the nearer peak wins, the first hill of the list at equal distance.
  Hill *second = visible("Second", 12, 5);
  view->picture().make_known(second);
  EXPECT_EQ(A::find(*view, view->picture().known(), 210, 155), m);
  EXPECT_EQ(A::find(*view, view->picture().known(), 211, 155), m);
  EXPECT_EQ(A::find(*view, view->picture().known(), 212, 155), second);
  EXPECT_EQ(A::find(*view, view->picture().known(), 219, 155), second);
  // A name selects its hill anywhere in its label's box, far outside the circle.
  view->picture().make_unknown(second);
  view->relabel_and_redraw();
  const VardelWidget::ViewLabel *l = nullptr;
  for (const VardelWidget::ViewLabel &e : view->labels())
    if (e.hill == m)
      l = &e;
  ASSERT_NE(l, nullptr);
  int x0, y0, x1, y1;
  view->label_box(*l, &x0, &y0, &x1, &y1);
  ASSERT_LT(y0, 155 - 8);
  EXPECT_EQ(A::find(*view, view->picture().known(), x0, y0), m);
  EXPECT_EQ(A::find(*view, view->picture().known(), x1 - 1, y1 - 1), m);
  EXPECT_EQ(A::find(*view, view->picture().known(), x1, y0), nullptr);
  EXPECT_EQ(A::find(*view, view->picture().known(), x0, y0 - 1), nullptr);
}

TEST_F(Mouse, OnlyKnownHillsAreDraggedAndOnlyTheyMove) {
  Hill *known = visible("Known", 0, 0);
  Hill *other = visible("Other", 50, 20);
  view->picture().make_known(known);
  // A left press on a visible hill that is not known starts no drag (it pans the view, which
  // shows the whole picture and so stays).
  vt::mouse(win, FL_PUSH, 250, 170, 1);
  EXPECT_EQ(view->cur_mountain, nullptr);
  vt::mouse(win, FL_DRAG, 260, 180, 1);
  EXPECT_EQ(other->x, 50);
  EXPECT_TRUE(std::isnan(other->placed_x));
  vt::mouse(win, FL_RELEASE, 260, 180, 1);
  // Dragging the known hill moves its placement under the mouse, its label's leader starting
  // there at each step; its projected position stays.
  vt::mouse(win, FL_PUSH, 200, 150, 1);
  EXPECT_EQ(view->cur_mountain, known);
  vt::mouse(win, FL_DRAG, 230, 140, 1);
  vt::mouse(win, FL_DRAG, 321, 77, 1);
  EXPECT_EQ(known->placed_x, 121);
  EXPECT_EQ(known->placed_y, -73);
  EXPECT_EQ(known->x, 0);
  EXPECT_EQ(known->y, 0);
  auto leader_start = [&](const Hill *h, int *c, int *r) {
    for (const VardelWidget::ViewLabel &e : view->labels())
      if (e.hill == h) {
        double u, v;
        view->layout_to_screen(e.place.leader_from, &u, &v);
        *c = int(u);
        *r = int(v);
        return true;
      }
    return false;
  };
  int c = 0, r = 0;
  ASSERT_TRUE(leader_start(known, &c, &r));
  EXPECT_EQ(c, 321);
  EXPECT_EQ(r, 77);
  // The release lays the labels out again; the other hill keeps its label at its summit.
  vt::mouse(win, FL_RELEASE, 321, 77, 1);
  ASSERT_TRUE(leader_start(other, &c, &r));
  EXPECT_EQ(c, 250);
  EXPECT_EQ(r, 170);
  // It is picked at its placement now, no longer at its projected position.
  vt::mouse(win, FL_PUSH, 200, 150, 1);
  EXPECT_EQ(view->cur_mountain, nullptr);
  vt::mouse(win, FL_RELEASE, 200, 150, 1);
  vt::mouse(win, FL_PUSH, 321, 77, 1);
  EXPECT_EQ(view->cur_mountain, known);
  EXPECT_EQ(other->x, 50);
  EXPECT_EQ(other->y, 20);
  EXPECT_TRUE(std::isnan(other->placed_x));
  vt::mouse(win, FL_RELEASE, 321, 77, 1);
  EXPECT_EQ(view->cur_mountain, nullptr);
  EXPECT_EQ(A::set_mountain(*view, 10, 10), 1); // no drag: nothing to move
}

TEST_F(Mouse, MiddleButtonTogglesKnownHills) {
  Hill *a = visible("A", 0, 0);
  Hill *b = visible("B", 40, 0);
  Hill *dup = visible("Dup", 80, 0, HILL_DUPLICATE);
  Hill *hidden = visible("Hidden", 120, 0, HILL_HIDDEN);
  press(200, 150, 2);
  press(240, 150, 2);
  ASSERT_EQ(view->picture().known()->get_num(), 2);
  // A hill made known is placed where it is projected.
  EXPECT_EQ(b->placed_x, 40);
  EXPECT_EQ(b->placed_y, 0);
  press(200, 150, 2); // out again, unplaced
  ASSERT_EQ(view->picture().known()->get_num(), 1);
  EXPECT_EQ(view->picture().known()->get(0), b);
  EXPECT_TRUE(std::isnan(a->placed_x) && std::isnan(a->placed_y));
  press(200, 150, 2); // in again, at the end
  ASSERT_EQ(view->picture().known()->get_num(), 2);
  EXPECT_EQ(view->picture().known()->get(1), a);
  press(280, 150, 2); // duplicates are never known
  EXPECT_FALSE(view->picture().is_known(dup));
  press(320, 150, 2); // hidden hills are, even while they are not drawn
  EXPECT_TRUE(view->picture().is_known(hidden));
  // A middle press on empty picture ends a drag and changes nothing else.
  view->cur_mountain = a;
  view->focused_mountain = b;
  press(100, 100, 2);
  EXPECT_EQ(view->cur_mountain, nullptr);
  EXPECT_EQ(view->focused_mountain, nullptr); // the middle button clears the label
  EXPECT_EQ(view->picture().known()->get_num(), 3);
}

TEST_F(Mouse, InformationLabel) {
  // A hill 2999.9 m high about 12346 m north of the viewpoint: the height is truncated and the
  // distance rounded to two decimals. The latitude is bisected until the panorama's own
  // straight-line distance is 12346 m within a centimetre.
  view->session().set_view_lat(47.0);
  view->session().set_view_long(11.0);
  view->session().set_view_height(1000.0);
  Hill *m = new Hill("Peak", 47.1 * deg, 11.0 * deg, 2999.9);
  own.add(m);
  Hills one;
  one.add(m);
  view->picture().panorama()->add_hills(&one);
  double lo = 47.0, hi = 47.2;
  for (int i = 0; i < 60; i++) {
    m->phi = 0.5 * (lo + hi) * deg;
    view->session().set_view_height(1000.0); // stage 1 again: the hill's distance
    (view->picture().panorama()->get_real_distance(m) < 12346.0 ? lo : hi) = 0.5 * (lo + hi);
  }
  ASSERT_NEAR(view->picture().panorama()->get_real_distance(m), 12346.0, 0.01);
  if (!view->picture().visible_hills()->contains(m))
    view->picture().visible_hills()->add(m);
  m->x = -50;
  m->y = 30;
  // The first move into the widget reaches it as FL_ENTER, as from the X server.
  vt::mouse(win, FL_MOVE, 150, 180);
  EXPECT_EQ(view->focused_mountain, nullptr);
  vt::mouse(win, FL_MOVE, 150, 180);
  ASSERT_EQ(view->focused_mountain, m);
  EXPECT_STREQ(view->focused_mountain_label, "Peak (2999m), distance 12.35km");

  // Moving onto a known hill keeps the label of the hill before; onto nothing clears it.
  Hill *known = visible("Known", 60, 60);
  view->picture().make_known(known);
  vt::mouse(win, FL_MOVE, 260, 210);
  EXPECT_EQ(view->focused_mountain, m);
  vt::mouse(win, FL_MOVE, 10, 10);
  EXPECT_EQ(view->focused_mountain, nullptr);
  // Duplicates, hidden hills and track points show their label too.
  Hill *track = visible("", 100, -100, HILL_TRACK_POINT);
  vt::mouse(win, FL_MOVE, 300, 50);
  EXPECT_EQ(view->focused_mountain, track);
  // At most 126 characters of a long name are kept.
  std::string longname(300, 'n');
  Hill *wide = visible(longname.c_str(), -100, -100);
  vt::mouse(win, FL_MOVE, 100, 50);
  EXPECT_EQ(view->focused_mountain, wide);
  EXPECT_EQ(std::string(view->focused_mountain_label), std::string(126, 'n'));
}

TEST_F(Mouse, PopupMenuItemsShowNamesLiterally) {
  Hill *peak = visible("Peak", 0, 0);
  view->picture().make_known(peak);
  visible("Hid", 40, 0, HILL_HIDDEN);
  const char *marked = "A/B & C_D\\E @F";
  visible(marked, 80, 0);
  visible("Dup", -40, 0, HILL_DUPLICATE);
  struct Row {
    int x;
    std::vector<std::string> items; // the labels after "Find Peak" as shown
  } rows[] = {{100, {}},
              {200, {"Hide Peak", "Make Unknown Peak"}},
              {240, {"Unhide Hid", "Make Known Hid"}},
              {280, {std::string("Hide ") + marked, std::string("Make Known ") + marked}},
              {160, {"Hide Dup"}}}; // a duplicate is never known
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.x);
    Fl_Menu_Button menu(0, 0, 80, 1);
    A::fill_popup_menu(*view, &menu, row.x, 150);
    ASSERT_STREQ(menu.menu()[0].label(), "Find Peak");
    // No submenu, no divider: the items and the terminator.
    ASSERT_EQ(menu.size(), static_cast<int>(row.items.size()) + 2);
    for (size_t i = 0; i < row.items.size(); i++) {
      SCOPED_TRACE(row.items[i]);
      const Fl_Menu_Item &item = menu.menu()[i + 1];
      EXPECT_EQ(item.submenu(), 0);
      EXPECT_EQ(item.flags & FL_MENU_DIVIDER, 0);
      EXPECT_EQ(item.shortcut(), 0);
      // Drawn as the plain text: the measured label, with the menu's markup rules, is as wide
      // as the text itself (a symbol or a swallowed '&' would change the width).
      int h = 0;
      EXPECT_EQ(item.measure(&h, &menu), static_cast<int>(fl_width(row.items[i].c_str())));
    }
  }
}

std::string seen(const vt::DialogScript &s) {
  std::string all;
  for (const std::string &w : s.seen())
    all += w + "\n";
  return all;
}

// The pop-up menu opened by a right press and answered with keys: `keys` are sent to the
// menu once it holds the pointer grab.
void answer_menu(vt::DialogScript &s, std::vector<int> keys) {
  s.step({[] { return Fl::grab(); },
          [keys](Fl_Window *menu) {
            for (int k : keys)
              vt::key(menu, k);
          }});
}

TEST_F(Mouse, FindPeakPlacesTheChosenHillAtTheRightPress) {
  // A close hill behind the camera: not visible, so it has no label and no place.
  view->session().set_view_lat(47.0);
  view->session().set_view_long(11.0);
  view->session().set_view_height(1000.0);
  view->session().set_direction(0.0);
  Hill *behind = new Hill("Behindberg", 46.85 * deg, 11.0 * deg, 3000);
  Hill *other = new Hill("Otherberg", 46.8 * deg, 11.1 * deg, 3000);
  own.add(behind);
  own.add(other);
  Hills list;
  list.add(behind);
  list.add(other);
  view->picture().panorama()->add_hills(&list);
  ASSERT_TRUE(view->picture().panorama()->get_close_hills()->contains(behind));
  ASSERT_FALSE(view->picture().visible_hills()->contains(behind));

  {
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Enter});
    s.step({[] { return vt::shown_window("Find Peak"); },
            [](Fl_Window *c) {
              vt::focus_first_input(c);
              vt::type(c, "behind");
              vt::key(c, FL_Enter);
            }});
    vt::mouse(win, FL_PUSH, 300, 100, 3);
    EXPECT_TRUE(s.done()) << seen(s);
  }
  EXPECT_TRUE(view->picture().is_known(behind));
  EXPECT_TRUE(behind->flags & HILL_VISIBLE);
  EXPECT_TRUE(view->picture().visible_hills()->contains(behind));
  EXPECT_EQ(behind->placed_x, 100);
  EXPECT_EQ(behind->placed_y, -50);
  // The camera does not show its bearing: its projected position is the placement.
  EXPECT_EQ(behind->x, 100);
  EXPECT_EQ(behind->y, -50);
  // The press was mapped through the view at 1:1: widget (300, 100) is picture (100, -50).
  // It stays the hill being moved: a left drag elsewhere moves it on.
  // The right button's release went to the menu.
  EXPECT_EQ(view->cur_mountain, behind);
  vt::mouse(win, FL_PUSH, 50, 50, 1);
  vt::mouse(win, FL_DRAG, 60, 70, 1);
  vt::mouse(win, FL_RELEASE, 60, 70, 1);
  EXPECT_EQ(behind->placed_x, -140);
  EXPECT_EQ(behind->placed_y, -80);
  EXPECT_EQ(behind->x, 100);
  EXPECT_EQ(view->picture().known()->get_num(), 1);

  // Cancelling the chooser changes nothing.
  {
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Enter});
    s.step({[] { return vt::shown_window("Find Peak"); },
            [](Fl_Window *c) {
              vt::focus_first_input(c);
              vt::key(c, FL_Escape);
            }});
    vt::mouse(win, FL_PUSH, 10, 10, 3);
    vt::mouse(win, FL_RELEASE, 10, 10, 3);
    EXPECT_TRUE(s.done()) << seen(s);
  }
  EXPECT_EQ(view->picture().known()->get_num(), 1);
  EXPECT_FALSE(view->picture().is_known(other));
}

TEST_F(Mouse, FindPeakOffersEveryNamedHillNearTheViewpointAndTakesTheMatch) {
  // Viewpoint 47° N 11° E, 1000 m, looking north, at the default visibility 0.07. One degree of
  // latitude is about 111.2 km here.
  view->session().set_view_lat(47.0);
  view->session().set_view_long(11.0);
  view->session().set_view_height(1000.0);
  view->session().set_direction(0.0);
  ASSERT_EQ(view->picture().panorama()->get_height_dist_ratio(), 0.07);
  struct Made {
    const char *name;
    double lat, lon, height;
    int flags;
  } made[] = {{"Ober-Rauhekopf", 47.1, 11.0, 3000, 0}, // 11 km: close at 0.07
              {"Olperer", 47.9, 11.0, 3476, 0},        // 100 km: 0.035, close only below 0.07
              {"Oltenberg", 48.5, 11.0, 1000, 0},      // 167 km: 0.006, close at no setting
              {"Olpdouble", 47.2, 11.0, 3000, HILL_DUPLICATE},
              {"Olptrack", 47.2, 11.0, 3000, HILL_TRACK_POINT},
              {"", 47.3, 11.0, 3000, 0},          // no name
              {"Olpstand", 47.0, 11.0, 1000, 0}}; // the viewpoint's own place
  Hills list;
  std::vector<Hill *> h;
  for (const Made &m : made) {
    Hill *hill = new Hill(m.name, m.lat * deg, m.lon * deg, m.height);
    hill->flags = m.flags;
    own.add(hill);
    list.add(hill);
    h.push_back(hill);
  }
  view->picture().panorama()->add_hills(&list);
  Hill *ober = h[0], *olperer = h[1];
  Panorama *pan = view->picture().panorama();
  ASSERT_TRUE(pan->get_close_hills()->contains(ober));
  ASSERT_FALSE(pan->get_close_hills()->contains(olperer));

  Hills offered;
  find_peak_hills(pan, &offered);
  ASSERT_EQ(offered.get_num(), 2);
  EXPECT_TRUE(offered.contains(ober));
  EXPECT_TRUE(offered.contains(olperer));
  // The ratio that shows Olperer: the control's step just below 3476 / its distance.
  const double olperer_ratio = ratio_to_show(olperer);
  EXPECT_NEAR(olperer_ratio, std::floor(3476.0 / olperer->dist * 1000) / 1000, 1e-12);
  EXPECT_LT(olperer_ratio, 3476.0 / olperer->dist);

  std::string note;
  view->callback(
      [](Fl_Widget *w, void *n) {
        *static_cast<std::string *>(n) = static_cast<VardelWidget *>(w)->last_note;
      },
      &note);
  // The press at picture position (50, −30) points just above the horizon: Olperer, 100 km
  // north at 1.4° elevation, lies nearer that direction than Ober-Rauhekopf at 10°, so it comes
  // first and "O" selects it; "Olp" shows Olperer alone, with height, distance and direction,
  // and Enter takes it.
  std::vector<std::string> lines_o, lines_olp;
  {
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Enter});
    s.step({[] { return vt::shown_window("Find Peak"); },
            [&](Fl_Window *w) {
              Fl_Search_Chooser *c = dynamic_cast<Fl_Search_Chooser *>(w);
              ASSERT_NE(c, nullptr);
              vt::focus_first_input(c);
              vt::type(c, "O");
              for (int i = 1; i <= c->sb->size(); i++)
                lines_o.push_back(c->sb->text(i));
              EXPECT_EQ(c->data(), olperer);
              vt::type(c, "lp");
              for (int i = 1; i <= c->sb->size(); i++)
                lines_olp.push_back(c->sb->text(i));
              vt::key(c, FL_Enter);
            }});
    vt::mouse(win, FL_PUSH, 250, 120, 3);
    EXPECT_TRUE(s.done()) << seen(s);
  }
  char olperer_line[128];
  snprintf(olperer_line, sizeof(olperer_line), "Olperer (3476m, %.1f km, 0\xc2\xb0 N)",
           pan->get_real_distance(olperer) / 1000);
  EXPECT_EQ(lines_olp, std::vector<std::string>{olperer_line});
  ASSERT_EQ(lines_o.size(), 2u);
  EXPECT_EQ(lines_o[0], olperer_line);
  EXPECT_EQ(lines_o[1].rfind("Ober-Rauhekopf (3000m, 11.1 km, 0\xc2\xb0 N)", 0), 0u) << lines_o[1];
  EXPECT_NEAR(pan->get_real_distance(olperer), 100.0e3, 1.0e3);

  // Olperer is known, placed at the press, and the visibility was lowered so that it is close
  // and visible like any other shown hill; the status line is told.
  EXPECT_TRUE(view->picture().is_known(olperer));
  EXPECT_FALSE(view->picture().is_known(ober));
  EXPECT_EQ(olperer->placed_x, 50);
  EXPECT_EQ(olperer->placed_y, -30);
  EXPECT_EQ(view->picture().panorama()->get_height_dist_ratio(), olperer_ratio);
  EXPECT_TRUE(pan->get_close_hills()->contains(olperer));
  EXPECT_TRUE(pan->get_visible_hills()->contains(olperer));
  char expected_note[128];
  snprintf(expected_note, sizeof(expected_note), "Visibility lowered to %.3f to show Olperer.",
           olperer_ratio);
  EXPECT_EQ(note, expected_note);
  EXPECT_TRUE(view->last_note.empty());
  // A release ends the move Find Peak began.
  vt::mouse(win, FL_RELEASE, 250, 120, 1);

  // A hill already close leaves the visibility alone and says nothing more.
  {
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Enter});
    s.step({[] { return vt::shown_window("Find Peak"); },
            [](Fl_Window *c) {
              vt::focus_first_input(c);
              vt::type(c, "rauhe");
              vt::key(c, FL_Enter);
            }});
    vt::mouse(win, FL_PUSH, 150, 200, 3);
    EXPECT_TRUE(s.done()) << seen(s);
  }
  EXPECT_TRUE(view->picture().is_known(ober));
  EXPECT_EQ(view->picture().panorama()->get_height_dist_ratio(), olperer_ratio);
  EXPECT_EQ(note, "");
}

TEST_F(Mouse, HideAndUnhideFromTheMenu) {
  Hill *m = visible("Peak", 0, 0);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Down, FL_Enter});
    vt::mouse(win, FL_PUSH, 200, 150, 3);
    vt::mouse(win, FL_RELEASE, 200, 150, 3);
    EXPECT_TRUE(s.done()) << seen(s);
    // The user's own bit, apart from the hidden test's.
    EXPECT_EQ((m->flags & HILL_USER_HIDDEN) != 0, round == 0);
    EXPECT_EQ(m->flags & HILL_HIDDEN, 0);
    EXPECT_EQ(hill_hidden(m), round == 0);
  }
  // Unhide also takes back the hidden test's hiding.
  m->flags |= HILL_HIDDEN;
  {
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Down, FL_Enter});
    vt::mouse(win, FL_PUSH, 200, 150, 3);
    vt::mouse(win, FL_RELEASE, 200, 150, 3);
    EXPECT_TRUE(s.done()) << seen(s);
    EXPECT_FALSE(hill_hidden(m));
  }
  // The third item makes the hill known, and again unknown, as the middle button does.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    vt::DialogScript s;
    answer_menu(s, {FL_Down, FL_Down, FL_Down, FL_Enter});
    vt::mouse(win, FL_PUSH, 200, 150, 3);
    vt::mouse(win, FL_RELEASE, 200, 150, 3);
    EXPECT_TRUE(s.done()) << seen(s);
    EXPECT_EQ(view->picture().is_known(m), round == 0);
    EXPECT_EQ(std::isnan(m->placed_x), round == 1);
  }
  // Escape closes the menu and runs nothing.
  vt::DialogScript s;
  answer_menu(s, {FL_Escape});
  vt::mouse(win, FL_PUSH, 200, 150, 3);
  EXPECT_TRUE(s.done()) << seen(s);
  EXPECT_FALSE(hill_hidden(m));
  EXPECT_EQ(view->picture().known()->get_num(), 0);
}

// A known hill's placement is the user's: the view's setters (the sliders' and the dial's) and
// the fit move only its projected position, and the fit reads the placements. Three hills
// about 10 km north-east of the viewpoint, each dragged 5 px right and 3 px up from its mark.
// Three peaks north-east of a viewpoint at 47° N 11° E, all in the view looking at 30°, added
// to the panorama into `list`.
void MouseThreePeaks(VardelWidget *view, Hills &own, Hills &list) {
  view->session().set_view_lat(47.0);
  view->session().set_view_long(11.0);
  view->session().set_view_height(1000.0);
  view->session().set_direction(30.0);
  for (const auto &h :
       {std::make_pair(47.09, 11.03), std::make_pair(47.08, 11.07), std::make_pair(47.06, 11.10)}) {
    Hill *m = new Hill("Peak", h.first * deg, h.second * deg, 2800);
    own.add(m);
    list.add(m);
  }
  view->picture().panorama()->add_hills(&list);
}

TEST_F(Mouse, PlacementsSurviveViewChangesAndComp) {
  Hills list;
  MouseThreePeaks(view, own, list);
  std::vector<std::pair<double, double>> placed;
  for (int i = 0; i < list.get_num(); i++) {
    Hill *m = list.get(i);
    ASSERT_TRUE(view->picture().visible_hills()->contains(m));
    const int c = static_cast<int>(nearbyint(m->x + 200)),
              r = static_cast<int>(nearbyint(m->y + 150));
    press(c, r, 2);
    ASSERT_TRUE(view->picture().is_known(m));
    EXPECT_TRUE(m->placed_by_camera); // made known where the camera puts it
    vt::mouse(win, FL_PUSH, c, r, 1);
    ASSERT_EQ(view->cur_mountain, m);
    vt::mouse(win, FL_DRAG, c + 5, r - 3, 1);
    vt::mouse(win, FL_RELEASE, c + 5, r - 3, 1);
    EXPECT_FALSE(m->placed_by_camera); // moved by the user
    placed.emplace_back(c + 5 - 200.0, r - 3 - 150.0);
  }
  auto placements_kept = [&] {
    for (int i = 0; i < list.get_num(); i++) {
      EXPECT_EQ(list.get(i)->placed_x, placed[i].first) << i;
      EXPECT_EQ(list.get(i)->placed_y, placed[i].second) << i;
    }
  };
  struct Change {
    const char *what;
    std::function<void()> apply;
  } changes[] = {
      {"dial", [&] { view->session().set_direction(31.5); }},
      {"nick", [&] { view->session().set_nick_angle(1.0); }},
      {"tilt", [&] { view->session().set_tilt_angle(0.5); }},
      {"focal length", [&] { view->session().set_focal_length_35mm(40.0); }},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.what);
    const double x0 = list.get(1)->x, y0 = list.get(1)->y;
    change.apply();
    EXPECT_TRUE(list.get(1)->x != x0 || list.get(1)->y != y0); // the projection moved
    placements_kept();
  }
  // The fit finds the camera of the placements: afterwards every projection lies on its
  // placement (the three were moved alike, which direction and nick take up). The marks were
  // rounded to whole pixels before the drag, so the placements differ from one shift of the
  // projections by up to half a pixel per axis (0.71 px), which no camera need take up.
  ASSERT_EQ(view->session().calibrate(), 0);
  placements_kept();
  for (int i = 0; i < list.get_num(); i++)
    EXPECT_LT(std::hypot(list.get(i)->x - placed[i].first, list.get(i)->y - placed[i].second), 0.71)
        << i;

  // A failed fit (one known hill is too few) leaves the placements and the projections.
  view->session().set_direction(30.5);
  for (int i = 1; i < list.get_num(); i++)
    press(static_cast<int>(placed[i].first + 200), static_cast<int>(placed[i].second + 150), 2);
  ASSERT_EQ(view->picture().known()->get_num(), 1);
  EXPECT_TRUE(std::isnan(list.get(1)->placed_x));
  Hill *m = list.get(0);
  const double px = m->x, py = m->y;
  testing::internal::CaptureStderr();
  EXPECT_NE(view->session().calibrate(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->x, px);
  EXPECT_EQ(m->y, py);
  EXPECT_EQ(m->placed_x, placed[0].first);
  EXPECT_EQ(m->placed_y, placed[0].second);
}

// The information label belongs to the hill under the still pointer after the camera changed
// (Orient, comp, the dial, a zoom): none when the hill moved away, the other hill when one
// moved under the pointer.
TEST_F(Mouse, InformationLabelFollowsTheCamera) {
  Hills list;
  MouseThreePeaks(view, own, list);
  Hill *first = list.get(0), *second = list.get(1);
  const int c = static_cast<int>(nearbyint(first->x + 200)),
            r = static_cast<int>(nearbyint(first->y + 150));
  vt::mouse(win, FL_MOVE, c, r); // reaches the widget as FL_ENTER
  vt::mouse(win, FL_MOVE, c, r);
  ASSERT_EQ(view->focused_mountain, first);
  // Turned by 2°, the hill moves some 14 px away: no label under the pointer.
  view->session().set_direction(32.0);
  EXPECT_GT(std::hypot(first->x + 200 - c, first->y + 150 - r), 10);
  EXPECT_EQ(view->focused_mountain, nullptr);
  // Turned so that the second hill stands where the first stood: its label.
  view->session().set_direction(30.0 + (second->alph - first->alph) / deg);
  ASSERT_LT(std::hypot(second->x + 200 - c, second->y + 150 - r), 6);
  EXPECT_EQ(view->focused_mountain, second);
  EXPECT_EQ(std::string(view->focused_mountain_label).rfind("Peak (2800m), distance", 0), 0u);
  // A zoom around another point moves it away too.
  view->zoom_at(2.0, 20, 20);
  EXPECT_EQ(view->focused_mountain, nullptr);
  // Back as before, and the first hill has its label again.
  view->zoom_fit();
  view->session().set_direction(30.0);
  vt::mouse(win, FL_MOVE, c, r);
  ASSERT_EQ(view->focused_mountain, first);
}

// Hills made known and never dragged: the fit "agrees" with them exactly, and its report says
// that they are still where the camera put them and gives no label uncertainty. Dragging one
// takes it out of the count.
TEST_F(Mouse, CompOfHillsNeverMovedSaysSo) {
  Hills list;
  MouseThreePeaks(view, own, list);
  for (int i = 0; i < list.get_num(); i++)
    press(static_cast<int>(nearbyint(list.get(i)->x + 200)),
          static_cast<int>(nearbyint(list.get(i)->y + 150)), 2);
  ASSERT_EQ(view->picture().known()->get_num(), 3);
  testing::internal::CaptureStderr();
  ASSERT_EQ(view->session().calibrate(), 0);
  testing::internal::GetCapturedStderr();
  CalibrationReport report = view->picture().panorama()->get_calibration_report();
  std::string text = report.text();
  EXPECT_NE(text.find("Warning: 3 hills are where the camera put them: drag each onto its "
                      "summit."),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::isnan(report.label_uncertainty)) << text;
  Hill *m = list.get(2);
  const int c = static_cast<int>(nearbyint(m->x + 200)),
            r = static_cast<int>(nearbyint(m->y + 150));
  vt::mouse(win, FL_PUSH, c, r, 1);
  vt::mouse(win, FL_DRAG, c + 4, r + 2, 1);
  vt::mouse(win, FL_RELEASE, c + 4, r + 2, 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(view->session().calibrate(), 0);
  testing::internal::GetCapturedStderr();
  text = view->picture().panorama()->get_calibration_report().text();
  EXPECT_NE(text.find("Warning: 2 hills are where the camera put them"), std::string::npos) << text;
}

// The pixel convention on a picture of odd width and height: pixel (c, r) has its centre at
// picture position (c − 200.5, r − 533.5). A hill the export prints at (c, r) is picked by a
// press on (c, r), and a drag to (tc, tr) places it where the export prints (tc, tr).
TEST(MouseOddPicture, PressesDragsAndTheExportShareOnePixelGrid) {
  fl_open_display();
  vt::TempDir dir;
  std::string path = dir.file("odd.jpg");
  vt::write_jpeg(path, 401, 1067, [](int, int) { return 0x6080a0u; });
  vt::set_comment(path, "vardel: longitude 11.000000, latitude 47.000000, height 1000.000000, "
                        "direction 0.000000, nick 0.000000, tilt 0.000000, focal_length_35mm "
                        "35.000000, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000");
  Hills own;
  Hill *m = new Hill("Peak", 47.1 * deg, 11.0 * deg, 2000);
  own.add(m);
  Session session(PreferencesProfileStore::user());
  {
    Fl_Window win(401, 1067, "odd");
    VardelWidget *view = new VardelWidget(0, 0, 401, 1067, session);
    win.end();
    ASSERT_EQ(view->session().load_image(path.c_str()), 0);
    ASSERT_TRUE(view->picture().has_vardel_info());
    ASSERT_EQ(view->w(), 401);
    ASSERT_EQ(view->h(), 1067);
    win.show();
    Hills *visible = view->picture().visible_hills();
    visible->add(m);
    auto exported = [&]() {
      FILE *fp = tmpfile();
      EXPECT_EQ(view->picture().export_hills(nullptr, fp), 0);
      rewind(fp);
      char line[256];
      int c = -1, r = -1;
      while (fgets(line, sizeof(line), fp))
        if (strncmp(line, "Peak\t", 5) == 0)
          sscanf(line, "Peak\t%*d\t%d\t%d", &c, &r);
      fclose(fp);
      return std::make_pair(c, r);
    };
    struct Row {
      int c, r;   // where the hill is exported and pressed
      int tc, tr; // where it is dragged
    } rows[] = {{200, 533, 201, 534}, {0, 0, 1, 2}, {400, 1066, 399, 1065}, {37, 801, 300, 100}};
    for (const Row &row : rows) {
      SCOPED_TRACE(testing::Message() << row.c << "," << row.r);
      // 0.4 px right of and above the pixel's centre: the export rounds to (c, r).
      m->flags = HILL_VISIBLE;
      m->x = row.c - 200.5 + 0.4;
      m->y = row.r - 533.5 - 0.4;
      EXPECT_EQ(exported(), std::make_pair(row.c, row.r));
      // The mark is drawn at the pixel the export prints; the 8 px circle around it holds
      // columns c − 8 … c + 8 and rows r − 8 … r + 8 (the name is not placed).
      EXPECT_EQ(A::find(*view, visible, row.c, row.r), m);
      EXPECT_EQ(A::find(*view, visible, row.c + 8, row.r), m);
      EXPECT_EQ(A::find(*view, visible, row.c - 8, row.r), m);
      EXPECT_EQ(A::find(*view, visible, row.c + 9, row.r), nullptr);
      EXPECT_EQ(A::find(*view, visible, row.c - 9, row.r), nullptr);
      EXPECT_EQ(A::find(*view, visible, row.c, row.r - 8), m);
      EXPECT_EQ(A::find(*view, visible, row.c, row.r + 8), m);
      EXPECT_EQ(A::find(*view, visible, row.c, row.r - 9), nullptr);
      EXPECT_EQ(A::find(*view, visible, row.c, row.r + 9), nullptr);
      vt::mouse(&win, FL_PUSH, row.c, row.r, 2);
      vt::mouse(&win, FL_RELEASE, row.c, row.r, 2);
      ASSERT_TRUE(view->picture().is_known(m));
      vt::mouse(&win, FL_PUSH, row.c, row.r, 1);
      ASSERT_EQ(view->cur_mountain, m);
      vt::mouse(&win, FL_DRAG, row.tc, row.tr, 1);
      vt::mouse(&win, FL_RELEASE, row.tc, row.tr, 1);
      EXPECT_EQ(m->placed_x, row.tc - 200.5);
      EXPECT_EQ(m->placed_y, row.tr - 533.5);
      // The fit reads the placement as the hill's position; the export prints that pixel.
      m->x = m->placed_x;
      m->y = m->placed_y;
      EXPECT_EQ(exported(), std::make_pair(row.tc, row.tr));
      vt::mouse(&win, FL_PUSH, row.tc, row.tr, 2); // unknown again
      vt::mouse(&win, FL_RELEASE, row.tc, row.tr, 2);
      ASSERT_FALSE(view->picture().is_known(m));
    }
    visible->remove(m);
  }
  own.clobber();
}

TEST_F(Mouse, WheelZoomsUnderThePointerAndTakesTheKeyboard) {
  Fl::focus(nullptr);
  const double before = view->view_transform().scale();
  Fl::e_x = 100;
  Fl::e_y = 80;
  Fl::e_dx = 0;
  Fl::e_dy = -1; // one notch up: in
  Fl::handle(FL_MOUSEWHEEL, win);
  EXPECT_DOUBLE_EQ(view->view_transform().scale(), before * 1.25);
  EXPECT_EQ(Fl::focus(), view);
  Fl::e_dy = 1;
  Fl::handle(FL_MOUSEWHEEL, win);
  EXPECT_DOUBLE_EQ(view->view_transform().scale(), before);
  Fl::e_dy = 0;
}

TEST_F(Mouse, EventsTakenAndRefused) {
  EXPECT_EQ(view->handle(FL_ENTER), 1);
  EXPECT_EQ(view->handle(FL_LEAVE), 1);
  EXPECT_EQ(view->handle(FL_FOCUS), 1);
  EXPECT_EQ(view->handle(FL_UNFOCUS), 0);
  EXPECT_EQ(view->handle(FL_KEYBOARD), 0);
  EXPECT_EQ(view->handle(FL_KEYUP), 0);
  EXPECT_EQ(view->handle(FL_CLOSE), 0);
}

} // namespace

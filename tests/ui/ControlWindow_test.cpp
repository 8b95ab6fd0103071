// The control window in a real window system: its layout and menu, every callback with the
// dialogs it opens answered by a script, and bad input (cancelled dialogs, a file that is no
// JPEG, a read-only folder, a missing track, a profile name with "/"). The windows are built
// once per process, as the program builds them, with HOME in a folder of the test's own.

// GoogleTest comes before the toolkit's headers: X11 defines a macro None that clashes with it.
#include <gtest/gtest.h>

#include "ControlWindow.h"
#include "MenuCallbacks.h"
#include "ReadmeWindow.h"
#include "WindowPlacement.h"

#include "Fl_Value_Dial.h"
#include "ImageMetaData.h"
#include "LabelledPicture.h"
#include "VardelWidget.h"

#include "PictureSupport.h"
#include "TerrainSupport.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The control window's widgets, which are the state's own.
struct InteractiveTestAccess {
  static Fl_Menu_Bar *mb(const Interactive &u) { return u.mb; }
  static Fl_Value_Dial *s_center(const Interactive &u) { return u.s_center; }
  static Fl_Value_Slider *s_focal_length(const Interactive &u) { return u.s_focal_length; }
  static Fl_Value_Slider *s_nick(const Interactive &u) { return u.s_nick; }
  static Fl_Value_Slider *s_tilt(const Interactive &u) { return u.s_tilt; }
  static Fl_Value_Slider *s_height_dist(const Interactive &u) { return u.s_height_dist; }
  static Fl_Value_Slider *s_track_width(const Interactive &u) { return u.s_track_width; }
  static Fl_Value_Input *i_center(const Interactive &u) { return u.i_center; }
  static Fl_Value_Input *i_focal_length(const Interactive &u) { return u.i_focal_length; }
  static Fl_Value_Input *i_nick(const Interactive &u) { return u.i_nick; }
  static Fl_Value_Input *i_tilt(const Interactive &u) { return u.i_tilt; }
  static Fl_Box *b_viewpoint(const Interactive &u) { return u.b_viewpoint; }
  static Fl_Value_Input *i_view_lat(const Interactive &u) { return u.i_view_lat; }
  static Fl_Value_Input *i_view_long(const Interactive &u) { return u.i_view_long; }
  static Fl_Value_Input *i_view_height(const Interactive &u) { return u.i_view_height; }
  static Fl_Value_Input *i_distortion_k0(const Interactive &u) { return u.i_distortion_k0; }
  static Fl_Value_Input *i_distortion_k1(const Interactive &u) { return u.i_distortion_k1; }
  static Fl_Value_Input *i_distortion_x0(const Interactive &u) { return u.i_distortion_x0; }
  static Fl_Text_Display *o_report(const Interactive &u) { return u.o_report; }
  static Fl_Text_Buffer *report_text(const Interactive &u) { return u.report_text; }
};
using W = InteractiveTestAccess;

namespace {

// What a script's dialogs said, one per line, for failure messages.
std::string said(const vt::DialogScript &s) {
  std::string all;
  for (const std::string &w : s.seen())
    all += w + "\n";
  return all;
}

// The parameter record as the program writes it; NAN leaves a value out.
std::string record(double lon, double lat, double height, double dir, double nick, double tilt,
                   double f35, int proj) {
  char buf[512];
  snprintf(buf, sizeof(buf),
           "vardel: longitude %f, latitude %f, height %f, direction %f, nick %f, tilt %f, "
           "focal_length_35mm %f, projection type %d, k0 0.000000, k1 0.000000, x0 0.000000",
           lon, lat, height, dir, nick, tilt, f35, proj);
  return buf;
}

// Hills around 47° N 11° E; the viewpoint is one of them.
const char *data = ",Viewpoint,,47.000000,11.000000,1200\n"
                   ",Alpha Spitze,,47.050000,11.150000,3100\n"
                   ",Beta Kogel,,46.980000,11.200000,2900\n"
                   ",Gamma Horn,,47.100000,11.250000,3300\n"
                   ",Vorderberg,,47.020000,11.080000,2100\n";

// One folder, data file and set of windows for the whole test program: the program builds its
// windows and their state once, at start-up, and so does the test.
struct World {
  vt::TempDir dir;
  std::string picture;
  World() {
    fl_open_display();
    Fl_Tooltip::disable(); // a tooltip popping up under the pointer is no dialog to answer
    // The file dialog is the toolkit's own, which the dialog script answers, not the desktop's.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    {
      // The file chooser's preview runs the event loop from inside the chooser's show(),
      // where the dialog script could answer a chooser that is not up yet. The setting lives
      // in the chooser's own preferences in HOME.
      Fl_Preferences chooser(Fl_Preferences::USER, "fltk.org", "filechooser");
      chooser.set("preview", 0);
    }
    vt::write_file(dir.file("hills.dat"), data);
    picture = dir.file("start.jpg");
    vt::write_jpeg(picture, 600, 400, [](int x, int) { return x < 300 ? 0x4060a0u : 0x808040u; });
    vt::set_comment(picture, record(11.0, 47.0, 1200, 80, -1.5, 0.5, 28, 0));
    // The program's folder is the test's: its parent holds the build tree's README.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    std::string folder(self);
    ui = create_windows(folder.substr(0, folder.rfind('/')).c_str(), picture.c_str(),
                        dir.file("hills.dat").c_str(), 0.07, nullptr);
    ui->view_win->show();
    ui->control_win->show();
    Fl::check();
  }
  Interactive *ui; ///< the state the callbacks are given, as the program has it
};
World &world() {
  static World *w = new World(); // lives until the end of the program, as the windows do
  return *w;
}
// The interactive mode's state, which every callback takes as its user data.
Interactive &ui() { return *world().ui; }

class Control : public ::testing::Test {
protected:
  void SetUp() override { world(); }
  // A fresh picture with `comment` as its record in the test's own folder.
  std::string picture(const std::string &name, const std::string &comment, int w = 500,
                      int h = 300) {
    std::string path = dir.file(name);
    vt::write_jpeg(path, w, h,
                   [](int x, int y) { return ((x / 20 + y / 20) % 2) ? 0x305070u : 0xa0a0a0u; });
    if (!comment.empty())
      vt::set_comment(path, comment);
    return path;
  }
  // Loads `path` through File/Load Image, answering the chooser.
  void open(const std::string &path) {
    vt::DialogScript s;
    // Unsaved changes of the last test's picture are discarded first.
    const bool asked = ui().session.history().modified();
    if (asked)
      s.button("Discard");
    s.file("Open File?", path);
    open_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    ASSERT_EQ(s.seen().size(), asked ? 2u : 1u);
  }
  // The path that the chooser titled `title`, opened by `cb`, proposes; the chooser is then
  // cancelled.
  std::string proposed(Fl_Callback *cb, const char *title) {
    std::string value;
    vt::DialogScript s;
    s.step({[title] { return vt::shown_window(title); },
            [&value](Fl_Window *w) {
              Fl_File_Input *in = static_cast<Fl_File_Input *>(vt::find_child(
                  w, [](Fl_Widget *c) { return dynamic_cast<Fl_File_Input *>(c) != nullptr; }));
              if (in && in->value())
                value = in->value();
              vt::find_child(w, [](Fl_Widget *c) {
                return c->label() && std::string(c->label()) == "Cancel";
              })->do_callback();
            }});
    cb(nullptr, &ui());
    EXPECT_TRUE(s.done());
    return value;
  }
  const Fl_Menu_Item *item(const char *path) { return W::mb(ui())->find_item(path); }
  vt::TempDir dir;
};

TEST_F(Control, WindowsAsLaidOut) {
  // The control window keeps its width and is as high as the picture window, the whole work
  // area without a window manager's frames; its report panel takes the height beyond 540 px.
  EXPECT_EQ(ui().control_win->w(), 440);
  EXPECT_EQ(ui().control_win->y(), ui().view_win->y());
  EXPECT_EQ(ui().control_win->h(), ui().view_win->h());
  EXPECT_GT(ui().control_win->h(), 540); // a screen of 1280 × 1024
  EXPECT_EQ(ui().control_win->resizable(), W::o_report(ui()));
  EXPECT_EQ(W::o_report(ui())->y() + W::o_report(ui())->h(), ui().control_win->h() - 10);
  // The view fills its window above the status line and takes the window's resizing; the
  // picture (600 × 400) is fitted into it at most 1:1.
  EXPECT_EQ(ui().view_win->resizable(), ui().view);
  EXPECT_EQ(ui().view->parent(), ui().view_win);
  EXPECT_EQ(ui().view->w(), ui().view_win->w());
  EXPECT_EQ(ui().status_line->y(), ui().view->h());
  EXPECT_EQ(ui().status_line->y() + ui().status_line->h(), ui().view_win->h());
  EXPECT_DOUBLE_EQ(ui().view->zoom(),
                   std::min({1.0, ui().view->w() / 600.0, ui().view->h() / 400.0}));
  // Side by side inside the screen's work area, with room for the frames between them.
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh);
  EXPECT_GE(ui().view_win->x(), sx);
  EXPECT_LT(ui().view_win->x() + ui().view_win->w(), ui().control_win->x());
  EXPECT_LE(ui().control_win->x() + ui().control_win->w(), sx + sw);
  EXPECT_LE(ui().view_win->y() + ui().view_win->h(), sy + sh);
  EXPECT_STREQ(ui().control_win->label(), "vardel controls");

  struct Row {
    Fl_Widget *w;
    int x, y, width, height;
    const char *label;
  } rows[] = {
      {W::mb(ui()), 0, 0, 440, 30, nullptr},
      {W::s_center(ui()), 40, 60, 150, 150, nullptr},
      {W::s_focal_length(ui()), 235, 60, 130, 15, "Focal Length in 35mm"},
      {W::s_nick(ui()), 235, 90, 130, 15, "Nick (deg.)"},
      {W::s_tilt(ui()), 235, 120, 130, 15, "Tilt (deg.)"},
      {W::s_height_dist(ui()), 235, 150, 130, 15, "Visibility"},
      {W::s_track_width(ui()), 235, 180, 130, 15, "Track Width"},
      {W::b_viewpoint(ui()), 30, 305, 300, 80, nullptr},
      {W::i_view_lat(ui()), 40, 320, 100, 20, "Latitude"},
      {W::i_view_long(ui()), 200, 320, 100, 20, "Longitude"},
      {W::i_view_height(ui()), 40, 360, 80, 20, "Height"},
      {W::i_distortion_k0(ui()), 250, 200, 80, 20, "k0"},
      {W::i_distortion_k1(ui()), 250, 225, 80, 20, "k1"},
      {W::i_distortion_x0(ui()), 250, 250, 80, 20, "x0"},
      {W::o_report(ui()), 10, 400, 420, ui().control_win->h() - 410, nullptr},
      {W::i_center(ui()), 95, 232, 70, 20, "Direction"},
      {W::i_focal_length(ui()), 370, 57, 60, 20, ""},
      {W::i_nick(ui()), 370, 87, 60, 20, ""},
      {W::i_tilt(ui()), 370, 117, 60, 20, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.label ? row.label : "(no label)");
    EXPECT_EQ(row.w->window(), ui().control_win);
    EXPECT_EQ(row.w->x(), row.x);
    EXPECT_EQ(row.w->y(), row.y);
    EXPECT_EQ(row.w->w(), row.width);
    EXPECT_EQ(row.w->h(), row.height);
    if (row.label) {
      EXPECT_STREQ(row.w->label(), row.label);
    }
    if (row.w != W::mb(ui()) && row.w != W::b_viewpoint(ui())) {
      EXPECT_EQ(row.w->labelsize(), 10);
    }
  }
  // Sliders: horizontal, sunken frame, raised knob, label above; range and step.
  struct Range {
    Fl_Valuator *v;
    double min, max, step;
  } ranges[] = {{W::s_center(ui()), 0, 360, 0.01},          {W::s_focal_length(ui()), 1, 300, 0.01},
                {W::s_nick(ui()), -40, 20, 0.01},           {W::s_tilt(ui()), -10, 10, 0.01},
                {W::s_height_dist(ui()), 0.1, 0.01, 0.001}, {W::s_track_width(ui()), 1, 500, 1}};
  for (const Range &r : ranges) {
    SCOPED_TRACE(r.v->label() ? r.v->label() : "dial");
    EXPECT_DOUBLE_EQ(r.v->minimum(), r.min);
    EXPECT_DOUBLE_EQ(r.v->maximum(), r.max);
    EXPECT_DOUBLE_EQ(r.v->step(), r.step);
    if (r.v != W::s_center(ui())) {
      Fl_Value_Slider *s = static_cast<Fl_Value_Slider *>(r.v);
      EXPECT_EQ(s->type(), FL_HOR_SLIDER);
      EXPECT_EQ(s->box(), FL_THIN_DOWN_BOX);
      EXPECT_EQ(s->slider(), FL_UP_BOX);
      EXPECT_EQ(s->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_TOP);
    }
  }
  EXPECT_EQ(W::s_center(ui())->type(), FL_LINE_DIAL);
  EXPECT_EQ(W::s_center(ui())->angle1(), 180);
  EXPECT_EQ(W::s_center(ui())->angle2(), 540);
  EXPECT_FALSE(W::s_track_width(ui())->active() && W::s_track_width(ui())->value() != 200.0);
  EXPECT_EQ(W::b_viewpoint(ui())->box(), FL_DOWN_BOX);
  EXPECT_EQ(W::b_viewpoint(ui())->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_TOP);
  for (Fl_Value_Input *i : {W::i_view_lat(ui()), W::i_view_long(ui()), W::i_view_height(ui())}) {
    EXPECT_EQ(i->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_TOP);
    EXPECT_EQ(i->when(), FL_WHEN_ENTER_KEY);
  }
  for (Fl_Value_Input *i :
       {W::i_distortion_k0(ui()), W::i_distortion_k1(ui()), W::i_distortion_x0(ui())}) {
    EXPECT_EQ(i->align() & FL_ALIGN_POSITION_MASK, FL_ALIGN_LEFT);
    EXPECT_EQ(i->textsize(), 10);
    EXPECT_EQ(i->when(), FL_WHEN_ENTER_KEY);
  }
  // The compass labels and the calibration button.
  struct Box {
    const char *label;
    int x, y;
  } boxes[] = {{"North", 95, 40}, {"South", 95, 210}, {"East", 190, 125}, {"West", 0, 125}};
  for (const Box &b : boxes) {
    SCOPED_TRACE(b.label);
    Fl_Widget *w = vt::find_child(ui().control_win, [&](Fl_Widget *c) {
      return c->label() && std::string(c->label()) == b.label;
    });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x(), b.x);
    EXPECT_EQ(w->y(), b.y);
    EXPECT_EQ(w->w(), 40);
    EXPECT_EQ(w->h(), 20);
    EXPECT_EQ(w->box(), FL_NO_BOX);
  }
  Fl_Widget *comp = vt::find_child(ui().control_win, [](Fl_Widget *c) {
    return c->label() && std::string(c->label()) == "comp";
  });
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->x(), 280);
  EXPECT_EQ(comp->y(), 280);
  EXPECT_EQ(comp->w(), 100);
  EXPECT_EQ(comp->h(), 20);
  EXPECT_EQ(comp->color(), FL_RED);
  EXPECT_STREQ(comp->tooltip(), "compute view parameter from given mountains");
}

TEST_F(Control, MenuItems) {
  struct Row {
    const char *path;
    int shortcut;
    Fl_Callback *cb;
    int kind; // FL_MENU_RADIO, FL_MENU_TOGGLE or 0
    bool on;
  } rows[] = {
      {"&File/L&oad Image", FL_CTRL + 'o', open_cb, 0, false},
      {"&File/&Save Image", FL_CTRL + 's', save_cb, 0, false},
      {"&File/Save Image &As...", FL_CTRL + FL_SHIFT + 's', save_as_cb, 0, false},
      {"&File/Choose &Viewpoint", FL_CTRL + 'v', viewpoint_cb, 0, false},
      {"&File/Load &Track", FL_CTRL + 't', track_cb, 0, false},
      {"&File/Load T&errain", 0, terrain_cb, 0, false},
      {"&File/Load Data &File", 0, data_cb, 0, false},
      {"&File/Screen &Dump", FL_CTRL + 'd', dump_cb, 0, false},
      {"&File/&Quit", FL_CTRL + 'q', quit_cb, 0, false},
      {"&Edit/&Orient from Skyline", 0, orient_cb, 0, false},
      {"&Edit/&Accept Skyline Peaks", 0, accept_peaks_cb, 0, false},
      {"&Projection/Normal Projection", 0, proj_normal_cb, FL_MENU_RADIO, true},
      {"&Projection/Panoramic Projection", 0, proj_panoramic_cb, FL_MENU_RADIO, false},
      {"&Distortion/Load Profile", 0, load_distortion_cb, 0, false},
      {"&Distortion/Save Profile", 0, save_distortion_cb, 0, false},
      {"&Option/Show Hidden", 0, hidden_cb, FL_MENU_TOGGLE, false},
      {"&Option/Show S&kyline", 0, skyline_cb, FL_MENU_TOGGLE, false},
      {"&Option/Show &Photo Skyline", 0, photo_skyline_cb, FL_MENU_TOGGLE, false},
      {"&Option/Show &Ridges", 0, ridges_cb, FL_MENU_TOGGLE, false},
      {"&Option/&Ask Before Replacing", 0, ask_replace_cb, FL_MENU_TOGGLE, true},
      {"&Option/Label &Text Size...", 0, label_size_cb, 0, false},
      {"&Help/Readme", 0, readme_cb, 0, false},
      {"&Help/About", 0, about_cb, 0, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.path);
    const Fl_Menu_Item *i = item(row.path);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->shortcut(), row.shortcut);
    EXPECT_EQ(i->callback(), row.cb);
    EXPECT_EQ(i->user_data(), &ui()); // the callbacks reach the state through it
    EXPECT_EQ(i->flags & (FL_MENU_RADIO | FL_MENU_TOGGLE), row.kind);
    EXPECT_EQ(i->value() != 0, row.on);
  }
  // The items of the File menu in this order, and nothing else in it.
  const Fl_Menu_Item *file = item("&File");
  ASSERT_NE(file, nullptr);
  std::vector<std::string> labels;
  for (const Fl_Menu_Item *i = file + 1; i->label(); i = i->next())
    labels.push_back(i->label());
  std::vector<std::string> expected = {"L&oad Image",       "&Save Image",  "Save Image &As...",
                                       "Choose &Viewpoint", "Load &Track",  "Load T&errain",
                                       "Load Data &File",   "Screen &Dump", "&Quit"};
  EXPECT_EQ(labels, expected);
}

// The view's zoom keys work from both windows; a field of the control window takes its digits
// as text instead.
TEST_F(Control, ViewKeysInBothWindows) {
  open(picture("large.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0), 1600, 1000));
  ui().view->zoom_fit();
  const double fit = ui().view->zoom();
  ASSERT_LT(fit, 0.9);
  struct Row {
    const char *what;
    Fl_Window *win;
    Fl_Widget *focus;
    int key;
    double zoom; // after the key, from the fitted view
  } rows[] = {
      {"1 in the view", ui().view_win, ui().view, '1', 1.0},
      {"1 on a slider", ui().control_win, W::s_nick(ui()), '1', 1.0},
      {"1 on the dial", ui().control_win, W::s_center(ui()), '1', 1.0},
      {"+ on a slider", ui().control_win, W::s_nick(ui()), '+', fit * 1.25},
      {"1 into a field", ui().control_win, &W::i_nick(ui())->input, '1', fit},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ui().view->zoom_fit();
    Fl::focus(row.focus);
    vt::key(row.win, row.key, std::string(1, static_cast<char>(row.key)));
    EXPECT_NEAR(ui().view->zoom(), row.zoom, 1e-9);
    // Back with '0' and 'f' from the control window.
    for (int back : {'0', 'f'}) {
      ui().view->zoom_actual();
      Fl::focus(W::s_tilt(ui()));
      vt::key(ui().control_win, back, std::string(1, static_cast<char>(back)));
      EXPECT_NEAR(ui().view->zoom(), fit, 1e-9) << static_cast<char>(back);
    }
  }
  ui().set_values(); // the field's typed digit goes
}

// A message wider than the status line shows its first sentence, and whole on hover; one that
// fits shows whole and has no tooltip. A long message without a sentence's end stays whole.
TEST_F(Control, LongMessagesShowTheirFirstSentenceAndWholeOnHover) {
  const std::string first = "Oriented from the skyline: direction 62.00, nick -1.46 degrees.";
  std::string text = first;
  while (text.size() < 600)
    text += " The focal length is 35.0 mm and the confidence 0.93.";
  ui().status(false, text);
  EXPECT_EQ(ui().status_line->label(), first);
  ASSERT_NE(ui().status_line->tooltip(), nullptr);
  EXPECT_EQ(ui().status_line->tooltip(), text);
  EXPECT_EQ(ui().status_text(), text);
  const std::string run_on(600, 'x');
  ui().status(false, run_on);
  EXPECT_EQ(ui().status_line->label(), run_on);
  ui().status(false, "Saved. Nothing else.");
  EXPECT_EQ(ui().status_line->label(), std::string("Saved. Nothing else."));
  EXPECT_EQ(ui().status_line->tooltip(), nullptr);
}

TEST_F(Control, EscapeClosesNothing) {
  for (Fl_Window *w : {ui().control_win, ui().view_win}) {
    vt::key(w, FL_Escape);
    Fl::check();
    EXPECT_TRUE(w->shown());
  }
}

// A viewpoint below the ground stands on the terrain, and the status line says so: after the
// terrain is loaded, and after a picture is loaded onto it. The ground is a plain at 2000 m
// around 47° N 11° E; the records put the camera at 1500 m.
TEST_F(Control, HeightFromTheTerrainIsNotedInTheStatus) {
  const std::string model = dir.file("plain.tif");
  vt::write_geotiff(model, 240, 240, 10.9, 47.1, 1.0 / 1200.0,
                    [](double, double) { return 2000.0; });
  open(picture("below.jpg", record(11.0, 47.0, 1500, 90, 0, 0, 35, 0)));
  load_start_terrain(&ui(), model.c_str());
  EXPECT_EQ(ui().status_text(), "Loaded terrain " + model +
                                    ". Height of the viewpoint taken from the terrain: "
                                    "2002 m.");
  EXPECT_NEAR(ui().view->picture().panorama()->get_view_height(), 2002, 0.5);
  const std::string again = picture("again.jpg", record(11.0, 47.0, 1500, 90, 0, 0, 35, 0));
  open(again);
  EXPECT_EQ(ui().status_text(), "Loaded " + again +
                                    " (500 x 300 pixels). Height of the viewpoint taken "
                                    "from the terrain: 2002 m.");
  // A camera above the ground keeps its height, with no note.
  const std::string above = picture("above.jpg", record(11.0, 47.0, 2500, 90, 0, 0, 35, 0));
  open(above);
  EXPECT_EQ(ui().status_text(), "Loaded " + above + " (500 x 300 pixels).");
  EXPECT_NEAR(ui().view->picture().panorama()->get_view_height(), 2500, 1e-9);
}

// File/Load Terrain remembers the model in the preferences, where the next start takes it
// from: ten times in a row, each flushed to the file and read back as a new start would.
TEST_F(Control, LoadTerrainThroughTheMenuIsRemembered) {
  const std::string model = dir.file("plain.tif");
  vt::write_geotiff(model, 240, 240, 10.9, 47.1, 1.0 / 1200.0,
                    [](double, double) { return 2000.0; });
  open(picture("below.jpg", record(11.0, 47.0, 1500, 90, 0, 0, 35, 0)));
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    vt::DialogScript s;
    s.file("Terrain File?", model);
    terrain_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
    const std::string status = ui().status_text();
    EXPECT_EQ(status.rfind("Loaded terrain " + model + ".", 0), 0u) << status;
    // As the next start reads it.
    Fl_Preferences root(Fl_Preferences::USER, "vardel", "vardel");
    Fl_Preferences node(root, "terrain");
    char file[4096];
    EXPECT_TRUE(node.get("file", file, "", sizeof file));
    EXPECT_EQ(file, model);
  }
}

// A picture taken far from every hill of the data file: the status line says so and what to
// do. File/Load Data File adds a file for that region, which the preferences keep for the next
// start; loaded again or unreadable, nothing changes. At the next start (a second state as the
// start-up builds it) the remembered file joins the data file unless the command line named one.
TEST_F(Control, DataFileOfAnotherRegion) {
  const std::string far = dir.file("far.dat");
  vt::write_file(far, ",Far Alpha,,40.050000,-105.100000,4100\n"
                      ",Far Beta,,39.950000,-105.200000,3900\n"
                      ",Far Gamma,,40.100000,-105.300000,4000\n");
  const std::string home = world().dir.file("hills.dat");
  const std::string note = "No hills of " + home +
                           " within 300 km of the viewpoint: load a data file for this region "
                           "(File/Load Data File, or vardel-peaks).";
  const std::string there = picture("there.jpg", record(-105.0, 40.0, 2000, 300, 0, 0, 35, 0));
  open(there);
  std::string status = ui().status_text();
  EXPECT_NE(status.find(note), std::string::npos) << status;
  EXPECT_EQ(status.rfind("Loaded " + there, 0), 0u) << status;
  // Near its hills, no note.
  open(picture("here.jpg", record(11.0, 47.0, 1200, 80, 0, 0, 35, 0)));
  EXPECT_EQ(ui().status_text().find("No hills of"), std::string::npos);
  // A position typed into the fields, in the other region: the note alone, once.
  W::i_view_lat(ui())->value(40.0);
  view_lat_cb(W::i_view_lat(ui()), &ui());
  W::i_view_long(ui())->value(-105.0);
  view_long_cb(W::i_view_long(ui()), &ui());
  EXPECT_EQ(ui().status_text(), note);
  open(there);

  auto remembered = [] {
    Fl_Preferences root(Fl_Preferences::USER, "vardel", "vardel");
    Fl_Preferences node(root, "data");
    char file[4096];
    node.get("file", file, "", sizeof file);
    return std::string(file);
  };
  struct Row {
    const char *what;
    std::string file;
    std::string status;
    bool error;
  } rows[] = {
      {"for the region", far,
       "Loaded the data file " + far + " (3 hills within 300 km of the viewpoint).", false},
      {"again", far, "The data file " + far + " is loaded already.", false},
      {"unreadable", dir.file("missing.dat"),
       "Could not load the data file " + dir.file("missing.dat") + ".", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::DialogScript s;
    s.file("Data File?", row.file);
    vt::StderrCapture err;
    data_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_EQ(ui().status_text(), row.status);
    EXPECT_EQ(ui().status_line->labelcolor(), row.error ? FL_RED : FL_FOREGROUND_COLOR);
    EXPECT_EQ(ui().view->picture().panorama()->data_hills_within(300e3), 3);
    EXPECT_EQ(remembered(), far);
  }
  EXPECT_GT(ui().view->picture().visible_hills()->get_num(), 0);

  // The next start, on the picture of that region.
  // The state outlives the window with its view: the view leaves its session when destroyed.
  Interactive start;
  Fl_Window win(400, 300, "start");
  start.view = new VardelWidget(0, 0, 400, 278, start.session);
  start.status_line = new Fl_Box(0, 278, 400, 22);
  win.end();
  ASSERT_EQ(start.view->session().load_data(home.c_str()), 0);
  start.data_files.push_back(home);
  ASSERT_EQ(start.view->session().load_image(there.c_str()), 0);
  load_start_data(&start, true); // -d given: that file alone
  EXPECT_EQ(start.data_files.size(), 1u);
  EXPECT_EQ(start.status_text(), note);
  start.status(false, "Loaded " + there + ".");
  load_start_data(&start, false);
  EXPECT_EQ(start.data_files, (std::vector<std::string>{home, far}));
  EXPECT_EQ(start.view->picture().panorama()->data_hills_within(300e3), 3);
  EXPECT_EQ(start.status_text(), "Loaded " + there + "."); // no note
}

TEST_F(Control, LoadImageFillsEverything) {
  std::string path = picture("calibrated.jpg", record(11.2, 46.9, 1500, 123.45, 2.5, -1.25, 50, 1));
  // Through the shortcut, from the view window: the menu bar lives in the other window.
  vt::DialogScript s;
  s.file("Open File?", path);
  vt::key(ui().view_win, 'o', "\x0f", FL_CTRL);
  ASSERT_TRUE(s.done());
  EXPECT_STREQ(ui().image_path(), path.c_str());
  const std::string title = "calibrated.jpg \xe2\x80\x94 vardel";
  EXPECT_EQ(ui().view_win->label(), title);
  EXPECT_STREQ(ui().control_win->label(), "vardel controls");
  const int window_w = ui().view_win->w();
  EXPECT_EQ(ui().view->w(), window_w); // the window keeps its size, the picture is fitted
  EXPECT_EQ(ui().view->picture().width(), 500);
  EXPECT_EQ(ui().status_text(),
            "Loaded " + path + " (500 x 300 pixels)."); // a record's position has no name
  EXPECT_NEAR(W::s_center(ui())->value(), 123.45, 1e-9);
  EXPECT_NEAR(W::s_nick(ui())->value(), 2.5, 1e-9);
  EXPECT_NEAR(W::s_tilt(ui())->value(), -1.25, 1e-9);
  EXPECT_NEAR(W::s_focal_length(ui())->value(), 50.0, 1e-9);
  EXPECT_NEAR(W::i_view_lat(ui())->value(), 46.9, 1e-9);
  EXPECT_NEAR(W::i_view_long(ui())->value(), 11.2, 1e-9);
  EXPECT_NEAR(W::i_view_height(ui())->value(), 1500, 1e-9);
  EXPECT_EQ(item("&Projection/Panoramic Projection")->value() != 0, true);
  EXPECT_EQ(item("&Projection/Normal Projection")->value(), 0);

  // The chooser proposes the current picture.
  EXPECT_EQ(proposed(open_cb, "Open File?"), path);

  // Cancelled: nothing changes.
  vt::DialogScript cancel;
  cancel.file("Open File?", "");
  open_cb(nullptr, &ui());
  EXPECT_TRUE(cancel.done());
  EXPECT_STREQ(ui().image_path(), path.c_str());
  EXPECT_EQ(ui().view_win->label(), title);

  // A file that is no JPEG: reported; the shown picture, its values and the titles stay.
  std::string text = dir.file("notes.jpg");
  vt::write_file(text, "these are no pixels\n");
  const double focal = W::s_focal_length(ui())->value();
  vt::StderrCapture err;
  open(text);
  EXPECT_NE(err.text().find("Could not load image " + text + "\n"), std::string::npos);
  EXPECT_EQ(ui().view->picture().width(), 500);
  EXPECT_STREQ(ui().image_path(), path.c_str());
  EXPECT_EQ(ui().view_win->label(), title);
  EXPECT_EQ(W::s_focal_length(ui())->value(), focal);
  // The status line says why, in red.
  EXPECT_EQ(ui().status_text(),
            "Could not load " + text + ": not a JPEG picture. The picture shown stays.");
  EXPECT_EQ(ui().status_line->labelcolor(), FL_RED);
  // A PNG picture is named as such.
  std::string png = dir.file("shot.jpg");
  vt::write_file(png, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  open(png);
  EXPECT_EQ(ui().status_text(), "Could not load " + png +
                                    ": a PNG picture, not a JPEG picture. The picture "
                                    "shown stays.");
  EXPECT_STREQ(ui().image_path(), path.c_str());
  Fl::check();
  open(path);
  EXPECT_EQ(ui().view->picture().width(), 500);
}

TEST_F(Control, ParameterCallbacksForwardOnly) {
  open(picture("p.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0)));
  struct Row {
    const char *what;
    Fl_Valuator *widget;
    double value;
    std::function<double()> read;
  } rows[] = {
      {"centre", W::s_center(ui()), 95.5,
       [] { return ui().view->picture().panorama()->get_direction(); }},
      {"focal length", W::s_focal_length(ui()), 70,
       [] { return ui().view->picture().get_focal_length_35mm(); }},
      {"nick", W::s_nick(ui()), -3.25,
       [] { return ui().view->picture().panorama()->get_nick_angle(); }},
      {"tilt", W::s_tilt(ui()), 1.5,
       [] { return ui().view->picture().panorama()->get_tilt_angle(); }},
      {"visibility", W::s_height_dist(ui()), 0.02,
       [] { return ui().view->picture().panorama()->get_height_dist_ratio(); }},
      {"latitude", W::i_view_lat(ui()), 46.95,
       [] { return ui().view->picture().panorama()->get_view_lat(); }},
      {"longitude", W::i_view_long(ui()), 11.05,
       [] { return ui().view->picture().panorama()->get_view_long(); }},
      {"height", W::i_view_height(ui()), 2222,
       [] { return ui().view->picture().panorama()->get_view_height(); }},
      {"track width", W::s_track_width(ui()), 321, [] { return ui().view->get_track_width(); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    double before_center = W::s_center(ui())->value();
    row.widget->value(row.value);
    row.widget->do_callback();
    EXPECT_NEAR(row.read(), row.value, 1e-9);
    if (row.widget != W::s_center(ui()) && row.widget != W::s_height_dist(ui()) &&
        row.widget != W::s_track_width(ui()) && row.widget != W::i_view_lat(ui()) &&
        row.widget != W::i_view_long(ui()) && row.widget != W::i_view_height(ui())) {
      EXPECT_EQ(W::s_center(ui())->value(), before_center); // the direction stays
    }
  }
  // The track width slider shows 200 until a track has loaded (its own test).
  W::s_track_width(ui())->value(200.0);
  W::i_distortion_k0(ui())->value(0.01);
  W::i_distortion_k1(ui())->value(-0.02);
  W::i_distortion_x0(ui())->value(3);
  W::i_distortion_k1(ui())->do_callback();
  double k0, k1, x0;
  ui().view->picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  EXPECT_DOUBLE_EQ(k0, 0.01);
  EXPECT_DOUBLE_EQ(k1, -0.02);
  EXPECT_DOUBLE_EQ(x0, 3);

  // The projection items switch the model at once; set_values marks the one in use.
  W::mb(ui())->picked(item("&Projection/Panoramic Projection"));
  EXPECT_EQ(ui().view->picture().panorama()->get_projection(), Camera::PROJECTION_CYLINDRICAL);
  ui().view->session().set_projection(Camera::PROJECTION_RECTILINEAR);
  ui().set_values();
  EXPECT_NE(item("&Projection/Normal Projection")->value(), 0);
  EXPECT_EQ(item("&Projection/Panoramic Projection")->value(), 0);
  // Show Hidden follows its tick.
  W::mb(ui())->picked(item("&Option/Show Hidden"));
  EXPECT_TRUE(ui().view->show_hidden);
  W::mb(ui())->picked(item("&Option/Show Hidden"));
  EXPECT_FALSE(ui().view->show_hidden);
}

TEST_F(Control, ChooseViewpointAndCompute) {
  open(picture("nopos.jpg", record(NAN, NAN, NAN, 80, 0, 0, 28, 0)));
  EXPECT_TRUE(std::isnan(ui().view->picture().panorama()->get_view_lat()));
  // Cancelled: still no position.
  {
    vt::DialogScript s;
    s.step({[] { return vt::shown_window("Choose Viewpoint"); },
            [](Fl_Window *c) { vt::key(c, FL_Escape); }});
    vt::key(ui().control_win, 'v', "\x16", FL_CTRL);
    EXPECT_TRUE(s.done());
  }
  EXPECT_TRUE(std::isnan(ui().view->picture().panorama()->get_view_lat()));
  {
    vt::DialogScript s;
    s.step({[] { return vt::shown_window("Choose Viewpoint"); },
            [](Fl_Window *c) {
              vt::focus_first_input(c);
              vt::type(c, "viewp");
              vt::key(c, FL_Enter);
            }});
    vt::key(ui().control_win, 'v', "\x16", FL_CTRL);
    EXPECT_TRUE(s.done());
  }
  EXPECT_STREQ(ui().view->picture().panorama()->get_viewpoint(), "Viewpoint");
  EXPECT_STREQ(W::b_viewpoint(ui())->label(), "Viewpoint");
  EXPECT_NEAR(W::i_view_lat(ui())->value(), 47.0, 1e-9);
  EXPECT_NEAR(W::i_view_height(ui())->value(), 1200, 1e-9);

  // comp refreshes the window whatever the calibration's result: with no known hill it fails,
  // and the report panel says so in red, the fit's report word for word.
  W::s_nick(ui())->value(7.0);
  testing::internal::CaptureStderr();
  comp_cb(nullptr, &ui());
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(W::s_nick(ui())->value(), ui().view->picture().panorama()->get_nick_angle(), 1e-9);
  char *shown = W::report_text(ui())->text();
  const std::string report = ui().view->picture().panorama()->get_calibration_report().text();
  EXPECT_EQ(std::string(shown), report);
  EXPECT_EQ(std::string(shown).rfind("Calibration failed", 0), 0u) << shown;
  free(shown);
  EXPECT_EQ(W::o_report(ui())->textcolor(), FL_RED);
}

// File/Save Image writes the picture it was loaded from. The first save of a picture asks
// before its original is replaced: Cancel writes nothing, Return replaces; later saves of the
// same picture ask nothing, and the next picture is asked for again. "Always Replace" stops the
// question for good (in the preferences).
TEST_F(Control, SaveInPlaceAsksOncePerPicture) {
  const std::string path = picture("inplace.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  open(path);
  const std::string original = vt::read_file(path);
  // A step that answers the replacement question with Return, as the user would.
  auto press_return = [] {
    return vt::DialogScript::Step{
        [] {
          for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w->shown() && vt::labels_of(w).find("Always Replace") != std::string::npos)
              return w;
          return static_cast<Fl_Window *>(nullptr);
        },
        [](Fl_Window *w) { vt::key(w, FL_Enter, "\r"); }};
  };
  ImageMetaData md;
  ui().view->session().set_direction(33.0);
  ui().record();
  {
    vt::DialogScript s;
    s.button("Cancel");
    save_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    ASSERT_EQ(s.seen().size(), 1u) << said(s);
    EXPECT_NE(s.seen()[0].find("Replace the original picture " + path), std::string::npos)
        << s.seen()[0];
  }
  EXPECT_EQ(vt::read_file(path), original);
  EXPECT_TRUE(ui().session.history().modified());
  {
    vt::DialogScript s;
    s.step(press_return());
    save_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_EQ(s.seen().size(), 1u) << said(s);
  }
  ASSERT_EQ(md.load_image(path.c_str()), 0);
  EXPECT_NEAR(md.direction(), 33.0, 1e-6);
  EXPECT_FALSE(ui().session.history().modified());
  EXPECT_EQ(std::string(ui().view_win->label()).find('*'), std::string::npos);
  EXPECT_EQ(ui().status_text(), "Saved " + path + ".");
  // Asked once: the next save of this picture writes at once, through the shortcut too.
  ui().view->session().set_direction(44.0);
  ui().record();
  {
    vt::DialogScript s;
    vt::key(ui().view_win, 's', "\x13", FL_CTRL);
    Fl::check();
    EXPECT_TRUE(s.seen().empty()) << said(s);
  }
  ASSERT_EQ(md.load_image(path.c_str()), 0);
  EXPECT_NEAR(md.direction(), 44.0, 1e-6);
  EXPECT_FALSE(ui().session.history().modified());

  // Another picture is asked for again; "Always Replace" saves it and asks no more.
  const std::string next = picture("inplace2.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  open(next);
  ui().view->session().set_direction(55.0);
  {
    vt::DialogScript s;
    s.button("Always Replace");
    save_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_EQ(s.seen().size(), 1u) << said(s);
  }
  ASSERT_EQ(md.load_image(next.c_str()), 0);
  EXPECT_NEAR(md.direction(), 55.0, 1e-6);
  open(path);
  ui().view->session().set_direction(66.0);
  {
    vt::DialogScript s;
    save_cb(nullptr, &ui());
    Fl::check();
    EXPECT_TRUE(s.seen().empty()) << said(s);
  }
  ASSERT_EQ(md.load_image(path.c_str()), 0);
  EXPECT_NEAR(md.direction(), 66.0, 1e-6);
  // Off in the menu and as the next start reads it; then back on, as the user turns it on.
  const Fl_Menu_Item *ask = item("&Option/&Ask Before Replacing");
  ASSERT_NE(ask, nullptr);
  EXPECT_FALSE(ask->value());
  auto stored = [] {
    Fl_Preferences prefs(Fl_Preferences::USER, "vardel", "vardel/Interactive");
    int value = -1;
    prefs.get("ask_before_replacing", value, -1);
    return value;
  };
  EXPECT_EQ(stored(), 0);
  const_cast<Fl_Menu_Item *>(ask)->set();
  ask_replace_cb(nullptr, &ui());
  EXPECT_EQ(stored(), 1);
}

TEST_F(Control, SaveImageAsAndItsFailures) {
  std::string path = picture("save.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  open(path);
  ui().view->session().set_direction(101.5);
  std::string target = dir.file("saved.jpg");
  {
    // Through the shortcut, from the view window.
    vt::DialogScript s;
    s.file("Save Image As?", target);
    vt::key(ui().view_win, 's', "\x13", FL_CTRL | FL_SHIFT);
    EXPECT_TRUE(s.done());
    EXPECT_EQ(s.seen().size(), 1u);
  }
  ImageMetaData md;
  ASSERT_EQ(md.load_image(target.c_str()), 0);
  EXPECT_NEAR(md.direction(), 101.5, 1e-6);

  // An existing target: "Cancel" writes nothing, "Overwrite" writes.
  std::string before = vt::read_file(target);
  ui().view->session().set_direction(55.0);
  {
    vt::DialogScript s;
    s.file("Save Image As?", target).button("Cancel");
    save_as_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_NE(s.seen()[1].find(target + " exists."), std::string::npos) << s.seen()[1];
  }
  EXPECT_EQ(vt::read_file(target), before);
  {
    vt::DialogScript s;
    s.file("Save Image As?", target).button("Overwrite");
    save_as_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
  }
  ASSERT_EQ(md.load_image(target.c_str()), 0);
  EXPECT_NEAR(md.direction(), 55.0, 1e-6);

  // The chooser proposes the picture itself; cancelled, nothing.
  EXPECT_EQ(proposed(save_as_cb, "Save Image As?"), path);
  {
    vt::DialogScript s;
    s.file("Save Image As?", "");
    save_as_cb(nullptr, &ui());
    EXPECT_TRUE(s.done());
    EXPECT_EQ(s.seen().size(), 1u) << said(s);
  }
}

// A picture opened by a relative path (as `make run` does) and saved onto itself through the
// chooser, which gives the absolute path: the unsaved mark goes, and quitting asks nothing.
TEST_F(Control, SavedOntoItselfByAnotherSpellingIsNotModified) {
  const std::string path = picture("relative.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(ui().view->session().load_image("relative.jpg"), 0);
  ui().session.history().reset(PictureState::of(ui().view->picture()));
  ui().view->session().set_direction(101.5);
  ui().session.history().record(PictureState::of(ui().view->picture()));
  ASSERT_TRUE(ui().session.history().modified());
  {
    vt::DialogScript s;
    s.file("Save Image As?", path).button("Overwrite");
    save_as_cb(nullptr, &ui());
    EXPECT_TRUE(s.done()) << said(s);
  }
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_FALSE(ui().session.history().modified());
  EXPECT_EQ(std::string(ui().view_win->label()).find('*'), std::string::npos)
      << ui().view_win->label();
}

TEST_F(Control, SaveIntoAReadOnlyFolderKeepsThePicture) {
  // The picture in a folder the program may read but not write; as root the callback runs
  // with the effective user "nobody", for whom the permission bits count.
  vt::TempDir ro;
  ASSERT_EQ(chmod(ro.path().c_str(), 0755), 0);
  std::string path = ro.file("ro.jpg");
  vt::write_jpeg(path, 300, 200, [](int, int) { return 0x336699u; });
  vt::set_comment(path, record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chmod(ro.path().c_str(), 0555), 0);
  open(path);
  ui().view->session().set_direction(12.0);
  ui().record();
  const auto snapshot = vt::snapshot(ro.path());
  const bool root = geteuid() == 0;

  // Save in place (its question answered "Replace"), Save As onto the picture itself, Save As
  // a new file beside it.
  struct Row {
    const char *what;
    Fl_Callback *cb;
    std::string target;
    size_t dialogs;
  } rows[] = {{"in place", save_cb, path, 2},
              {"as the picture itself", save_as_cb, path, 3},
              {"as a new file there", save_as_cb, ro.file("new.jpg"), 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::DialogScript s;
    if (row.cb == save_cb)
      s.button("Replace");
    else
      s.file("Save Image As?", row.target);
    if (row.cb == save_as_cb && row.target == path)
      s.button("Overwrite");
    s.button("Close");
    if (root) {
      ASSERT_EQ(seteuid(65534), 0);
    }
    vt::StderrCapture err;
    row.cb(nullptr, &ui());
    std::string reported = err.text();
    if (root) {
      ASSERT_EQ(seteuid(0), 0);
    }
    ASSERT_TRUE(s.done());
    ASSERT_EQ(s.seen().size(), row.dialogs) << said(s);
    EXPECT_NE(s.seen().back().find("ERROR: Saving image " + row.target + " failed."),
              std::string::npos)
        << s.seen().back();
    EXPECT_NE(reported, ""); // the cause, from the picture's metadata writer
    EXPECT_EQ(vt::snapshot(ro.path()), snapshot);
    EXPECT_TRUE(ui().session.history().modified());
  }
  // The calibration in memory is intact.
  EXPECT_NEAR(ui().view->picture().panorama()->get_direction(), 12.0, 1e-9);
  ASSERT_EQ(chmod(ro.path().c_str(), 0755), 0);
}

TEST_F(Control, ScreenDumpAndItsFailures) {
  open(picture("dumped.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0), 320, 200));
  ui().view->session().set_direction(77.0);
  const std::string target = dir.file("dump.jpg");
  {
    vt::DialogScript s;
    s.button("Window as Shown").file("Save Screen Dump As?", target);
    vt::key(ui().control_win, 'd', "\x04", FL_CTRL);
    ASSERT_TRUE(s.done());
    EXPECT_EQ(s.seen().size(), 2u) << said(s);
  }
  vt::Pixels p = vt::decode_jpeg(target);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 200);

  // Cancelled: nothing written.
  auto before = vt::snapshot(dir.path());
  {
    vt::DialogScript s;
    s.button("Window as Shown").file("Save Screen Dump As?", "");
    dump_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
  }
  EXPECT_EQ(vt::snapshot(dir.path()), before);

  // A full disk: files may grow to 2000 bytes only. The message, the old dump kept, the
  // program running with the calibration in memory.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  {
    vt::DialogScript s;
    s.button("Window as Shown")
        .file("Save Screen Dump As?", target)
        .button("Overwrite")
        .button("Close");
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    vt::StderrCapture err;
    dump_cb(nullptr, &ui());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_NE(s.seen().back().find("ERROR: Saving image " + target + " failed."), std::string::npos)
        << said(s);
  }
  EXPECT_EQ(vt::snapshot(dir.path()), before);
  EXPECT_NEAR(ui().view->picture().panorama()->get_direction(), 77.0, 1e-9);

  // A folder that may not be written (as root: with the effective user "nobody").
  vt::TempDir ro;
  ASSERT_EQ(chmod(ro.path().c_str(), 0555), 0);
  const std::string denied = ro.file("dump.jpg");
  {
    vt::DialogScript s;
    s.button("Window as Shown").file("Save Screen Dump As?", denied).button("Close");
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(seteuid(65534), 0);
    }
    vt::StderrCapture err;
    dump_cb(nullptr, &ui());
    if (root) {
      ASSERT_EQ(seteuid(0), 0);
    }
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_NE(s.seen().back().find("ERROR: Saving image " + denied + " failed."), std::string::npos)
        << said(s);
    EXPECT_NE(err.text().find("can't open " + denied), std::string::npos);
  }
  EXPECT_EQ(vt::snapshot(ro.path()).size(), 0u);
  ASSERT_EQ(chmod(ro.path().c_str(), 0755), 0);
  EXPECT_NEAR(ui().view->picture().panorama()->get_direction(), 77.0, 1e-9);
}

// Screen Dump's default, the labelled picture, is the one -o writes (the same core code with the
// text library, at the view's text size; a name without extension gets ".jpg"). Without the
// text library the dialog says why and offers the window as shown.
TEST_F(Control, ScreenDumpLabelledPictureOrWhyNot) {
  open(picture("labelled.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0), 320, 200));
  static LabelText *text = nullptr;
  std::string why;
  text = create_label_text(&why);
  ASSERT_NE(text, nullptr) << why;
  ui().label_text = [](std::string *) { return text; };
  const std::string target = dir.file("labelled-dump");
  {
    vt::DialogScript s;
    s.button("Labelled Picture").file("Save Labelled Picture As?", target);
    dump_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
  }
  const std::string reference = dir.file("reference.jpg");
  ASSERT_EQ(write_labelled_picture(ui().session.picture(), reference.c_str(), text, LabelOptions()),
            0);
  EXPECT_EQ(vt::read_file(target + ".jpg"), vt::read_file(reference));

  ui().label_text = [](std::string *error) -> LabelText * {
    *error = "no font for labels (install fonts-dejavu-core)";
    return nullptr;
  };
  {
    vt::DialogScript s;
    s.button("Window as Shown").file("Save Screen Dump As?", dir.file("window.jpg"));
    vt::StderrCapture err;
    dump_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_NE(s.seen()[0].find("no font for labels"), std::string::npos) << said(s);
  }
  EXPECT_EQ(vt::decode_jpeg(dir.file("window.jpg")).width, 320);
  ui().label_text = nullptr;
  delete text;
}

// Option/Label Text Size...: automatic (smaller side / 65) until a size is given, remembered in
// the preferences; a bad answer changes nothing, 0 is automatic again.
TEST_F(Control, LabelTextSizeAskedAndRemembered) {
  open(picture("sized.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0), 1300, 975));
  EXPECT_EQ(ui().view->label_text_size(), 15); // 975 / 65
  auto stored = [] {
    Fl_Preferences prefs(Fl_Preferences::USER, "vardel", "vardel/Interactive");
    double value = -1;
    prefs.get("label_text_size", value, -1.0);
    return value;
  };
  struct Row {
    std::string answer;
    int shown;     // px
    double stored; // px, -1 for nothing stored yet
  } rows[] = {{"24", 24, 24}, {"big", 24, 24}, {"-3", 24, 24}, {"0", 15, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.answer);
    vt::DialogScript s;
    s.button("OK", &row.answer);
    vt::StderrCapture err;
    label_size_cb(nullptr, &ui());
    ASSERT_TRUE(s.done()) << said(s);
    EXPECT_EQ(ui().view->label_text_size(), row.shown);
    EXPECT_EQ(stored(), row.stored);
  }
}

TEST_F(Control, TrackWidthSliderWakesWithTheFirstTrack) {
  ASSERT_FALSE(W::s_track_width(ui())->active());
  {
    vt::DialogScript s;
    s.file("Track File?", dir.file("missing.dat"));
    vt::StderrCapture err;
    track_cb(nullptr, &ui());
    EXPECT_TRUE(s.done());
  }
  EXPECT_FALSE(W::s_track_width(ui())->active());
  {
    vt::DialogScript s;
    s.file("Track File?", "");
    track_cb(nullptr, &ui());
  }
  EXPECT_FALSE(W::s_track_width(ui())->active());
  // Files that are no track are refused, and the status line says why: a missing one, an
  // elevation model (binary) and a text without a point.
  const std::string model = dir.file("model.tif");
  vt::write_geotiff(model, 40, 40, 10.9, 47.1, 1.0 / 1200.0, [](double, double) { return 900.0; });
  vt::write_file(dir.file("notes.txt"), "a walk on a sunny day\nno points here\n");
  struct Refused {
    std::string file, why;
  } refused[] = {
      {dir.file("missing.dat"), "it cannot be read"},
      {model, "it is no text file: a track is a GPX file or a list of points"},
      {dir.file("notes.txt"), "it holds no point: a track is a GPX file or a list of points"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.file);
    vt::DialogScript s;
    s.file("Track File?", r.file);
    vt::StderrCapture err;
    track_cb(nullptr, &ui());
    EXPECT_TRUE(s.done());
    EXPECT_EQ(ui().status_text(), "Could not load the track " + r.file + ": " + r.why + ".");
    EXPECT_EQ(ui().status_line->labelcolor(), FL_RED);
    EXPECT_EQ(ui().view->picture().track(), nullptr);
    EXPECT_FALSE(W::s_track_width(ui())->active());
  }
  vt::write_file(dir.file("track.dat"), "47.0,11.0,1200\n47.01,11.02,1300\n47.02,11.04,1400\n");
  {
    vt::DialogScript s;
    s.file("Track File?", dir.file("track.dat"));
    track_cb(nullptr, &ui());
    EXPECT_TRUE(s.done());
  }
  EXPECT_TRUE(W::s_track_width(ui())->active());
  EXPECT_EQ(W::s_track_width(ui())->value(), 200.0);
  // A later track that fails leaves it active.
  {
    vt::DialogScript s;
    s.file("Track File?", dir.file("missing.dat"));
    vt::StderrCapture err;
    track_cb(nullptr, &ui());
  }
  EXPECT_TRUE(W::s_track_width(ui())->active());
}

TEST_F(Control, DistortionProfiles) {
  open(picture("d.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0)));
  ui().view->session().set_distortion_params(0.011, -0.022, 1.5);
  // The store in HOME outlives the test program: a name of this run's own.
  const std::string name =
      "Lens/with slash 18.00_mm " + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
  std::vector<std::string> saw;
  {
    vt::DialogScript s;
    s.button("OK", &name);
    save_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_NE(s.seen()[0].find("Save Distortion Profile (k0=0.011000, k1=-0.022000, x0=1.500000)"),
              std::string::npos)
        << s.seen()[0];
  }
  EXPECT_DOUBLE_EQ(W::i_distortion_k0(ui())->value(), 0.011);

  // Saving again under that name asks; "Cancel" keeps the stored values.
  ui().view->session().set_distortion_params(0.5, 0.5, 0.5);
  {
    vt::DialogScript s;
    s.button("OK", &name).button("Cancel");
    save_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_NE(s.seen()[1].find("A profile with this name exists."), std::string::npos);
  }
  EXPECT_DOUBLE_EQ(W::i_distortion_k0(ui())->value(), 0.5); // refreshed all the same
  {
    vt::DialogScript s;
    s.button("OK", &name);
    load_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_NE(s.seen()[0].find("Load Distortion Profile"), std::string::npos);
  }
  double k0, k1, x0;
  ui().view->picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  EXPECT_DOUBLE_EQ(k0, 0.011);
  EXPECT_DOUBLE_EQ(k1, -0.022);
  EXPECT_DOUBLE_EQ(x0, 1.5);
  EXPECT_DOUBLE_EQ(W::i_distortion_x0(ui())->value(), 1.5);

  // "Overwrite" replaces the profile.
  ui().view->session().set_distortion_params(0.25, 0.0, 0.0);
  {
    vt::DialogScript s;
    s.button("OK", &name).button("Overwrite");
    save_distortion_cb(nullptr, &ui());
  }
  ui().view->session().set_distortion_params(0, 0, 0);
  EXPECT_EQ(ui().view->picture().load_distortion_params(name.c_str()), 0);
  ui().view->picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  EXPECT_DOUBLE_EQ(k0, 0.25);

  // An unknown profile: the alert, and the parameters stay.
  const std::string unknown = "No such lens";
  {
    vt::DialogScript s;
    s.button("OK", &unknown).button("Close");
    load_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    EXPECT_NE(s.seen()[1].find("Could not load profile No such lens."), std::string::npos)
        << s.seen()[1];
  }
  ui().view->picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  EXPECT_DOUBLE_EQ(k0, 0.25);
  // Cancelled dialogs do nothing.
  W::i_distortion_k0(ui())->value(9);
  {
    vt::DialogScript s;
    s.button("Cancel");
    save_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
  }
  {
    vt::DialogScript s;
    s.button("Cancel");
    load_distortion_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
  }
  EXPECT_DOUBLE_EQ(W::i_distortion_k0(ui())->value(), 9);
}

TEST_F(Control, AboutAndReadme) {
  {
    vt::DialogScript s;
    s.button("Close");
    about_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    // The version as project() in the top CMakeLists.txt gives it.
    const std::string head =
        std::string("vardel -- Photogrammetry for Mountain Images.\nVersion ") +
        VARDEL_PROJECT_VERSION + "\n\n";
    EXPECT_NE(s.seen()[0].find(head), std::string::npos) << s.seen()[0];
  }
  // Every call opens a further window with the README as a page: wrapped, with an anchor
  // before every heading, and every link inside the page leads to one of them.
  readme_cb(nullptr, &ui());
  readme_cb(nullptr, &ui());
  std::vector<Fl_Window *> readmes;
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && std::string(w->label()) == "README")
      readmes.push_back(w);
  ASSERT_EQ(readmes.size(), 2u);
  for (Fl_Window *w : readmes) {
    EXPECT_EQ(w->w(), 800);
    EXPECT_EQ(w->h(), 600);
    Fl_Help_View *page = static_cast<Fl_Help_View *>(
        vt::find_child(w, [](Fl_Widget *c) { return dynamic_cast<Fl_Help_View *>(c) != nullptr; }));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->value(), nullptr);
    const std::string html = page->value();
    EXPECT_NE(html.find("<a name=\"vardel\"></a>\n<h1>vardel</h1>"), std::string::npos);
    EXPECT_EQ(html.find("# vardel"), std::string::npos); // no Markdown left
    EXPECT_STREQ(page->title(), "vardel README");
    // Wrapped: the page is no wider than the window (no horizontal scroll bar), and the
    // tables, which CommonMark lacks, are tables.
    Fl_Widget *across = vt::find_child(page, [](Fl_Widget *c) {
      return dynamic_cast<Fl_Scrollbar *>(c) &&
             static_cast<Fl_Scrollbar *>(c)->type() == FL_HORIZONTAL;
    });
    ASSERT_NE(across, nullptr);
    EXPECT_FALSE(across->visible());
    EXPECT_NE(html.find("<th>item</th><th>shortcut</th>"), std::string::npos);
    EXPECT_EQ(html.find("\n| "), std::string::npos);
    std::vector<std::string> targets;
    for (size_t at = html.find("href=\"#"); at != std::string::npos;
         at = html.find("href=\"#", at + 1)) {
      const size_t start = at + 7, end = html.find('"', start);
      targets.push_back(html.substr(start, end - start));
    }
    EXPECT_GE(targets.size(), 5u); // the table of contents
    int shown_at = 0;
    for (const std::string &t : targets) {
      SCOPED_TRACE(t);
      EXPECT_NE(html.find("<a name=\"" + t + "\"></a>"), std::string::npos);
      // Following the link scrolls the page to the section, further down with each.
      page->topline(t.c_str());
      EXPECT_GE(page->topline(), shown_at);
      shown_at = page->topline();
    }
    EXPECT_GT(shown_at, 0);
    w->hide();
  }
}

} // namespace

// Undo and Redo say what they took back or did again, and the report panel shows the report
// that belonged to the state: after undoing a comp the report before it, after redoing it the
// comp's own.
TEST_F(Control, UndoSaysWhatItUndidAndTheReportFollows) {
  open(picture("undo.jpg", record(11.0, 47.0, 1200, 80, 0, 0, 28, 0)));
  W::report_text(ui())->text("");
  ui().record();
  // Three hills of the data file, made known with the middle button and dragged 3 px right.
  VardelWidget *v = ui().view;
  std::vector<std::string> names;
  for (const char *name : {"Alpha Spitze", "Beta Kogel", "Vorderberg"}) {
    SCOPED_TRACE(name);
    Hills *visible = v->picture().visible_hills();
    Hill *m = nullptr;
    for (int i = 0; i < visible->get_num(); i++)
      if (std::string(visible->get(i)->name) == name)
        m = visible->get(i);
    ASSERT_NE(m, nullptr);
    int c, r;
    ASSERT_TRUE(v->to_screen(m->x, m->y, &c, &r));
    vt::mouse(ui().view_win, FL_PUSH, c, r, 2);
    vt::mouse(ui().view_win, FL_RELEASE, c, r, 2);
    ASSERT_TRUE(v->picture().is_known(m));
    vt::mouse(ui().view_win, FL_PUSH, c, r, 1);
    vt::mouse(ui().view_win, FL_DRAG, c + 3, r, 1);
    vt::mouse(ui().view_win, FL_RELEASE, c + 3, r, 1);
  }
  testing::internal::CaptureStderr();
  comp_cb(nullptr, &ui());
  testing::internal::GetCapturedStderr();
  char *text = W::report_text(ui())->text();
  const std::string report = text;
  free(text);
  ASSERT_EQ(report.rfind("Fitted: direction", 0), 0u) << report;
  auto panel = [] {
    char *t = W::report_text(ui())->text();
    std::string s = t;
    free(t);
    return s;
  };

  struct Step {
    void (*cb)(Fl_Widget *, void *);
    std::string status, report;
  } steps[] = {
      {undo_cb, "Undone: direction, nick, tilt, focal length.", ""},
      {redo_cb, "Redone: direction, nick, tilt, focal length.", report},
      {undo_cb, "Undone: direction, nick, tilt, focal length.", ""},
      {undo_cb, "Undone: Vorderberg moved.", ""},
      {undo_cb, "Undone: Vorderberg made known.", ""},
      {redo_cb, "Redone: Vorderberg made known.", ""},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.status);
    s.cb(nullptr, &ui());
    EXPECT_EQ(ui().status_text(), s.status);
    EXPECT_EQ(panel(), s.report);
  }
  // Back at the comp through Redo, and away from it through the shortcut of Undo.
  redo_cb(nullptr, &ui());
  redo_cb(nullptr, &ui());
  EXPECT_EQ(panel(), report);
  EXPECT_FALSE(ui().session.history().can_redo());
  vt::key(ui().view_win, 'z', "\x1a", FL_CTRL);
  EXPECT_EQ(panel(), "");
  EXPECT_EQ(ui().status_text(), std::string("Undone: direction, nick, tilt, focal length."));
}

TEST_F(Control, UnsavedChangesAreAskedForAndUndoRedoRoundTrips) {
  std::string path = picture("work.jpg", record(11.0, 47.0, 1200, 90, 0, 0, 35, 0));
  open(path);
  EXPECT_FALSE(ui().session.history().modified());
  const std::string title = "work.jpg \xe2\x80\x94 vardel";
  EXPECT_EQ(ui().view_win->label(), title);

  // Two edits through the controls: the direction field, then the nick slider.
  W::i_center(ui())->value(101.5);
  angle_cb(W::i_center(ui()), &ui());
  EXPECT_DOUBLE_EQ(W::s_center(ui())->value(), 101.5); // the dial follows the field
  W::s_nick(ui())->value(-2.0);
  nick_cb(W::s_nick(ui()), &ui());
  EXPECT_TRUE(ui().session.history().modified());
  EXPECT_EQ(std::string(ui().view_win->label()), "work.jpg * \xe2\x80\x94 vardel");

  // Quit, closing a window and Load Image ask first; Cancel keeps everything.
  for (Fl_Callback *cb : {quit_cb, open_cb}) {
    vt::DialogScript s;
    s.button("Cancel");
    cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
    ASSERT_EQ(s.seen().size(), 1u);
    EXPECT_NE(s.seen()[0].find("Save changes to " + path + "?"), std::string::npos) << s.seen()[0];
    EXPECT_NE(s.seen()[0].find("Discard"), std::string::npos);
    EXPECT_STREQ(ui().image_path(), path.c_str());
    EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_direction(), 101.5);
    EXPECT_TRUE(ui().session.history().modified());
  }

  // Undo twice returns to the loaded values, redo once brings the direction back.
  undo_cb(nullptr, &ui());
  EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_nick_angle(), 0.0);
  EXPECT_DOUBLE_EQ(W::s_nick(ui())->value(), 0.0);
  undo_cb(nullptr, &ui());
  EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_direction(), 90.0);
  EXPECT_FALSE(ui().session.history().modified());
  EXPECT_EQ(ui().view_win->label(), title);
  redo_cb(nullptr, &ui());
  EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_direction(), 101.5);
  // Ctrl+Shift+Z through the menu's shortcut is redo, Ctrl+Z undo.
  vt::key(ui().view_win, 'z', "\x1a", FL_CTRL);
  EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_direction(), 90.0);
  vt::key(ui().view_win, 'z', "\x1a", FL_CTRL | FL_SHIFT);
  EXPECT_DOUBLE_EQ(ui().view->picture().panorama()->get_direction(), 101.5);

  // Save in the question writes the picture itself, then the chooser opens.
  {
    vt::DialogScript s;
    s.button("Save").file("Open File?", "");
    open_cb(nullptr, &ui());
    ASSERT_TRUE(s.done());
  }
  ImageMetaData md;
  ASSERT_EQ(md.load_image(path.c_str()), 0);
  EXPECT_NEAR(md.direction(), 101.5, 1e-6);
  EXPECT_FALSE(ui().session.history().modified());
  EXPECT_EQ(ui().status_text(), "Saved " + path + ".");
}

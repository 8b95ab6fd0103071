// The control window, the menu and the callbacks of the interactive mode, and the start-up of
// its two windows. Every callback works on the single view through the state in its user data.

#include "ControlWindow.h"

#include "Fl_Value_Dial.h"
#include "JPEGOutputImage.h"
#include "Orientation.h"
#include "ScreenDump.h"
#include "VardelWidget.h"
#include "Version.h"
#include "choose_hill.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef VARDEL_DOC_DIR
#define VARDEL_DOC_DIR "/usr/local/share/doc/vardel"
#endif
#ifndef VARDEL_DATA_DIR
#define VARDEL_DATA_DIR "/usr/local/share/vardel"
#endif

static Interactive &state(void *data);
static bool same_file(const char *a, const char *b);
static bool add_data_file(Interactive &ui, const std::string &file);
static void add_region_note(Interactive &ui);

// ---- files ---------------------------------------------------------------------------------

int confirm_overwrite(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0)
    return 1;
  // fl_choice answers 0 for the first button and also when the dialog is closed.
  return fl_choice("%s exists.\n", "Cancel", "Overwrite", nullptr, path);
}

// The folder chosen last, in the user's preferences, so that the next run starts there too.
static Fl_Preferences &interactive_prefs() {
  static Fl_Preferences prefs(Fl_Preferences::USER, "vardel", "vardel/Interactive");
  return prefs;
}

// The menu item that says whether File/Save Image asks before it replaces the picture's own
// file; it shows the preferences' "ask_before_replacing" (1 unless the user chose otherwise).
static const char *const ask_item = "&Option/&Ask Before Replacing";

// The desktop's own file dialog where the toolkit has one, else the toolkit's. It opens in
// the folder of the proposed file, else in the folder chosen last; the chosen file's folder
// is remembered. Empty when the user cancelled. `save` asks for a new name (the question
// whether to overwrite stays with the caller, for every kind of dialog alike).
static std::string choose_file(Interactive &ui, const char *title, const char *pattern,
                               const char *proposed, bool save = false) {
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  chooser.type(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                    : Fl_Native_File_Chooser::BROWSE_FILE);
  if (pattern)
    chooser.filter(pattern);
  std::string folder = ui.last_folder;
  if (proposed && *proposed) {
    // The whole path: the toolkit's dialog takes its folder from it.
    chooser.preset_file(proposed);
    const char *slash = strrchr(proposed, '/');
    if (slash)
      folder.assign(proposed, slash == proposed ? 1 : slash - proposed);
  }
  if (!folder.empty())
    chooser.directory(folder.c_str());
  if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename())
    return std::string();
  std::string file = chooser.filename();
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) {
    ui.last_folder = file.substr(0, slash ? slash : 1);
    interactive_prefs().set("last_folder", ui.last_folder.c_str());
    interactive_prefs().flush();
  }
  return file;
}

// ---- the control window --------------------------------------------------------------------

// The menu bar whose shortcuts work in every window. The toolkit's event handlers take no
// user data, so the handler finds it here; create_control_window sets it.
static Fl_Menu_Bar *shortcut_menu = nullptr;

// The view whose zoom keys work in every window; create_windows sets it.
static VardelWidget *shortcut_view = nullptr;

// Menu shortcuts from whichever window has the keyboard: the toolkit offers a shortcut only to
// the window under the mouse and its widgets, and the menu bar lives in the control window.
// A key no widget took and no menu item has is then one of the view's zoom keys, so that they
// work while the control window has the focus too (a field there takes its digits itself).
static int menu_shortcut_handler(int event) {
  if (event != FL_SHORTCUT)
    return 0;
  if (shortcut_menu && shortcut_menu->visible_r()) {
    if (const Fl_Menu_Item *item = shortcut_menu->menu()->test_shortcut()) {
      shortcut_menu->picked(item);
      return 1;
    }
  }
  return shortcut_view && shortcut_view->visible_r() ? shortcut_view->handle_zoom_key() : 0;
}

void fill_menubar(Fl_Menu_Bar *bar, Interactive *ui) {
  bar->add("&File/L&oad Image", FL_CTRL + 'o', open_cb, ui, 0);
  bar->add("&File/&Save Image", FL_CTRL + 's', save_cb, ui, 0);
  bar->add("&File/Save Image &As...", FL_CTRL + FL_SHIFT + 's', save_as_cb, ui, 0);
  bar->add("&File/Choose &Viewpoint", FL_CTRL + 'v', viewpoint_cb, ui, 0);
  bar->add("&File/Load &Track", FL_CTRL + 't', track_cb, ui, 0);
  bar->add("&File/Load T&errain", 0, terrain_cb, ui, 0);
  bar->add("&File/Load Data &File", 0, data_cb, ui, 0);
  bar->add("&File/Screen &Dump", FL_CTRL + 'd', dump_cb, ui, 0);
  bar->add("&File/&Quit", FL_CTRL + 'q', quit_cb, ui, 0);
  bar->add("&Edit/&Undo", FL_CTRL + 'z', undo_cb, ui, 0);
  bar->add("&Edit/&Redo", FL_CTRL + FL_SHIFT + 'z', redo_cb, ui, 0);
  bar->add("&Edit/&Orient from Skyline", 0, orient_cb, ui, 0);
  bar->add("&Edit/&Accept Skyline Peaks", 0, accept_peaks_cb, ui, 0);
  bar->add("&View/Zoom to &Fit", FL_CTRL + '0', zoom_fit_cb, ui, 0);
  bar->add("&View/&Actual Size", FL_CTRL + '1', zoom_actual_cb, ui, 0);
  bar->add("&View/Zoom &In", FL_CTRL + '+', zoom_in_cb, ui, 0);
  bar->add("&View/Zoom &Out", FL_CTRL + '-', zoom_out_cb, ui, 0);
  bar->add("&Projection/Normal Projection", 0, proj_normal_cb, ui, FL_MENU_RADIO | FL_MENU_VALUE);
  bar->add("&Projection/Panoramic Projection", 0, proj_panoramic_cb, ui, FL_MENU_RADIO);
  bar->add("&Distortion/Load Profile", 0, load_distortion_cb, ui, 0);
  bar->add("&Distortion/Save Profile", 0, save_distortion_cb, ui, 0);
  bar->add("&Option/Show Hidden", 0, hidden_cb, ui, FL_MENU_TOGGLE);
  bar->add("&Option/Show S&kyline", 0, skyline_cb, ui, FL_MENU_TOGGLE);
  bar->add("&Option/Show &Photo Skyline", 0, photo_skyline_cb, ui, FL_MENU_TOGGLE);
  bar->add("&Option/Show &Ridges", 0, ridges_cb, ui, FL_MENU_TOGGLE);
  bar->add("&Option/&Ask Before Replacing", 0, ask_replace_cb, ui, FL_MENU_TOGGLE | FL_MENU_VALUE);
  bar->add("&Help/Readme", 0, readme_cb, ui, 0);
  bar->add("&Help/About", 0, about_cb, ui, 0);
}

namespace {

// Arrow keys on a focused control step its value by its step, with Shift by `coarse` steps;
// the control's callback then runs as for any other change.
int step_by_key(Fl_Valuator *v, double coarse, int up_key, int down_key) {
  const int key = Fl::event_key();
  if (key != up_key && key != down_key)
    return 0;
  const double step = v->step() > 0 ? v->step() : 0.01;
  const double d = (key == up_key ? 1 : -1) * step * (Fl::event_state(FL_SHIFT) ? coarse : 1);
  v->value(v->value() + d);
  v->do_callback();
  return 1;
}

// A value slider whose arrow keys step finely (Shift: coarsely) in either direction.
class StepSlider : public Fl_Value_Slider {
public:
  StepSlider(int X, int Y, int W, int H, const char *l) : Fl_Value_Slider(X, Y, W, H, l) {}
  double coarse = 10;
  int handle(int event) override {
    // Right and Up raise the value, Left and Down lower it; a slider whose range runs
    // backwards (the visibility) moves its knob the same way as the arrow.
    if (event == FL_KEYBOARD && Fl::focus() == this) {
      const bool backwards = maximum() < minimum();
      if (step_by_key(this, backwards ? -coarse : coarse, FL_Right, FL_Left) ||
          step_by_key(this, coarse, FL_Up, FL_Down))
        return 1;
    }
    return Fl_Value_Slider::handle(event);
  }
};

// A value field whose Up and Down keys step its value finely (Shift: coarsely).
class StepInput : public Fl_Value_Input {
public:
  StepInput(int X, int Y, int W, int H, const char *l) : Fl_Value_Input(X, Y, W, H, l) {}
  double coarse = 10;
  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::focus() == this || Fl::focus() == &input) &&
        step_by_key(this, coarse, FL_Up, FL_Down))
      return 1;
    return Fl_Value_Input::handle(event);
  }
};

} // namespace

// A horizontal value slider in a thin sunken frame with a raised knob, its label above.
static Fl_Value_Slider *slider(int X, int Y, const char *label, double from, double to, double step,
                               Fl_Callback *cb, Interactive *ui) {
  StepSlider *s = new StepSlider(X, Y, 130, 15, label);
  s->type(FL_HOR_SLIDER);
  s->box(FL_THIN_DOWN_BOX);
  s->slider(FL_UP_BOX);
  s->labelsize(10);
  s->align(FL_ALIGN_TOP);
  s->step(step);
  s->bounds(from, to);
  s->callback(cb, ui);
  return s;
}

// A value field that reports when Enter is pressed; its label above (`above`) or to its left.
static Fl_Value_Input *field(int X, int Y, int W, const char *label, bool above, Fl_Callback *cb,
                             Interactive *ui) {
  Fl_Value_Input *i = new Fl_Value_Input(X, Y, W, 20, label);
  i->labelsize(10);
  if (above) {
    i->align(FL_ALIGN_TOP);
  } else {
    i->align(FL_ALIGN_LEFT);
    i->textsize(10);
  }
  i->when(FL_WHEN_ENTER_KEY);
  i->callback(cb, ui);
  return i;
}

// A field beside a slider or the dial for typing its value, applied on Enter; Up and Down step
// it by `step` (Shift: `coarse` steps).
static Fl_Value_Input *value_field(int X, int Y, int W, const char *label, double step,
                                   double coarse, Fl_Callback *cb, Interactive *ui) {
  StepInput *i = new StepInput(X, Y, W, 20, label);
  i->labelsize(10);
  i->textsize(11);
  i->align(FL_ALIGN_LEFT);
  i->step(step);
  i->coarse = coarse;
  i->when(FL_WHEN_ENTER_KEY);
  i->callback(cb, ui);
  return i;
}

static Fl_Box *compass_label(int X, int Y, const char *text) {
  return new Fl_Box(FL_NO_BOX, X, Y, 40, 20, text);
}

Fl_Window *create_control_window(Interactive *ui) {
  Fl_Window *win = new Fl_Window(440, 540);
  ui->mb = new Fl_Menu_Bar(0, 0, 440, 30);
  fill_menubar(ui->mb, ui);

  // The dial's angles are in its own frame: 0° points down, angles grow clockwise, so 180°
  // is up. The value 0 thus points to North, 90 to East.
  ui->s_center = new Fl_Value_Dial(40, 60, 150, 150);
  ui->s_center->type(FL_LINE_DIAL);
  ui->s_center->labelsize(10);
  ui->s_center->step(0.01);
  ui->s_center->bounds(0.0, 360.0);
  ui->s_center->angles(180, 540);
  ui->s_center->callback(angle_cb, ui);
  ui->i_center = value_field(95, 232, 70, "Direction", 0.01, 10, angle_cb, ui);
  compass_label(95, 40, "North");
  compass_label(95, 210, "South");
  compass_label(190, 125, "East");
  compass_label(0, 125, "West");

  ui->s_focal_length =
      slider(235, 60, "Focal Length in 35mm", 1.0, 300.0, 0.01, focal_length_cb, ui);
  ui->s_nick = slider(235, 90, "Nick (deg.)", -40.0, 20.0, 0.01, nick_cb, ui);
  ui->s_tilt = slider(235, 120, "Tilt (deg.)", -10.0, 10.0, 0.01, tilt_cb, ui);
  // The range runs backwards: moving right lowers the ratio and shows more hills.
  ui->s_height_dist = slider(235, 150, "Visibility", 0.1, 0.01, 0.001, h_d_cb, ui);
  ui->s_track_width = slider(235, 180, "Track Width", 1.0, 500.0, 1.0, track_width_cb, ui);
  // Fine steps of the arrow keys: 0.01 mm and 0.01°; coarse ones (Shift) 1 mm and 0.1°.
  static_cast<StepSlider *>(ui->s_focal_length)->coarse = 100;
  ui->i_focal_length = value_field(370, 57, 60, "", 0.01, 100, focal_length_cb, ui);
  ui->i_nick = value_field(370, 87, 60, "", 0.01, 10, nick_cb, ui);
  ui->i_tilt = value_field(370, 117, 60, "", 0.01, 10, tilt_cb, ui);
  ui->s_track_width->value(200.0);
  ui->s_track_width->deactivate();

  // The position fields lie inside the sunken frame, whose label above names the viewpoint.
  ui->b_viewpoint = new Fl_Box(30, 305, 300, 80);
  ui->b_viewpoint->box(FL_DOWN_BOX);
  ui->b_viewpoint->align(FL_ALIGN_TOP);
  ui->i_view_lat = field(40, 320, 100, "Latitude", true, view_lat_cb, ui);
  ui->i_view_long = field(200, 320, 100, "Longitude", true, view_long_cb, ui);
  ui->i_view_height = field(40, 360, 80, "Height", true, view_height_cb, ui);

  ui->i_distortion_k0 = field(250, 200, 80, "k0", false, distortion_cb, ui);
  ui->i_distortion_k1 = field(250, 225, 80, "k1", false, distortion_cb, ui);
  ui->i_distortion_x0 = field(250, 250, 80, "x0", false, distortion_cb, ui);

  Fl_Button *comp = new Fl_Button(280, 280, 100, 20, "comp");
  comp->color(FL_RED);
  comp->tooltip("compute view parameter from given mountains");
  comp->callback(comp_cb, ui);

  Fl_Button *orient_button = new Fl_Button(170, 280, 100, 20, "Orient");
  orient_button->tooltip("find direction, nick and tilt from the skyline and the terrain");
  orient_button->callback(orient_cb, ui);

  // The report of the last calibration, below everything else: read-only, its lines wrapped at
  // the panel's width; it takes all the height the window gets beyond 540 px (the window keeps
  // its width).
  ui->report_text = new Fl_Text_Buffer();
  ui->o_report = new Fl_Text_Display(10, 400, 420, 130);
  ui->o_report->buffer(ui->report_text);
  ui->o_report->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  ui->o_report->textsize(10);
  ui->o_report->labelsize(10);
  ui->o_report->textfont(FL_HELVETICA);

  win->end();
  win->resizable(ui->o_report);
  win->size_range(440, 440, 440, 0);
  shortcut_menu = ui->mb;
  Fl::add_handler(menu_shortcut_handler);
  return win;
}

// A slider shows no value that is no number (the focal length while no picture is loaded):
// the knob would have no place. Any other value is stored as it is, also outside the range.
static void show_value(Fl_Valuator *v, double value) {
  if (!std::isnan(value))
    v->value(value);
}

const char *Interactive::image_path() const {
  if (view && view->get_image_filename())
    return view->get_image_filename();
  return start_image ? start_image->c_str() : nullptr;
}

// A field shows a value the picture does not have (NaN) as empty, not as "nan".
static void show_field(Fl_Value_Input *i, double value) {
  if (std::isnan(value))
    i->input.value("");
  else
    i->value(value);
}

void Interactive::set_values() {
  show_value(s_center, view->get_center_angle());
  show_value(s_nick, view->get_nick_angle());
  show_value(s_focal_length, view->get_focal_length_35mm());
  show_value(s_tilt, view->get_tilt_angle());
  show_value(s_height_dist, view->get_height_dist_ratio());
  show_field(i_center, view->get_center_angle());
  show_field(i_focal_length, view->get_focal_length_35mm());
  show_field(i_nick, view->get_nick_angle());
  show_field(i_tilt, view->get_tilt_angle());

  show_field(i_view_lat, view->get_view_lat());
  show_field(i_view_long, view->get_view_long());
  show_field(i_view_height, view->get_view_height());

  // A copy: the view frees its name when the viewpoint changes.
  b_viewpoint->copy_label(view->get_viewpoint());
  control_win->redraw();

  Fl_Menu_Item *normal = const_cast<Fl_Menu_Item *>(mb->find_item("&Projection/Normal Projection"));
  Fl_Menu_Item *panoramic =
      const_cast<Fl_Menu_Item *>(mb->find_item("&Projection/Panoramic Projection"));
  if (normal && panoramic) {
    if (view->projection() == Camera::PROJECTION_RECTILINEAR) {
      normal->set();
      panoramic->clear();
    } else {
      normal->clear();
      panoramic->set();
    }
  }

  double k0, k1, x0;
  view->get_distortion_params(&k0, &k1, &x0);
  i_distortion_k0->value(k0);
  i_distortion_k1->value(k1);
  i_distortion_x0->value(x0);
}

void Interactive::status(bool error, const std::string &text) {
  if (error)
    fprintf(stderr, "%s\n", text.c_str());
  if (!status_line)
    return;
  status_line->copy_label(text.c_str());
  status_line->labelcolor(error ? FL_RED : FL_FOREGROUND_COLOR);
  // A message longer than the line is cut at its end; the whole of it shows on hover (the
  // toolkit's tooltip wraps it).
  if (!fl_display)
    fl_open_display();
  fl_font(status_line->labelfont(), status_line->labelsize());
  if (fl_width(text.c_str()) + 8 > status_line->w())
    status_line->copy_tooltip(text.c_str());
  else
    status_line->tooltip(nullptr);
  status_line->redraw();
}

void Interactive::record(const std::string &merge_key) {
  if (!view->picture().loaded())
    return;
  // The report panel's text goes with the state, for undo and redo to show again.
  PictureState now = PictureState::of(view->picture());
  if (report_text) {
    char *text = report_text->text();
    now.report = text ? text : "";
    free(text);
    now.report_failed = o_report && o_report->textcolor() == FL_RED;
  }
  history.record(now, merge_key);
  set_titles();
}

void Interactive::set_titles() {
  const char *file = view && view->get_image_filename() ? view->get_image_filename() : nullptr;
  if (view_win) {
    std::string title = file ? std::string(fl_filename_name(file)) : std::string();
    if (file && history.modified())
      title += " *";
    title += file ? " \xe2\x80\x94 vardel" : "vardel"; // an em dash
    if (!view_win->label() || title != view_win->label())
      view_win->copy_label(title.c_str());
  }
  if (control_win && (!control_win->label() || strcmp(control_win->label(), "vardel controls")))
    control_win->label("vardel controls");
}

bool Interactive::may_discard() {
  const char *file = view->get_image_filename();
  if (!file || !history.modified())
    return true;
  const std::string path = file; // a copy: saving does not change it, but loading would
  // fl_choice answers 0 for the first button and also when the dialog is closed; the second
  // button is the default one (Return).
  switch (fl_choice("Save changes to %s?", "Cancel", "Save", "Discard", path.c_str())) {
  case 1:
    if (view->save_image(path.c_str()) != 0) {
      status(true, "Saving " + path + " failed; nothing was discarded.");
      return false;
    }
    history.mark_saved();
    set_titles();
    status(false, "Saved " + path + ".");
    return true;
  case 2: return true;
  default: return false;
  }
}

// The note that a viewpoint without a height, or below the ground, now stands on the terrain:
// " Height of the viewpoint taken from the terrain: <h> m." after a load, else empty.
static std::string terrain_height_note(const VardelWidget *view) {
  if (!view->height_from_terrain())
    return std::string();
  char text[128];
  snprintf(text, sizeof(text), " Height of the viewpoint taken from the terrain: %.0f m.",
           view->picture().pan->get_view_height());
  return text;
}

// ---- start-up ------------------------------------------------------------------------------

void lay_out_windows(Interactive *ui) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh);
  // What a window manager's frame adds, at most: a border on each side and a title bar. The
  // windows are placed so that their frames neither overlap nor leave the work area. The
  // toolkit's windows have north-west gravity: a window manager puts the frame's top left
  // corner, not the window's, at the position asked for (without a window manager the window
  // itself stands there), so the positions are those of the frames.
  const int border = 6, title = 30, gap = 2 * border + 4;
  Fl_Window *c = ui->control_win, *v = ui->view_win;
  // The control window as high as the work area allows: its report panel takes the height.
  const int ch = sh - title - 2 * border;
  c->resize(sx + sw - c->w() - 2 * border, sy, c->w(), std::max(ch, 200));
  const int vw = std::max(sw - c->w() - 2 * gap, 200);
  const int vh = std::max(sh - title - 2 * border, 150);
  v->resize(sx, sy, vw, vh);
}

// The frame a window manager put around `w`, read from the window's _NET_FRAME_EXTENTS
// (left, right, top, bottom, pixels). False while it has none (no window manager, or not yet
// framed).
static bool frame_extents(Fl_Window *w, long extents[4]) {
  if (!w->shown())
    return false;
  static Atom atom = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(fl_display, fl_xid(w), atom, 0, 4, False, XA_CARDINAL, &type, &format, &n,
                         &after, &data) != Success ||
      !data)
    return false;
  const bool ok = type == XA_CARDINAL && format == 32 && n == 4;
  if (ok)
    for (int i = 0; i < 4; i++)
      extents[i] = reinterpret_cast<long *>(data)[i];
  XFree(data);
  return ok;
}

namespace {
// Where settle_windows wants each window (its inside, on the screen), the frames' extents, and
// where each window really stood before the last request, to tell a reading the window manager
// has not yet acted on from one it has.
struct Settling {
  Interactive *ui;
  int tries = 0;  // ticks of 0.1 s so far
  int phase = 0;  // 0: waiting for the frames, 1: placed, waiting for the window manager
  int fixes = 0;  // corrections made for the window manager's gravity
  int waited = 0; // ticks spent waiting in the current phase
  int want[2][4] = {};
  long ext[2][4] = {};
  int before[2][2] = {};
};

// Where window `w` really stands on the screen (the toolkit's own x() and y() keep the place
// asked for). False when the server cannot say.
bool real_position(Fl_Window *w, int &x, int &y) {
  Window child;
  return XTranslateCoordinates(fl_display, fl_xid(w), RootWindow(fl_display, fl_screen), 0, 0, &x,
                               &y, &child);
}
} // namespace

// The layout again with the real frames: the control window's frame at the right edge of the
// work area, the view window's frame at its left edge, as wide as leaves a gap of 4 px, both
// as high as the work area allows. A window manager may take a position for the frame's or
// for the window's corner; where a window does not stand where it was asked to, it is asked
// once more by the difference. The window manager acts on a request some time after it is
// made (much later on a busy machine), so a window still standing where it stood before the
// request is waited for (up to 3 s), and only a difference the frame can explain (at most the
// frame's extents) is corrected; a larger one means the request was not yet seen, and it is
// made again.
static void settle_cb(void *data) {
  Settling *s = static_cast<Settling *>(data);
  Fl_Window *wins[2] = {s->ui->control_win, s->ui->view_win};
  if (!wins[0]->shown() || !wins[1]->shown() || ++s->tries > 120) {
    delete s;
    return;
  }
  if (s->phase == 0) {
    if (!(frame_extents(wins[0], s->ext[0]) && frame_extents(wins[1], s->ext[1]))) {
      // Up to 3 s for the window manager; without one the first layout stays.
      if (s->tries < 30)
        Fl::repeat_timeout(0.1, settle_cb, data);
      else
        delete s;
      return;
    }
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    const long(*ext)[4] = s->ext;
    const int gap = 4;
    Fl_Window *c = wins[0];
    const int ch = std::max<int>(sh - ext[0][2] - ext[0][3], 200);
    const int cx = sx + sw - ext[0][1] - c->w();
    const int vx = sx + ext[1][0];
    const int vw = std::max<int>(cx - ext[0][0] - gap - ext[1][1] - vx, 200);
    const int vh = std::max<int>(sh - ext[1][2] - ext[1][3], 150);
    const int want[2][4] = {{cx, static_cast<int>(sy + ext[0][2]), c->w(), ch},
                            {vx, static_cast<int>(sy + ext[1][2]), vw, vh}};
    for (int i = 0; i < 2; i++) {
      for (int k = 0; k < 4; k++)
        s->want[i][k] = want[i][k];
      if (!real_position(wins[i], s->before[i][0], s->before[i][1]))
        s->before[i][0] = s->before[i][1] = INT_MIN;
      wins[i]->resize(want[i][0], want[i][1], want[i][2], want[i][3]);
    }
    s->phase = 1;
    s->waited = 0;
    Fl::repeat_timeout(0.1, settle_cb, data);
    return;
  }
  bool pending = false, asked = false;
  s->waited++;
  for (int i = 0; i < 2; i++) {
    int rx, ry;
    if (!real_position(wins[i], rx, ry))
      continue;
    const int dx = rx - s->want[i][0], dy = ry - s->want[i][1];
    if (!dx && !dy)
      continue;
    const bool unmoved = rx == s->before[i][0] && ry == s->before[i][1];
    if (unmoved && s->waited < 30) {
      pending = true; // not yet acted on
      continue;
    }
    const long *e = s->ext[i];
    if (std::abs(dx) <= e[0] + e[1] && std::abs(dy) <= e[2] + e[3] && s->fixes < 4) {
      s->before[i][0] = rx;
      s->before[i][1] = ry;
      wins[i]->position(s->want[i][0] - dx, s->want[i][1] - dy);
      s->fixes++;
      asked = true;
    } else if (!unmoved && s->fixes < 4) {
      // Somewhere the frame cannot explain: the window manager has not seen the request yet
      // (or placed the window itself); ask again.
      s->before[i][0] = rx;
      s->before[i][1] = ry;
      wins[i]->resize(s->want[i][0], s->want[i][1], s->want[i][2], s->want[i][3]);
      s->fixes++;
      asked = true;
    }
  }
  if (asked)
    s->waited = 0;
  if (pending || asked) {
    Fl::repeat_timeout(0.1, settle_cb, data);
    return;
  }
  delete s;
}

void settle_windows(Interactive *ui) {
  Settling *s = new Settling();
  s->ui = ui;
  Fl::add_timeout(0.1, settle_cb, s);
}

Interactive *create_windows(const char *run_dir, const char *image, const char *data_file,
                            double visibility, const double *k0_k1_x0) {
  Interactive *ui = new Interactive();
  ui->run_dir = run_dir ? run_dir : ".";
  if (image)
    ui->start_image = image;

  Fl_Window *control_win = create_control_window(ui);
  ui->control_win = control_win;
  control_win->callback(quit_cb, ui);

  // Double buffered, so that dragging a hill does not flicker. The view fills the window
  // above the status line and takes every change of the window's size.
  const int status_h = 22;
  Fl_Window *view_win = new Fl_Double_Window(800, 600);
  ui->view_win = view_win;
  view_win->callback(quit_cb, ui);
  VardelWidget *view = ui->view = new VardelWidget(0, 0, 800, 600 - status_h);
  shortcut_view = view;
  view->callback(view_edit_cb, ui);
  ui->status_line = new Fl_Box(0, 600 - status_h, 800, status_h);
  ui->status_line->box(FL_THIN_DOWN_BOX);
  ui->status_line->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  ui->status_line->labelsize(12);
  // A horizon that takes long shows its progress in the status line; when it is done the line
  // shows again what it showed before, unless something else was written there meanwhile.
  view->on_horizon_progress = [ui, before = std::string(), shown = false](double f) mutable {
    static const std::string text = "Computing the terrain's horizon...";
    const char *now = ui->status_line->label() ? ui->status_line->label() : "";
    const bool ours = std::string(now).rfind(text, 0) == 0;
    if (f < 1.0) {
      if (!shown || !ours) {
        before = now;
        shown = true;
      }
      char line[96];
      snprintf(line, sizeof line, "%s %d %%", text.c_str(), static_cast<int>(100 * f));
      ui->status(false, line);
    } else if (shown) {
      shown = false;
      if (ours)
        ui->status(false, before);
    }
  };
  view_win->resizable(view);
  view_win->end();
  view_win->size_range(200, 150);
  lay_out_windows(ui);

  char folder[FL_PATH_MAX] = "";
  interactive_prefs().get("last_folder", folder, "", sizeof(folder));
  ui->last_folder = folder;
  int ask = 1;
  interactive_prefs().get("ask_before_replacing", ask, 1);
  if (!ask)
    if (Fl_Menu_Item *item = const_cast<Fl_Menu_Item *>(ui->mb->find_item(ask_item)))
      item->clear();

  if (!data_file || !add_data_file(*ui, data_file))
    ui->status(true, std::string("Could not load the mountain data file ") +
                         (data_file ? data_file : "") + ".");
  view->set_height_dist_ratio(visibility);
  if (ui->start_image) {
    const char *file = ui->start_image->c_str();
    if (view->load_image(file) != 0)
      ui->status(true,
                 std::string("Could not load ") + file + ": " + load_failure_reason(file) + ".");
  }
  if (k0_k1_x0)
    view->set_distortion_params(k0_k1_x0[0], k0_k1_x0[1], k0_k1_x0[2]);
  if (view->picture().loaded()) {
    ui->history.reset(PictureState::of(view->picture()));
    ui->status(false, "Loaded " + std::string(view->get_image_filename()) + "." +
                          terrain_height_note(view));
  }
  ui->set_values();
  ui->set_titles();
  return ui;
}

// ---- callbacks -----------------------------------------------------------------------------

// The state a callback was given as its user data.
static Interactive &state(void *data) { return *static_cast<Interactive *>(data); }

void quit_cb(Fl_Widget *, void *data) {
  // Escape reaches a window's callback as a shortcut; it closes nothing here.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
    return;
  if (data && !state(data).may_discard())
    return;
  // The terrain's worker thread may be reading the model: it ends before the exit handlers of
  // the libraries run.
  if (data && state(data).view)
    state(data).view->picture().pan->stop_horizon_in_background();
  exit(0);
}

// Pictures the program reads, for the file dialog's filter.
static const char *const picture_filter = "JPEG pictures\t*.{jpg,jpeg,JPG,JPEG}";

void open_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  if (!ui.may_discard())
    return;
  std::string file = choose_file(ui, "Open File?", picture_filter, ui.image_path());
  if (file.empty())
    return;
  // A picture that cannot be loaded leaves the shown one in place, and the status says why.
  if (ui.view->load_image(file.c_str()) != 0) {
    ui.status(true, "Could not load " + file + ": " + load_failure_reason(file.c_str()) +
                        ". The picture shown stays.");
    return;
  }
  ui.history.reset(PictureState::of(ui.view->picture()));
  ui.replace_confirmed.clear();
  ui.set_titles();
  ui.view_win->redraw();
  ui.set_values();
  const char *vp = ui.view->get_viewpoint();
  char text[1024];
  snprintf(text, sizeof(text), "Loaded %s (%d x %d pixels)%s%s.", file.c_str(),
           ui.view->picture().width(), ui.view->picture().height(), vp ? ", viewpoint " : "",
           vp ? vp : "");
  ui.status(false, text + terrain_height_note(ui.view));
  add_region_note(ui);
}

void track_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  std::string file = choose_file(ui, "Track File?", nullptr, nullptr);
  if (file.empty())
    return;
  std::string why;
  if (ui.view->load_track(file.c_str(), &why) == 0) {
    ui.s_track_width->activate();
    ui.status(false, "Loaded the track " + file + ".");
  } else {
    ui.status(true, "Could not load the track " + file + ": " + why + ".");
  }
}

// Whether the paths `a` and `b` name the same existing file (device and inode).
static bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static bool ask_before_replacing(Interactive &ui) {
  const Fl_Menu_Item *item = ui.mb->find_item(ask_item);
  return !item || item->value();
}

// Sets the question on or off, in the menu and in the preferences.
static void set_ask_before_replacing(Interactive &ui, bool ask) {
  Fl_Menu_Item *item = const_cast<Fl_Menu_Item *>(ui.mb->find_item(ask_item));
  if (item && ask)
    item->set();
  else if (item)
    item->clear();
  interactive_prefs().set("ask_before_replacing", ask ? 1 : 0);
  interactive_prefs().flush();
}

void ask_replace_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // The check item is already toggled when its callback runs.
  set_ask_before_replacing(ui, ask_before_replacing(ui));
}

void save_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const char *own = ui.view->get_image_filename();
  if (!own || !ui.view->picture().loaded()) {
    ui.status(true, "Save Image: no picture loaded.");
    return;
  }
  const std::string file = own; // a copy: the view keeps its own
  // Once per picture the user confirms that its original file is replaced; Return (the second
  // button) replaces, Escape or closing the dialog cancels.
  if (ui.replace_confirmed != file && ask_before_replacing(ui)) {
    switch (fl_choice("Replace the original picture %s with the picture and its view "
                      "parameters?\n(File/Save Image As... writes a new file instead.)",
                      "Cancel", "Replace", "Always Replace", file.c_str())) {
    case 1: break;
    case 2: set_ask_before_replacing(ui, false); break;
    default: ui.status(false, "Not saved."); return;
    }
    ui.replace_confirmed = file;
  }
  if (ui.view->save_image(file.c_str()) != 0) {
    ui.status(true, "Saving " + file + " failed; the original is unchanged.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
    return;
  }
  ui.history.mark_saved();
  ui.set_titles();
  ui.status(false, "Saved " + file + ".");
}

void save_as_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  if (!ui.view->get_image_filename() || !ui.view->picture().loaded()) {
    ui.status(true, "Save Image As: no picture loaded.");
    return;
  }
  std::string file = choose_file(ui, "Save Image As?", nullptr, ui.image_path(), true);
  if (file.empty() || !confirm_overwrite(file.c_str()))
    return;
  if (ui.view->save_image(file.c_str()) != 0) {
    ui.status(true, "Saving " + file + " failed.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
    return;
  }
  // Saved onto the picture's own file, the state on disk is the current one. The file, not
  // the name's spelling: the chooser gives an absolute path where the picture may have been
  // opened by a relative one (as on the command line).
  const char *own = ui.view->get_image_filename();
  if (own && same_file(file.c_str(), own)) {
    ui.history.mark_saved();
    ui.set_titles();
  }
  ui.status(false, "Saved " + file + ".");
}

void dump_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // Captured before the chooser opens, so that the chooser never shows in the dump.
  // The dump holds the whole picture at its own size, whatever the zoom: the view is drawn at
  // the picture's size and zoom 1 for it, then gets back its size and zoom.
  fl_cursor(FL_CURSOR_WAIT, FL_BLACK, FL_WHITE);
  // With the terrain's skyline and labels of the viewpoint, should its horizon be on its way.
  ui.view->wait_for_horizon();
  const ViewTransform shown = ui.view->view_transform();
  const int vw = ui.view->w(), vh = ui.view->h();
  if (ui.view->picture().loaded()) {
    ui.view->resize(ui.view->x(), ui.view->y(), ui.view->picture().width(),
                    ui.view->picture().height());
    ui.view->zoom_fit();
  }
  ScreenDump dump(ui.view);
  ui.view->resize(ui.view->x(), ui.view->y(), vw, vh);
  ui.view->set_view_transform(shown);
  ui.view_win->redraw();
  fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
  std::string file = choose_file(ui, "Save Screen Dump As?", "*.jpg", nullptr, true);
  if (file.empty() || !confirm_overwrite(file.c_str()))
    return;
  JPEGOutputImage out(file.c_str(), 95);
  if (dump.save(&out) != 0) {
    ui.status(true, "Saving " + file + " failed.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
  } else {
    ui.status(false, "Saved the screen dump " + file + ".");
  }
}

// A changed camera value: the control that was not used shows it too, and the history takes
// the new state; the steps of one drag of a slider or the dial are one edit.
static void camera_changed(Interactive &ui, const char *key) {
  ui.set_values();
  ui.record(Fl::event() == FL_DRAG ? key : "");
}

// The value of the field `field` when it sent the callback, else of the slider or dial.
static double value_of(Fl_Widget *w, Fl_Valuator *field, Fl_Valuator *control) {
  return w == field ? field->value() : control->value();
}

void focal_length_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.view->set_focal_length_35mm(value_of(w, ui.i_focal_length, ui.s_focal_length));
  camera_changed(ui, "focal length");
}
void angle_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.view->set_center_angle(value_of(w, ui.i_center, ui.s_center));
  camera_changed(ui, "direction");
}
void nick_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.view->set_nick_angle(value_of(w, ui.i_nick, ui.s_nick));
  camera_changed(ui, "nick");
}
void tilt_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.view->set_tilt_angle(value_of(w, ui.i_tilt, ui.s_tilt));
  camera_changed(ui, "tilt");
}
void h_d_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_height_dist_ratio(ui.s_height_dist->value());
}
void view_lat_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_view_lat(ui.i_view_lat->value());
  ui.record();
  // A position typed in another region: the note alone.
  const std::string note = ui.region_note();
  if (!note.empty())
    ui.status(false, note);
}
void view_long_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_view_long(ui.i_view_long->value());
  ui.record();
  // A position typed in another region: the note alone.
  const std::string note = ui.region_note();
  if (!note.empty())
    ui.status(false, note);
}
void view_height_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_view_height(ui.i_view_height->value());
  ui.record();
}
void track_width_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_track_width(ui.s_track_width->value());
}

void distortion_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_distortion_params(ui.i_distortion_k0->value(), ui.i_distortion_k1->value(),
                                 ui.i_distortion_x0->value());
  ui.record();
}

void proj_normal_cb(Fl_Widget *, void *data) {
  state(data).view->projection(Camera::PROJECTION_RECTILINEAR);
  state(data).record();
}

void proj_panoramic_cb(Fl_Widget *, void *data) {
  state(data).view->projection(Camera::PROJECTION_CYLINDRICAL);
  state(data).record();
}

void hidden_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // The check item is already toggled when its callback runs.
  const Fl_Menu_Item *item = ui.mb->find_item("&Option/Show Hidden");
  ui.view->set_show_hidden(item && item->value());
}

// The preferences' file "vardel" with its nodes "terrain" and "data", each with "file": the
// model and the data file last loaded from the menu. A node refers to its root and writes
// through it, so both live as long as the program: a node copied out of a function whose root
// had ended wrote through freed memory on flush(). One root for both nodes: each root writes
// the whole file, so a second one would undo the first one's changes.
static Fl_Preferences &vardel_prefs_root() {
  static Fl_Preferences root(Fl_Preferences::USER, "vardel", "vardel");
  return root;
}
static Fl_Preferences &terrain_prefs() {
  static Fl_Preferences node(vardel_prefs_root(), "terrain");
  return node;
}
static Fl_Preferences &data_prefs() {
  static Fl_Preferences node(vardel_prefs_root(), "data");
  return node;
}

// Hills farther than this from the viewpoint are of another region (metres).
static const double region_radius_m = 300e3;

std::string Interactive::region_note() {
  if (!view || !view->picture().loaded() || std::isnan(view->get_view_lat()) ||
      std::isnan(view->get_view_long()) || data_files.empty() ||
      view->picture().pan->data_hills_within(region_radius_m) > 0)
    return std::string();
  std::string files;
  for (const std::string &f : data_files)
    files += (files.empty() ? "" : ", ") + f;
  char km[32];
  snprintf(km, sizeof km, "%.0f km", region_radius_m / 1000);
  return "No hills of " + files + " within " + km +
         " of the viewpoint: load a data file for this region (File/Load Data File, or "
         "vardel-peaks).";
}

// The region's note after what the status line says now, when there is one and the line does
// not say it yet.
static void add_region_note(Interactive &ui) {
  const std::string note = ui.region_note();
  const std::string now = ui.status_line && ui.status_line->label() ? ui.status_line->label() : "";
  if (note.empty() || now.find(note) != std::string::npos)
    return;
  ui.status(false, now.empty() ? note : now + " " + note);
}

// Loads the data file `file` into the view and lists it; false (reported on standard error by
// the store) when it cannot be read.
static bool add_data_file(Interactive &ui, const std::string &file) {
  if (ui.view->load_data(file.c_str()) != 0)
    return false;
  ui.data_files.push_back(file);
  return true;
}

void load_start_data(Interactive *ui, bool from_command_line) {
  char buf[4096];
  if (!from_command_line && data_prefs().get("file", buf, "", sizeof buf) && buf[0]) {
    bool loaded = false;
    for (const std::string &f : ui->data_files)
      loaded = loaded || same_file(f.c_str(), buf);
    if (!loaded && !add_data_file(*ui, buf))
      ui->status(true, "Could not load the data file " + std::string(buf) +
                           " remembered from File/Load Data File.");
    ui->view->relabel_and_redraw();
  }
  add_region_note(*ui);
}

bool is_bundled_data_file(const char *run_dir, const char *file) {
  char *bundled = file_installed_or_local(run_dir, VARDEL_DATA_DIR, "vardel.dat");
  const bool same = bundled && file && same_file(bundled, file);
  free(bundled);
  return same;
}

void data_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  std::string file = choose_file(ui, "Data File?", nullptr, nullptr);
  if (file.empty())
    return;
  for (const std::string &f : ui.data_files)
    if (same_file(f.c_str(), file.c_str())) {
      ui.status(false, "The data file " + file + " is loaded already.");
      add_region_note(ui);
      return;
    }
  if (!add_data_file(ui, file)) {
    ui.status(true, "Could not load the data file " + file + ".");
    return;
  }
  data_prefs().set("file", file.c_str());
  data_prefs().flush();
  ui.view->relabel_and_redraw();
  const int near = ui.view->picture().pan->data_hills_within(region_radius_m);
  char text[64];
  snprintf(text, sizeof text, " (%d hills within %.0f km of the viewpoint).", near,
           region_radius_m / 1000);
  ui.status(false, "Loaded the data file " + file + (near > 0 ? text : "."));
  add_region_note(ui);
}

void load_start_terrain(Interactive *ui, const char *file) {
  if (file) {
    // A terrain named on the command line is shown as its skyline at once.
    if (ui->view->load_terrain(file) == 0) {
      Fl_Menu_Item *item = const_cast<Fl_Menu_Item *>(ui->mb->find_item("&Option/Show S&kyline"));
      if (item)
        item->set();
      ui->view->set_show_skyline(true);
      if (ui->view->height_from_terrain())
        ui->status(false,
                   "Loaded terrain " + std::string(file) + "." + terrain_height_note(ui->view));
    }
    return;
  }
  char buf[4096];
  if (terrain_prefs().get("file", buf, "", sizeof buf) && buf[0] &&
      ui->view->load_terrain(buf) == 0 && ui->view->height_from_terrain())
    ui->status(false, "Loaded terrain " + std::string(buf) + "." + terrain_height_note(ui->view));
}

void terrain_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  std::string file = choose_file(ui, "Terrain File?", nullptr, nullptr);
  if (file.empty())
    return;
  if (ui.view->load_terrain(file.c_str()) != 0) {
    fl_message("The terrain %s cannot be used; going on without it.", file.c_str());
    return;
  }
  terrain_prefs().set("file", file.c_str());
  terrain_prefs().flush();
  ui.set_values();
  ui.status(false, "Loaded terrain " + file + "." + terrain_height_note(ui.view));
}

void skyline_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // The check item is already toggled when its callback runs.
  const Fl_Menu_Item *item = ui.mb->find_item("&Option/Show S&kyline");
  ui.view->set_show_skyline(item && item->value());
}

void photo_skyline_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const Fl_Menu_Item *item = ui.mb->find_item("&Option/Show &Photo Skyline");
  ui.view->set_show_photo_skyline(item && item->value());
}

void ridges_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const Fl_Menu_Item *item = ui.mb->find_item("&Option/Show &Ridges");
  ui.view->set_show_ridges(item && item->value());
}

void viewpoint_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  Hill *m = choose_hill(ui.view->picture().pan->get_all_hills(), "Choose Viewpoint");
  if (!m)
    return;
  ui.view->set_viewpoint(m);
  ui.set_values();
  ui.record();
  ui.status(false, std::string("Viewpoint ") + (m->name ? m->name : "") + ".");
  add_region_note(ui);
}

void comp_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const int ret = ui.view->comp_params();
  ui.set_values();
  const CalibrationReport &report = ui.view->picture().pan->get_calibration_report();
  // The report belongs to this fit when it agrees with the result; a bare status line else.
  std::string text;
  if ((ret != 0) == (report.status != 0))
    text = report.text();
  else
    text = ret == 0 ? "Calibration done.\n" : "Calibration failed.\n";
  ui.report_text->text(text.c_str());
  ui.o_report->textcolor(ret == 0 ? FL_FOREGROUND_COLOR : FL_RED);
  ui.o_report->redraw();
  ui.record();
  // The status line takes the report's lines joined into one.
  std::string line;
  for (char c : text)
    line += c == '\n' ? ' ' : c;
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  ui.status(false, line);
  if (ret != 0)
    ui.status_line->labelcolor(FL_RED);
}

void orient_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  Picture &pic = ui.view->picture();
  if (!pic.loaded()) {
    ui.status(true, "Orient: no picture loaded.");
    return;
  }
  if (!pic.pan->get_line_of_sight().terrain()) {
    ui.status(true, "Orient: load a terrain first (File/Load Terrain).");
    return;
  }
  // The orientation needs the viewpoint's horizon: one still on its way is waited for.
  if (ui.view->horizon_pending()) {
    ui.status(false, "Computing the terrain's horizon...");
    fl_cursor(FL_CURSOR_WAIT);
    Fl::flush();
    ui.view->wait_for_horizon();
  }
  // The focal length counts as known from the record or EXIF; else it is searched.
  const double f35 = pic.md.focal_length_35mm();
  const bool focal_known = pic.has_vardel_info() || (std::isfinite(f35) && f35 > 0);
  ui.status(false, "Orienting from the skyline...");
  fl_cursor(FL_CURSOR_WAIT);
  Fl::flush();
  const OrientResult r = orient(&pic, focal_known);
  fl_cursor(FL_CURSOR_DEFAULT);
  if (!r.ok) {
    ui.status(true, "Not oriented: " + r.reason + ".");
    return;
  }
  apply_orientation(&pic, r);
  // Both skylines are drawn over the picture, the terrain's and the photograph's, so the
  // match shows.
  for (const char *path : {"&Option/Show S&kyline", "&Option/Show &Photo Skyline"}) {
    Fl_Menu_Item *item = const_cast<Fl_Menu_Item *>(ui.mb->find_item(path));
    if (item)
      item->set();
  }
  ui.view->set_show_skyline(true);
  ui.view->set_photo_skyline(r.skyline);
  ui.view->set_show_photo_skyline(true);
  ui.view->relabel_and_redraw();
  ui.set_values();
  ui.record();
  const size_t on_skyline = skyline_candidates(&pic, r.skyline).size();
  char text[320];
  snprintf(text, sizeof(text),
           "Oriented from the skyline: direction %.2f, nick %.2f, tilt %.2f degrees, focal "
           "length %.1f mm, confidence %.2f; %zu labelled peaks on the skyline%s",
           r.direction, r.nick, r.tilt, r.focal35, r.confidence, on_skyline,
           on_skyline ? " (Edit/Accept Skyline Peaks makes them known)." : ".");
  ui.status(false, text);
}

void accept_peaks_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  Picture &pic = ui.view->picture();
  const PhotoSkyline &sky = ui.view->get_photo_skyline();
  if (!pic.loaded() || sky.x.empty()) {
    ui.status(true, "Accept Skyline Peaks: orient the picture first (Edit/Orient from Skyline).");
    return;
  }
  // The candidates of the current camera: after the user turned the dial they are the peaks
  // that stand on the photograph's skyline now.
  const std::vector<Hill *> candidates = skyline_candidates(&pic, sky);
  std::vector<Hill *> fresh;
  for (Hill *m : candidates)
    if (!pic.known_hills->contains(m))
      fresh.push_back(m);
  // The view's callback records the placements as one edit.
  if (ui.view->accept_skyline_peaks(fresh) == 0) {
    ui.status(false, candidates.empty()
                         ? "Accept Skyline Peaks: no labelled peak stands on the skyline."
                         : "Accept Skyline Peaks: no further peak on the skyline to make known.");
    return;
  }
  std::string names;
  size_t n = 0;
  for (Hill *m : fresh) {
    if (!pic.known_hills->contains(m))
      continue;
    names += (n++ ? ", " : "") + std::string(m->name ? m->name : "");
  }
  char text[96];
  snprintf(text, sizeof(text), "Accepted %zu skyline peak%s as known hills: ", n,
           n == 1 ? "" : "s");
  ui.status(false, text + names + ". Comp fits the camera to them.");
}

// The state taken from the history is given to the picture; the controls, titles and the
// report panel follow, and the status line says what changed: for an undo what the undone
// edit had done, for a redo what the edit done again does.
static void restore(Interactive &ui, bool undo) {
  const PictureState before = PictureState::of(ui.view->picture());
  const PictureState *s = undo ? ui.history.undo() : ui.history.redo();
  if (!s) {
    ui.status(false, undo ? "Nothing to undo." : "Nothing to redo.");
    return;
  }
  s->apply_to(ui.view->picture());
  ui.view->relabel_and_redraw();
  ui.set_values();
  ui.set_titles();
  ui.report_text->text(s->report.c_str());
  ui.o_report->textcolor(s->report_failed ? FL_RED : FL_FOREGROUND_COLOR);
  ui.o_report->redraw();
  const std::string changes = undo ? before.changes_from(*s) : s->changes_from(before);
  const char *done = undo ? "Undone" : "Redone";
  ui.status(false, changes.empty() ? std::string(done) + "." : done + (": " + changes) + ".");
}

void undo_cb(Fl_Widget *, void *data) { restore(state(data), true); }

void redo_cb(Fl_Widget *, void *data) { restore(state(data), false); }

void zoom_fit_cb(Fl_Widget *, void *data) { state(data).view->zoom_fit(); }
void zoom_actual_cb(Fl_Widget *, void *data) { state(data).view->zoom_actual(); }
void zoom_in_cb(Fl_Widget *, void *data) {
  VardelWidget *v = state(data).view;
  v->zoom_at(1.25, v->w() / 2, v->h() / 2);
}
void zoom_out_cb(Fl_Widget *, void *data) {
  VardelWidget *v = state(data).view;
  v->zoom_at(1 / 1.25, v->w() / 2, v->h() / 2);
}

void view_edit_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.record();
  ui.set_values();
  if (!ui.view->last_note.empty())
    ui.status(false, ui.view->last_note);
}

void save_distortion_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  double k0, k1, x0;
  ui.view->get_distortion_params(&k0, &k1, &x0);
  char buf[1024] = "";
  ui.view->get_distortion_profile_name(buf, sizeof(buf));
  const char *name = fl_input("Save Distortion Profile (k0=%f, k1=%f, x0=%f)", buf, k0, k1, x0);
  if (!name)
    return;
  std::string profile = name; // the dialog's buffer is reused by the next dialog
  if (ui.view->save_distortion_params(profile.c_str(), 0) != 0) {
    if (fl_choice("A profile with this name exists.\n", "Cancel", "Overwrite", nullptr) == 1)
      ui.view->save_distortion_params(profile.c_str(), 1);
  }
  ui.set_values();
}

void load_distortion_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  char buf[1024] = "";
  ui.view->get_distortion_profile_name(buf, sizeof(buf));
  const char *name = fl_input("Load Distortion Profile", buf);
  if (!name)
    return;
  std::string profile = name;
  if (ui.view->load_distortion_params(profile.c_str()) != 0)
    fl_alert("Could not load profile %s.", profile.c_str());
  else
    ui.set_values();
}

void about_cb(Fl_Widget *, void *) {
  fl_message("vardel -- Photogrammetry for Mountain Images.\nVersion %s\n\n"
             "Peak data of the bundled data file: OpenStreetMap contributors (ODbL 1.0).\n"
             "Built with FLTK, GSL, exiv2, libjpeg and libtiff.",
             vardel_version);
}

// Links of the README page: those inside the page and to local files are followed, a web
// address is not (the page view cannot show it).
static const char *readme_link(Fl_Widget *, const char *uri) {
  return (strncmp(uri, "http:", 5) == 0 || strncmp(uri, "https:", 6) == 0) ? nullptr : uri;
}

void readme_cb(Fl_Widget *, void *data) {
  // The README as the HTML page rendered at build time; the plain text where that is missing.
  char *html = file_installed_or_local(state(data).run_dir.c_str(), VARDEL_DOC_DIR, "README.html");
  char *path = html
                   ? nullptr
                   : file_installed_or_local(state(data).run_dir.c_str(), VARDEL_DOC_DIR, "README");
  if (!html && !path) {
    state(data).status(true, "README file not found");
    return;
  }
  // Each call opens a further window; closing one only hides it. The windows and their text
  // stay reachable here for the rest of the run.
  // (A list that is never destroyed: the windows stay reachable also while the program exits.)
  static std::vector<Fl_Window *> *windows = new std::vector<Fl_Window *>();
  Fl_Group *open_group = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Window *win = new Fl_Window(800, 600, "README");
  if (html) {
    // Paragraphs wrap at the window's width; the page's links lead to its sections.
    Fl_Help_View *page = new Fl_Help_View(0, 0, 800, 600);
    page->textfont(FL_HELVETICA);
    page->textsize(12);
    page->link(readme_link);
    win->resizable(page);
    win->end();
    page->load(html);
    free(html);
  } else {
    Fl_Text_Display *text = new Fl_Text_Display(0, 0, 800, 600);
    text->textfont(FL_COURIER);
    text->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    Fl_Text_Buffer *buffer = new Fl_Text_Buffer();
    text->buffer(buffer);
    win->resizable(text);
    win->end();
    buffer->loadfile(path, 131072);
    free(path);
  }
  Fl_Group::current(open_group);
  windows->push_back(win);
  win->show();
}

// The control window with its menu and widgets, the state of the interactive mode, and the
// start-up of its two windows. The callbacks are in MenuCallbacks.cpp.

#include "ControlWindow.h"

#include "MenuCallbacks.h"
#include "ReadmeWindow.h"
#include "WindowPlacement.h"

#include "Fl_Value_Dial.h"
#include "VardelWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  bar->add("&Option/Label &Text Size...", 0, label_size_cb, ui, 0);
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
  if (view && session.picture().get_image_filename())
    return session.picture().get_image_filename();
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
  const Panorama *pan = session.picture().panorama();
  show_value(s_center, pan->get_direction());
  show_value(s_nick, pan->get_nick_angle());
  show_value(s_focal_length, session.picture().get_focal_length_35mm());
  show_value(s_tilt, pan->get_tilt_angle());
  show_value(s_height_dist, pan->get_height_dist_ratio());
  show_field(i_center, pan->get_direction());
  show_field(i_focal_length, session.picture().get_focal_length_35mm());
  show_field(i_nick, pan->get_nick_angle());
  show_field(i_tilt, pan->get_tilt_angle());

  show_field(i_view_lat, pan->get_view_lat());
  show_field(i_view_long, pan->get_view_long());
  show_field(i_view_height, pan->get_view_height());

  // A copy: the view frees its name when the viewpoint changes.
  b_viewpoint->copy_label(pan->get_viewpoint());
  control_win->redraw();

  Fl_Menu_Item *normal = const_cast<Fl_Menu_Item *>(mb->find_item("&Projection/Normal Projection"));
  Fl_Menu_Item *panoramic =
      const_cast<Fl_Menu_Item *>(mb->find_item("&Projection/Panoramic Projection"));
  if (normal && panoramic) {
    if (pan->get_projection() == Camera::PROJECTION_RECTILINEAR) {
      normal->set();
      panoramic->clear();
    } else {
      normal->clear();
      panoramic->set();
    }
  }

  double k0, k1, x0;
  pan->get_distortion_params(&k0, &k1, &x0);
  i_distortion_k0->value(k0);
  i_distortion_k1->value(k1);
  i_distortion_x0->value(x0);
}

double Interactive::value(Value v, const Fl_Widget *sender) const {
  // The field's value when it sent the callback, else the slider's or the dial's.
  auto of = [sender](const Fl_Valuator *field, const Fl_Valuator *control) {
    return sender == field ? field->value() : control->value();
  };
  switch (v) {
  case Value::direction: return of(i_center, s_center);
  case Value::focal_length: return of(i_focal_length, s_focal_length);
  case Value::nick: return of(i_nick, s_nick);
  case Value::tilt: return of(i_tilt, s_tilt);
  case Value::visibility: return s_height_dist->value();
  case Value::track_width: return s_track_width->value();
  case Value::view_lat: return i_view_lat->value();
  case Value::view_long: return i_view_long->value();
  case Value::view_height: return i_view_height->value();
  case Value::k0: return i_distortion_k0->value();
  case Value::k1: return i_distortion_k1->value();
  case Value::x0: return i_distortion_x0->value();
  }
  return NAN;
}

const Fl_Menu_Item *Interactive::menu_item(const char *path) const {
  return mb ? mb->find_item(path) : nullptr;
}

void Interactive::set_menu_item(const char *path, bool on) {
  Fl_Menu_Item *item = const_cast<Fl_Menu_Item *>(menu_item(path));
  if (item && on)
    item->set();
  else if (item)
    item->clear();
}

void Interactive::show_report(const std::string &text, bool failed) {
  report_text->text(text.c_str());
  o_report->textcolor(failed ? FL_RED : FL_FOREGROUND_COLOR);
  o_report->redraw();
}

void Interactive::enable_track_width() { s_track_width->activate(); }

void Interactive::status(bool error, const std::string &text) {
  if (error)
    fprintf(stderr, "%s\n", text.c_str());
  status_message = text;
  if (!status_line)
    return;
  status_line->labelcolor(error ? FL_RED : FL_FOREGROUND_COLOR);
  // A message longer than the line shows its first sentence (to the first ". "), and the
  // whole of it on hover (the toolkit's tooltip wraps it).
  if (!fl_display)
    fl_open_display();
  fl_font(status_line->labelfont(), status_line->labelsize());
  if (fl_width(text.c_str()) + 8 > status_line->w()) {
    const size_t end = text.find(". ");
    status_line->copy_label(end == std::string::npos ? text.c_str()
                                                     : text.substr(0, end + 1).c_str());
    status_line->copy_tooltip(text.c_str());
  } else {
    status_line->copy_label(text.c_str());
    status_line->tooltip(nullptr);
  }
  status_line->redraw();
}

void Interactive::record(const std::string &merge_key) {
  if (!session.picture().loaded())
    return;
  // The report panel's text goes with the state, for undo and redo to show again.
  std::string report;
  bool report_failed = false;
  if (report_text) {
    char *text = report_text->text();
    report = text ? text : "";
    free(text);
    report_failed = o_report && o_report->textcolor() == FL_RED;
  }
  session.record(merge_key, report, report_failed);
  set_titles();
}

void Interactive::set_titles() {
  const char *file = view && session.picture().get_image_filename()
                         ? session.picture().get_image_filename()
                         : nullptr;
  if (view_win) {
    std::string title = file ? std::string(fl_filename_name(file)) : std::string();
    if (file && session.history().modified())
      title += " *";
    title += file ? " \xe2\x80\x94 vardel" : "vardel"; // an em dash
    if (!view_win->label() || title != view_win->label())
      view_win->copy_label(title.c_str());
  }
  if (control_win && (!control_win->label() || strcmp(control_win->label(), "vardel controls")))
    control_win->label("vardel controls");
}

bool Interactive::may_discard() {
  const char *file = session.picture().get_image_filename();
  if (!file || !session.history().modified())
    return true;
  const std::string path = file; // a copy: saving does not change it, but loading would
  // fl_choice answers 0 for the first button and also when the dialog is closed; the second
  // button is the default one (Return).
  switch (fl_choice("Save changes to %s?", "Cancel", "Save", "Discard", path.c_str())) {
  case 1:
    if (session.save_image(path.c_str()) != 0) {
      status(true, "Saving " + path + " failed; nothing was discarded.");
      return false;
    }
    session.history().mark_saved();
    set_titles();
    status(false, "Saved " + path + ".");
    return true;
  case 2: return true;
  default: return false;
  }
}

// ---- start-up ------------------------------------------------------------------------------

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
  VardelWidget *view = ui->view = new VardelWidget(0, 0, 800, 600 - status_h, ui->session);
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
    const std::string now = ui->status_text();
    const bool ours = now.rfind(text, 0) == 0;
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
    ui->set_menu_item(ask_item, false);
  double label_size = 0;
  interactive_prefs().get(label_size_key, label_size, 0.0);
  view->set_label_text_size(label_size >= 0 && label_size <= max_label_text_size ? label_size : 0);

  if (!data_file || !add_data_file(*ui, data_file))
    ui->status(true, std::string("Could not load the mountain data file ") +
                         (data_file ? data_file : "") + ".");
  Session &session = ui->session;
  session.set_height_dist_ratio(visibility);
  if (ui->start_image) {
    const char *file = ui->start_image->c_str();
    if (session.load_image(file, VardelWidget::max_picture_bytes()) != 0)
      ui->status(true,
                 std::string("Could not load ") + file + ": " + load_failure_reason(file) + ".");
  }
  if (k0_k1_x0)
    session.set_distortion_params(k0_k1_x0[0], k0_k1_x0[1], k0_k1_x0[2]);
  if (session.picture().loaded()) {
    // The loaded state is the picture with the command line's distortion.
    session.restart_history();
    ui->status(false, "Loaded " + std::string(session.picture().get_image_filename()) + "." +
                          terrain_height_note(session));
  }
  ui->set_values();
  ui->set_titles();
  return ui;
}

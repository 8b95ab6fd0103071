// The callbacks of the interactive mode: every menu item, control and window callback works
// on the session and the single view through the state in its user data.

#include "MenuCallbacks.h"

#include "ControlWindow.h"

#include "JPEGOutputImage.h"
#include "LabelledPicture.h"
#include "Orientation.h"
#include "ScreenDump.h"
#include "VardelWidget.h"
#include "Version.h"
#include "choose_hill.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef VARDEL_DATA_DIR
#define VARDEL_DATA_DIR "/usr/local/share/vardel"
#endif

static Interactive &state(void *data);
static bool same_file(const char *a, const char *b);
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
Fl_Preferences &interactive_prefs() {
  static Fl_Preferences prefs(Fl_Preferences::USER, "vardel", "vardel/Interactive");
  return prefs;
}

const char *const ask_item = "&Option/&Ask Before Replacing";
const char *const label_size_key = "label_text_size";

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

// The note that a viewpoint without a height, or below the ground, now stands on the terrain:
// " Height of the viewpoint taken from the terrain: <h> m." after a load, else empty.
std::string terrain_height_note(const Session &session) {
  if (!session.height_from_terrain())
    return std::string();
  char text[128];
  snprintf(text, sizeof(text), " Height of the viewpoint taken from the terrain: %.0f m.",
           session.picture().panorama()->get_view_height());
  return text;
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
  if (data && state(data).view) {
    state(data).session.cancel_open_orientation();
    state(data).session.picture().panorama()->stop_horizon_in_background();
  }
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
  if (ui.session.load_image(file.c_str(), VardelWidget::max_picture_bytes()) != 0) {
    ui.status(true, "Could not load " + file + ": " + load_failure_reason(file.c_str()) +
                        ". The picture shown stays.");
    return;
  }
  ui.replace_confirmed.clear();
  ui.set_titles();
  ui.view_win->redraw();
  ui.set_values();
  const char *vp = ui.session.picture().panorama()->get_viewpoint();
  char text[1024];
  snprintf(text, sizeof(text), "Loaded %s (%d x %d pixels)%s%s.", file.c_str(),
           ui.session.picture().width(), ui.session.picture().height(), vp ? ", viewpoint " : "",
           vp ? vp : "");
  ui.status(false, text + terrain_height_note(ui.session));
  add_region_note(ui);
  start_open_orientation(ui);
}

void track_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  std::string file = choose_file(ui, "Track File?", nullptr, nullptr);
  if (file.empty())
    return;
  std::string why;
  if (ui.session.load_track(file.c_str(), &why) == 0) {
    ui.enable_track_width();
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
  const Fl_Menu_Item *item = ui.menu_item(ask_item);
  return !item || item->value();
}

// Sets the question on or off, in the menu and in the preferences.
static void set_ask_before_replacing(Interactive &ui, bool ask) {
  ui.set_menu_item(ask_item, ask);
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
  const char *own = ui.session.picture().get_image_filename();
  if (!own || !ui.session.picture().loaded()) {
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
  if (ui.session.save_image(file.c_str()) != 0) {
    ui.status(true, "Saving " + file + " failed; the original is unchanged.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
    return;
  }
  ui.session.history().mark_saved();
  ui.set_titles();
  ui.status(false, "Saved " + file + ".");
}

void save_as_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  if (!ui.session.picture().get_image_filename() || !ui.session.picture().loaded()) {
    ui.status(true, "Save Image As: no picture loaded.");
    return;
  }
  std::string file = choose_file(ui, "Save Image As?", nullptr, ui.image_path(), true);
  if (file.empty() || !confirm_overwrite(file.c_str()))
    return;
  if (ui.session.save_image(file.c_str()) != 0) {
    ui.status(true, "Saving " + file + " failed.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
    return;
  }
  // Saved onto the picture's own file, the state on disk is the current one. The file, not
  // the name's spelling: the chooser gives an absolute path where the picture may have been
  // opened by a relative one (as on the command line).
  const char *own = ui.session.picture().get_image_filename();
  if (own && same_file(file.c_str(), own)) {
    ui.session.history().mark_saved();
    ui.set_titles();
  }
  ui.status(false, "Saved " + file + ".");
}

// The view as shown, captured before the chooser opens (so that the chooser never shows in it),
// into a JPEG of quality 95. The dump holds the whole picture at its own size, whatever the
// zoom: the view is drawn at the picture's size and zoom 1 for it, then gets back its size and
// zoom.
static void dump_window(Interactive &ui) {
  fl_cursor(FL_CURSOR_WAIT, FL_BLACK, FL_WHITE);
  // With the terrain's skyline and labels of the viewpoint, should its horizon be on its way.
  ui.view->wait_for_horizon();
  const ViewTransform shown = ui.view->view_transform();
  const int vw = ui.view->w(), vh = ui.view->h();
  if (ui.session.picture().loaded()) {
    ui.view->resize(ui.view->x(), ui.view->y(), ui.session.picture().width(),
                    ui.session.picture().height());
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

// The labelled picture as -o writes it (write_labelled_picture with the text library), at the
// view's label text size and with the hidden hills when they are shown; a name without the
// extension of a labelled picture gets ".jpg".
static void dump_labelled_picture(Interactive &ui, LabelText *text) {
  std::string file = choose_file(ui, "Save Labelled Picture As?", "*.jpg", nullptr, true);
  if (file.empty())
    return;
  if (label_format(file) == LabelFormat::none)
    file += ".jpg";
  if (!confirm_overwrite(file.c_str()))
    return;
  fl_cursor(FL_CURSOR_WAIT, FL_BLACK, FL_WHITE);
  // The terrain's hidden hills of the viewpoint, should its horizon be on its way.
  ui.view->wait_for_horizon();
  LabelOptions options;
  options.text_size = ui.view->get_label_text_size();
  const Fl_Menu_Item *hidden = ui.menu_item("&Option/Show Hidden");
  options.with_hidden = hidden && hidden->value();
  const int failed = write_labelled_picture(ui.session.picture(), file.c_str(), text, options);
  fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
  if (failed) {
    ui.status(true, "Saving " + file + " failed.");
    fl_message("ERROR: Saving image %s failed.", file.c_str());
  } else {
    ui.status(false, "Saved the labelled picture " + file + ".");
  }
}

void dump_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  if (!ui.session.picture().loaded()) {
    dump_window(ui);
    return;
  }
  std::string why = "the program has no text library";
  LabelText *text = ui.label_text ? ui.label_text(&why) : nullptr;
  // fl_choice answers 0 for the first button and also when the dialog is closed; the second
  // is the default (Return).
  if (text) {
    switch (fl_choice("Save the labelled picture (as vardel -o writes it) or the window as "
                      "shown?",
                      "Cancel", "Labelled Picture", "Window as Shown")) {
    case 1: dump_labelled_picture(ui, text); return;
    case 2: dump_window(ui); return;
    default: return;
    }
  }
  ui.status(true, "No labelled picture: " + why + ".");
  if (fl_choice("The labelled picture cannot be made: %s.\nSave the window as shown?", "Cancel",
                "Window as Shown", nullptr, why.c_str()) == 1)
    dump_window(ui);
}

void label_size_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  char current[32];
  snprintf(current, sizeof current, "%g", ui.view->get_label_text_size());
  const char *answer =
      fl_input("Label text size, pixels (0: automatic, the picture's smaller side / 65, at "
               "least 10; now %d):",
               current, ui.view->label_text_size());
  if (!answer)
    return;
  char *end = nullptr;
  const double size = strtod(answer, &end);
  while (end && *end == ' ')
    end++;
  if (end == answer || !end || *end || !(size >= 0 && size <= max_label_text_size)) {
    ui.status(true, std::string("Label text size: \"") + answer + "\" is no size from 0 to " +
                        std::to_string(int(max_label_text_size)) + " pixels.");
    return;
  }
  set_label_text_size(ui, size);
  char done[64];
  snprintf(done, sizeof done, "Label text size: %d px%s.", ui.view->label_text_size(),
           size > 0 ? "" : " (automatic)");
  ui.status(false, done);
}

void set_label_text_size(Interactive &ui, double size) {
  ui.view->set_label_text_size(size);
  interactive_prefs().set(label_size_key, ui.view->get_label_text_size());
  interactive_prefs().flush();
}

// A changed camera value: the control that was not used shows it too, and the history takes
// the new state; the steps of one drag of a slider or the dial are one edit.
static void camera_changed(Interactive &ui, const char *key) {
  ui.set_values();
  ui.record(Fl::event() == FL_DRAG ? key : "");
}

void focal_length_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.session.set_focal_length_35mm(ui.value(Interactive::Value::focal_length, w));
  camera_changed(ui, "focal length");
}
void angle_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.session.set_direction(ui.value(Interactive::Value::direction, w));
  camera_changed(ui, "direction");
}
void nick_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.session.set_nick_angle(ui.value(Interactive::Value::nick, w));
  camera_changed(ui, "nick");
}
void tilt_cb(Fl_Widget *w, void *data) {
  Interactive &ui = state(data);
  ui.session.set_tilt_angle(ui.value(Interactive::Value::tilt, w));
  camera_changed(ui, "tilt");
}
void h_d_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.session.set_height_dist_ratio(ui.value(Interactive::Value::visibility));
}
void view_lat_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.session.set_view_lat(ui.value(Interactive::Value::view_lat));
  ui.record();
  // A position typed in another region: the note alone.
  const std::string note = ui.region_note();
  if (!note.empty())
    ui.status(false, note);
}
void view_long_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.session.set_view_long(ui.value(Interactive::Value::view_long));
  ui.record();
  // A position typed in another region: the note alone.
  const std::string note = ui.region_note();
  if (!note.empty())
    ui.status(false, note);
}
void view_height_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.session.set_view_height(ui.value(Interactive::Value::view_height));
  ui.record();
}
void track_width_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.view->set_track_width(ui.value(Interactive::Value::track_width));
}

void distortion_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  ui.session.set_distortion_params(ui.value(Interactive::Value::k0),
                                   ui.value(Interactive::Value::k1),
                                   ui.value(Interactive::Value::x0));
  ui.record();
}

void proj_normal_cb(Fl_Widget *, void *data) {
  state(data).session.set_projection(Camera::PROJECTION_RECTILINEAR);
  state(data).record();
}

void proj_panoramic_cb(Fl_Widget *, void *data) {
  state(data).session.set_projection(Camera::PROJECTION_CYLINDRICAL);
  state(data).record();
}

void hidden_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // The check item is already toggled when its callback runs.
  const Fl_Menu_Item *item = ui.menu_item("&Option/Show Hidden");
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
  if (!view || !session.picture().loaded() ||
      std::isnan(session.picture().panorama()->get_view_lat()) ||
      std::isnan(session.picture().panorama()->get_view_long()) || data_files.empty() ||
      session.picture().panorama()->data_hills_within(region_radius_m) > 0)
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
  const std::string now = ui.status_text();
  if (note.empty() || now.find(note) != std::string::npos)
    return;
  ui.status(false, now.empty() ? note : now + " " + note);
}

bool add_data_file(Interactive &ui, const std::string &file) {
  if (ui.session.load_data(file.c_str()) != 0)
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
  const int near = ui.session.picture().panorama()->data_hills_within(region_radius_m);
  char text[64];
  snprintf(text, sizeof text, " (%d hills within %.0f km of the viewpoint).", near,
           region_radius_m / 1000);
  ui.status(false, "Loaded the data file " + file + (near > 0 ? text : "."));
  add_region_note(ui);
}

void load_start_terrain(Interactive *ui, const char *file) {
  if (file) {
    // A terrain named on the command line is shown as its skyline at once.
    if (ui->session.load_terrain(file) == 0) {
      ui->set_menu_item("&Option/Show S&kyline", true);
      ui->view->set_show_skyline(true);
      if (ui->session.height_from_terrain())
        ui->status(false,
                   "Loaded terrain " + std::string(file) + "." + terrain_height_note(ui->session));
    }
    return;
  }
  char buf[4096];
  if (terrain_prefs().get("file", buf, "", sizeof buf) && buf[0] &&
      ui->session.load_terrain(buf) == 0 && ui->session.height_from_terrain())
    ui->status(false,
               "Loaded terrain " + std::string(buf) + "." + terrain_height_note(ui->session));
}

void terrain_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  std::string file = choose_file(ui, "Terrain File?", nullptr, nullptr);
  if (file.empty())
    return;
  if (ui.session.load_terrain(file.c_str()) != 0) {
    fl_message("The terrain %s cannot be used; going on without it.", file.c_str());
    return;
  }
  terrain_prefs().set("file", file.c_str());
  terrain_prefs().flush();
  ui.set_values();
  ui.status(false, "Loaded terrain " + file + "." + terrain_height_note(ui.session));
}

void skyline_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  // The check item is already toggled when its callback runs.
  const Fl_Menu_Item *item = ui.menu_item("&Option/Show S&kyline");
  ui.view->set_show_skyline(item && item->value());
}

void photo_skyline_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const Fl_Menu_Item *item = ui.menu_item("&Option/Show &Photo Skyline");
  ui.view->set_show_photo_skyline(item && item->value());
}

void ridges_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  const Fl_Menu_Item *item = ui.menu_item("&Option/Show &Ridges");
  ui.view->set_show_ridges(item && item->value());
}

void viewpoint_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  Hill *m = choose_hill(ui.session.picture().panorama()->get_all_hills(), "Choose Viewpoint");
  if (!m)
    return;
  ui.session.set_viewpoint(m);
  ui.set_values();
  ui.record();
  ui.status(false, std::string("Viewpoint ") + (m->name ? m->name : "") + ".");
  add_region_note(ui);
}

void comp_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  fl_cursor(FL_CURSOR_WAIT, FL_BLACK, FL_WHITE);
  const int ret = ui.session.calibrate();
  fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
  ui.set_values();
  const CalibrationReport &report = ui.session.picture().panorama()->get_calibration_report();
  // The report belongs to this fit when it agrees with the result; a bare status line else.
  std::string text;
  if ((ret != 0) == (report.status != 0))
    text = report.text();
  else
    text = ret == 0 ? "Calibration done.\n" : "Calibration failed.\n";
  ui.show_report(text, ret != 0);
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
  Picture &pic = ui.session.picture();
  if (!pic.loaded()) {
    ui.status(true, "Orient: no picture loaded.");
    return;
  }
  if (!pic.panorama()->get_line_of_sight().terrain()) {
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
  // An orientation of the picture as it opened gives way to this one.
  ui.session.cancel_open_orientation();
  ui.status(false, "Orienting from the skyline...");
  fl_cursor(FL_CURSOR_WAIT);
  Fl::flush();
  const OrientResult r = ui.session.orient_from_skyline();
  fl_cursor(FL_CURSOR_DEFAULT);
  if (!r.ok) {
    ui.status(true, "Not oriented: " + r.reason + ".");
    return;
  }
  // Both skylines are drawn over the picture, the terrain's and the photograph's, so the
  // match shows.
  for (const char *path : {"&Option/Show S&kyline", "&Option/Show &Photo Skyline"})
    ui.set_menu_item(path, true);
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

// The state taken from the history is given to the picture; the controls, titles and the
// report panel follow, and the status line says what changed: for an undo what the undone
// edit had done, for a redo what the edit done again does.
static void restore(Interactive &ui, bool undo) {
  std::string changes;
  const PictureState *s = ui.session.step(undo, &changes);
  if (!s) {
    ui.status(false, undo ? "Nothing to undo." : "Nothing to redo.");
    return;
  }
  ui.set_values();
  ui.set_titles();
  ui.show_report(s->report, s->report_failed);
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
  ui.session.picture().panorama()->get_distortion_params(&k0, &k1, &x0);
  char buf[1024] = "";
  ui.session.picture().get_distortion_profile_name(buf, sizeof(buf));
  const char *name = fl_input("Save Distortion Profile (k0=%f, k1=%f, x0=%f)", buf, k0, k1, x0);
  if (!name)
    return;
  std::string profile = name; // the dialog's buffer is reused by the next dialog
  if (ui.session.picture().save_distortion_params(profile.c_str(), 0) != 0) {
    if (fl_choice("A profile with this name exists.\n", "Cancel", "Overwrite", nullptr) == 1)
      ui.session.picture().save_distortion_params(profile.c_str(), 1);
  }
  ui.set_values();
}

void load_distortion_cb(Fl_Widget *, void *data) {
  Interactive &ui = state(data);
  char buf[1024] = "";
  ui.session.picture().get_distortion_profile_name(buf, sizeof(buf));
  const char *name = fl_input("Load Distortion Profile", buf);
  if (!name)
    return;
  std::string profile = name;
  if (ui.session.picture().load_distortion_params(profile.c_str()) != 0)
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

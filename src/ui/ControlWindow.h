// The interactive mode's windows: the control window with its menu bar, dial, sliders, fields
// and the calibration button; the image view window; and the one object that holds the mode's
// state, which the callbacks (MenuCallbacks.h) act on.

#ifndef VARDEL_CONTROLWINDOW_H
#define VARDEL_CONTROLWINDOW_H

#include "EditHistory.h"
#include "FileLookup.h"
#include "PreferencesProfileStore.h"
#include "Session.h"

#include <optional>
#include <string>
#include <vector>

class Fl_Box;
class LabelText;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Value_Dial;
class Fl_Value_Input;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class VardelWidget;

/// The interactive mode's state: its two windows, the control window's widgets, the image view,
/// the session and what the command line gave the mode. create_windows builds it; every
/// callback (MenuCallbacks.h) reaches it through its user data (a pointer to this object). The
/// control window's widgets are its own: the callbacks read and set them through value,
/// menu_item, set_menu_item, show_report and set_values. The widgets belong to their windows;
/// the object and its windows live until the program exits.
class Interactive {
public:
  std::string run_dir; ///< folder of the program's own path (argv[0]), for files beside it
  /// The picture named on the command line, or none. Once the session holds a picture its path
  /// is the picture's own (Picture::get_image_filename); see image_path.
  std::optional<std::string> start_image;

  VardelWidget *view = nullptr; ///< the single image view, filling its window above the status line
  Fl_Box *status_line = nullptr;    ///< the last message, at the bottom of the view window
  Fl_Window *view_win = nullptr;    ///< the image view window
  Fl_Window *control_win = nullptr; ///< the control window

  /// Path of the current picture: the session's once it holds one, before that the picture of the
  /// command line; null when there is neither. Valid until the next picture is loaded.
  const char *image_path() const;
  /// The picture with the user's edits of it since it was loaded (for undo and redo and the
  /// question before work is discarded), which the callbacks act on and the view shows; its
  /// distortion profiles are those of the user's preferences.
  Session session{PreferencesProfileStore::user()};
  /// The picture file whose replacement by File/Save Image the user confirmed (asked once per
  /// picture); empty before. Loading a picture clears it.
  std::string replace_confirmed;
  /// The mountain data files loaded, in order: the start's, then File/Load Data File's.
  std::vector<std::string> data_files;
  /// "No hills of <files> within 300 km of the viewpoint: load a data file for this region
  /// (File/Load Data File, or vardel-peaks)." while a picture with a viewpoint position is
  /// loaded and no hill of the data files lies within 300 km of it; empty otherwise.
  std::string region_note();
  /// Folder of the file chosen last in a file chooser (kept in the user's preferences).
  std::string last_folder;
  /// Opens the text library of the labelled picture (the program's text module) on the first
  /// call and gives it, or null with the reason in *error (then on every call); owned by the
  /// program. Null when the program gave none: File/Screen Dump then offers the window only.
  LabelText *(*label_text)(std::string *error) = nullptr;

  /// Copies the picture's camera and viewpoint into the control window's widgets. A position the
  /// picture does not have (NaN) leaves its field empty.
  void set_values();
  /// Shows `text` in the status line, in red when `error`; an error also goes to standard
  /// error. A text wider than the line is also its tooltip, which shows it whole.
  void status(bool error, const std::string &text);
  /// The whole of the last message given to status (the line may show its first sentence).
  const std::string &status_text() const { return status_message; }
  /// Records the picture's state after an edit in the history (EditHistory::record with
  /// `merge_key`) and updates the titles.
  void record(const std::string &merge_key = std::string());
  /// Titles the windows: "<file> — vardel" (with " *" after the file while it has unsaved
  /// changes) or "vardel" without a picture, and "vardel controls".
  void set_titles();
  /// Before the picture's changes would be lost: with unsaved changes asks "Save changes to
  /// <file>?" (Save, Discard, Cancel). True when the caller may go on: nothing to save,
  /// Discard, or Save and the saving succeeded; false for Cancel, a closed dialog or a failed
  /// save.
  bool may_discard();

  /// A value of the control window.
  enum class Value {
    direction,    ///< view direction, degrees (the dial, or its field)
    focal_length, ///< focal length for 35 mm film, millimetres
    nick,         ///< nick (pitch), degrees
    tilt,         ///< tilt, degrees
    visibility,   ///< minimum height / distance ratio
    track_width,  ///< width factor of the GPS track lines
    view_lat,     ///< the viewpoint's latitude, degrees
    view_long,    ///< the viewpoint's longitude, degrees
    view_height,  ///< the viewpoint's height, metres
    k0,           ///< the distortion's k0, k1 and x0
    k1,
    x0
  };
  /// The value `v` as the user left it: the typed field's when the field is `sender` (the
  /// widget whose callback runs), else the slider's or the dial's.
  double value(Value v, const Fl_Widget *sender = nullptr) const;
  /// The menu bar's item at `path` (as Fl_Menu_::find_item takes it), or null.
  const Fl_Menu_Item *menu_item(const char *path) const;
  /// Turns the check item at `path` on or off (nothing when there is none); no callback runs.
  void set_menu_item(const char *path, bool on);
  /// Shows `text` in the report panel, in red when `failed`.
  void show_report(const std::string &text, bool failed);
  /// Lets the user change the track lines' width (once a track is loaded).
  void enable_track_width();

private:
  std::string status_message; ///< see status_text
  friend Fl_Window *create_control_window(Interactive *ui);
  friend struct InteractiveTestAccess;

  // The control window's widgets, made by create_control_window.
  Fl_Menu_Bar *mb = nullptr;
  Fl_Value_Dial *s_center = nullptr;         ///< view direction, degrees
  Fl_Value_Slider *s_focal_length = nullptr; ///< focal length for 35 mm film, millimetres
  Fl_Value_Slider *s_nick = nullptr;         ///< nick (pitch), degrees
  Fl_Value_Slider *s_tilt = nullptr;         ///< tilt, degrees
  Fl_Value_Slider *s_height_dist = nullptr;  ///< visibility: minimum height / distance ratio
  Fl_Value_Slider *s_track_width = nullptr;  ///< width factor of the GPS track lines
  /// Typed values beside the dial and the sliders (applied on Enter; Up and Down step them).
  Fl_Value_Input *i_center = nullptr, *i_focal_length = nullptr, *i_nick = nullptr,
                 *i_tilt = nullptr;
  Fl_Box *b_viewpoint = nullptr; ///< the viewpoint's name as its label
  Fl_Value_Input *i_view_lat = nullptr, *i_view_long = nullptr, *i_view_height = nullptr;
  Fl_Value_Input *i_distortion_k0 = nullptr, *i_distortion_k1 = nullptr, *i_distortion_x0 = nullptr;
  /// Read-only panel under the other controls with the report of the last comp (empty before).
  Fl_Text_Display *o_report = nullptr;
  Fl_Text_Buffer *report_text = nullptr; ///< the panel's text, owned with the state
};

/// Builds the 440 × 540 control window with all its widgets and the menu into `ui`, not shown,
/// and returns it. Its report panel takes every change of its height; its width stays. Menu
/// shortcuts work in every window of the program, not only in the control window.
Fl_Window *create_control_window(Interactive *ui);
/// Adds the menu items (File, Projection, Distortion, Option, Help) to `bar`, each with `ui` as
/// its user data.
void fill_menubar(Fl_Menu_Bar *bar, Interactive *ui);

/// The interactive start-up up to showing the windows: the control window, the view window
/// with its scroll area and view, the picture `image` (if not null) with both windows titled by
/// it, the distortion `k0_k1_x0` (if not null), the window sized to the picture and the
/// screen, the data file and the visibility, and the control window filled from the view.
/// `run_dir` is the folder of the program's own path. Returns the new state, which is never
/// freed: it lives as long as its windows.
Interactive *create_windows(const char *run_dir, const char *image, const char *data_file,
                            double visibility, const double *k0_k1_x0);

#endif

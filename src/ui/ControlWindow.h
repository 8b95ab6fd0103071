// The interactive mode's windows: the control window with its menu bar, dial, sliders, fields
// and the calibration button; the image view window; the one object that holds the mode's
// state; and every callback between the windows and the view.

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
class Fl_Menu_Bar;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Value_Dial;
class Fl_Value_Input;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class VardelWidget;

/// The interactive mode's state: its two windows, the control window's widgets, the image view
/// and what the command line gave the mode. create_windows builds it; every callback below
/// reaches it through its user data (a pointer to this object). The widgets belong to their
/// windows; the object and its windows live until the program exits.
struct Interactive {
  std::string run_dir; ///< folder of the program's own path (argv[0]), for files beside it
  /// The picture named on the command line, or none. Once the session holds a picture its path
  /// is the picture's own (Picture::get_image_filename); see image_path.
  std::optional<std::string> start_image;

  VardelWidget *view = nullptr; ///< the single image view, filling its window above the status line
  Fl_Box *status_line = nullptr;    ///< the last message, at the bottom of the view window
  Fl_Window *view_win = nullptr;    ///< the image view window
  Fl_Window *control_win = nullptr; ///< the control window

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

  /// Copies the view's parameters into the control window's widgets. A position the picture
  /// does not have (NaN) leaves its field empty.
  void set_values();
  /// Shows `text` in the status line, in red when `error`; an error also goes to standard
  /// error. A text wider than the line is also its tooltip, which shows it whole.
  void status(bool error, const std::string &text);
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
};

/// 1 when `path` may be written: it does not exist, or the user chose "Overwrite" in the
/// question "<path> exists."; 0 when the user chose "Cancel" or closed the dialog.
int confirm_overwrite(const char *path);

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

/// The terrain at start-up: the elevation model `file` (the command line's -T) when not null,
/// else the one last loaded with File/Load Terrain (the preferences' "terrain/file"), if any.
/// One that cannot be used is reported on standard error and left out. A terrain of the command
/// line turns Option/Show Skyline on.
void load_start_terrain(Interactive *ui, const char *file);

/// The data file at start-up, after create_windows: without a data file on the command line
/// (`from_command_line` false) also the one last loaded with File/Load Data File (the
/// preferences' "data/file"), unless it is loaded already; one that cannot be read is reported
/// in the status line. Then the status line gets the region's note (Interactive::region_note),
/// if any.
void load_start_data(Interactive *ui, bool from_command_line);
/// Whether `file` is the data file the program finds by itself (vardel.dat, installed or beside
/// the program in `run_dir`), which it uses when the command line names none.
bool is_bundled_data_file(const char *run_dir, const char *file);

/// The callbacks. Each is given the state (Interactive *) as its user data, which the menu
/// items, widgets and windows carry; none uses its widget argument, which may be null.
void quit_cb(Fl_Widget *, void *);
void open_cb(Fl_Widget *, void *);
void track_cb(Fl_Widget *, void *);
/// File/Save Image: writes the picture with its view parameters onto the file it was loaded
/// from. The first time for a picture it asks "Replace the original picture <file> ...?"
/// (Cancel, Replace — the default, Return —, Always Replace, which turns Option/Ask Before
/// Replacing off); the unsaved mark goes once it is written.
void save_cb(Fl_Widget *, void *);
/// File/Save Image As: a file chosen in the chooser "Save Image As?" (proposing the picture's
/// own), with the question "<file> exists." before an existing one is replaced.
void save_as_cb(Fl_Widget *, void *);
/// Option/Ask Before Replacing: whether File/Save Image asks before it replaces a picture's
/// original, on or off, kept in the preferences ("ask_before_replacing") for the next start.
void ask_replace_cb(Fl_Widget *, void *);
void dump_cb(Fl_Widget *, void *);
void focal_length_cb(Fl_Widget *, void *);
void angle_cb(Fl_Widget *, void *);
void nick_cb(Fl_Widget *, void *);
void tilt_cb(Fl_Widget *, void *);
void h_d_cb(Fl_Widget *, void *);
void view_lat_cb(Fl_Widget *, void *);
void view_long_cb(Fl_Widget *, void *);
void view_height_cb(Fl_Widget *, void *);
void track_width_cb(Fl_Widget *, void *);
void viewpoint_cb(Fl_Widget *, void *);
void proj_normal_cb(Fl_Widget *, void *);
void proj_panoramic_cb(Fl_Widget *, void *);
void hidden_cb(Fl_Widget *, void *);
/// File/Load Terrain: an elevation model chosen in a file dialog, remembered in the preferences
/// once it loaded.
void terrain_cb(Fl_Widget *, void *);
/// File/Load Data File: a further mountain data file chosen in a file dialog ("Data File?"),
/// added to the hills and remembered in the preferences for the next start without -d; the
/// status line says how many of its hills lie near the viewpoint, or the region's note.
void data_cb(Fl_Widget *, void *);
/// Option/Show Skyline: the terrain's skyline over the picture, on or off.
void skyline_cb(Fl_Widget *, void *);
/// Option/Show Ridges: the terrain's nearer ridges over the picture, fainter, on or off.
void ridges_cb(Fl_Widget *, void *);
/// Fits the view to the known hills' placements, refreshes the controls and shows the fit's
/// report in the report panel (red on failure, its first line then "Calibration failed: ...").
/// Prints nothing: the fit reports on standard error itself.
void comp_cb(Fl_Widget *, void *);
/// Orients the picture from its skyline and the loaded terrain (orient): on a confident match
/// the camera is set, the terrain's skyline shown and the step recorded for undo; the status
/// line gives the result and confidence, or why there was no match.
void orient_cb(Fl_Widget *, void *);
/// Edit/Accept Skyline Peaks: the labelled peaks that stand on the photograph's skyline of the
/// last confident orientation (skyline_candidates with the current camera) become known hills,
/// placed on that skyline at their columns as a drag would place them, as one edit; the
/// status line names them, or says why there were none.
void accept_peaks_cb(Fl_Widget *, void *);
/// Option/Show Photo Skyline: the skyline found in the photograph, on or off.
void photo_skyline_cb(Fl_Widget *, void *);
void save_distortion_cb(Fl_Widget *, void *);
void load_distortion_cb(Fl_Widget *, void *);
void distortion_cb(Fl_Widget *, void *);
void about_cb(Fl_Widget *, void *);
/// Edit/Undo and Edit/Redo: the picture's state before the last edit, or after the last undo.
void undo_cb(Fl_Widget *, void *);
void redo_cb(Fl_Widget *, void *);
/// View/Zoom to Fit, Actual Size, Zoom In, Zoom Out.
void zoom_fit_cb(Fl_Widget *, void *);
void zoom_actual_cb(Fl_Widget *, void *);
void zoom_in_cb(Fl_Widget *, void *);
void zoom_out_cb(Fl_Widget *, void *);
/// The view's callback after the user changed the picture with the mouse: records the state.
void view_edit_cb(Fl_Widget *, void *);
/// Places the control window at the right edge of the screen's work area and the view window
/// in the space left of it, both fully on the screen and apart, frames included (estimated
/// before the windows are shown), both as high as the work area.
void lay_out_windows(Interactive *ui);
/// After both windows are shown: once a window manager has framed them (up to 3 s), lays them
/// out again with the frames' real sizes (_NET_FRAME_EXTENTS) and corrects the places where
/// the window manager put them. `ui` must live until then (the program's state does).
void settle_windows(Interactive *ui);
/// Help/Readme: a further 800 × 600 window "README" with the page README.html (rendered from
/// the README at build time) in a Fl_Help_View, wrapped, its links inside the page followed and
/// web addresses not; the plain README, wrapped, where the page is missing; "README file not
/// found" in the status line (and on standard error) when neither is found.
void readme_cb(Fl_Widget *, void *);

#endif

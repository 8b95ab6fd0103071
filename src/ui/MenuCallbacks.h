// The callbacks of the interactive mode's menu, controls and windows, the file questions they
// ask, and the start-up steps that share the menu's preferences (the data file and the terrain
// loaded last).

#ifndef VARDEL_MENUCALLBACKS_H
#define VARDEL_MENUCALLBACKS_H

#include <string>

class Fl_Preferences;
class Fl_Widget;
class Session;
class Interactive;

/// 1 when `path` may be written: it does not exist, or the user chose "Overwrite" in the
/// question "<path> exists."; 0 when the user chose "Cancel" or closed the dialog.
int confirm_overwrite(const char *path);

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
/// File/Screen Dump: asks whether to save the labelled picture (the default: as -o writes it,
/// write_labelled_picture through the program's text library, JPEG unless the name says PNG
/// or SVG) or the window as shown (ScreenDump, JPEG of quality 95), then for the file. When
/// the text library cannot be opened it says so and offers the window only; without a picture
/// it saves the window.
void dump_cb(Fl_Widget *, void *);
/// Option/Label Text Size...: asks for the labels' size in pixels, 0 for automatic (the
/// picture's smaller side / 65, at least 10 px), up to max_label_text_size; see
/// set_label_text_size.
void label_size_cb(Fl_Widget *, void *);
/// The largest label text size taken, pixels.
constexpr double max_label_text_size = 200;
/// Sets the view's label text size (0: automatic) and keeps it in the preferences
/// (label_size_key) for the next start.
void set_label_text_size(Interactive &ui, double size);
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
/// Edit/Accept Skyline Peaks (SkylineCallbacks.cpp): the labelled peaks that stand alone on a
/// tip of the photograph's skyline of the last confident orientation, within 4 pixels of the
/// projected summit (Session::accept_skyline_peaks), become known hills, comp fits the camera
/// to them and any the fit names as misidentified is taken off again, as one edit; the status
/// line names them, or says why there were none.
void accept_peaks_cb(Fl_Widget *, void *);
/// After a picture was opened (SkylineCallbacks.cpp): a picture with a position and no record
/// is oriented from its skyline on the session's worker thread while a terrain is loaded
/// (Session::orient_on_open); the result is applied on the interface's thread as one edit,
/// the labels follow, and the status line says what goes on or what to do next.
void start_open_orientation(Interactive &ui);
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

// Shared with the start-up of the windows (ControlWindow.cpp).

/// The preferences' node of the interactive mode ("last_folder", "ask_before_replacing",
/// "label_text_size").
Fl_Preferences &interactive_prefs();
/// The menu item that says whether File/Save Image asks before it replaces the picture's own
/// file; it shows the preferences' "ask_before_replacing" (1 unless the user chose otherwise).
extern const char *const ask_item;
/// The preferences' entry of the label text size, pixels (0: automatic).
extern const char *const label_size_key;
/// Loads the data file `file` into the session and lists it in `ui`; false (reported on
/// standard error by the store) when it cannot be read.
bool add_data_file(Interactive &ui, const std::string &file);
/// The note that a viewpoint without a height, or below the ground, now stands on the terrain:
/// " Height of the viewpoint taken from the terrain: <h> m." after a load, else empty.
std::string terrain_height_note(const Session &session);

#endif

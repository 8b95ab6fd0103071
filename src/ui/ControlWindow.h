// The interactive mode's windows: the control window with its menu bar, dial, sliders, fields
// and the calibration button; the image view window; and every callback between them and the
// view. The program-wide state of the mode lives here so that the callbacks reach it.

#ifndef VARDEL_CONTROLWINDOW_H
#define VARDEL_CONTROLWINDOW_H

class Fl_Box;
class Fl_Menu_Bar;
class Fl_Scroll;
class Fl_Value_Dial;
class Fl_Value_Input;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class VardelWidget;

// Program-wide state, set during start-up and kept until the program ends.
extern char *run_dir;          ///< folder of the program's own path (argv[0]), owned
extern char *img_file;         ///< path of the current picture, owned, or null
extern VardelWidget *view;     ///< the single image view
extern Fl_Scroll *scroll;      ///< the scroll area holding the view
extern Fl_Window *view_win;    ///< the image view window
extern Fl_Window *control_win; ///< the control window

// The control window's widgets, made by create_control_window.
extern Fl_Menu_Bar *mb;
extern Fl_Value_Dial *s_center;         ///< view direction, degrees
extern Fl_Value_Slider *s_focal_length; ///< focal length for 35 mm film, millimetres
extern Fl_Value_Slider *s_nick;         ///< nick (pitch), degrees
extern Fl_Value_Slider *s_tilt;         ///< tilt, degrees
extern Fl_Value_Slider *s_height_dist;  ///< visibility: minimum height / distance ratio
extern Fl_Value_Slider *s_track_width;  ///< width factor of the GPS track lines
extern Fl_Box *b_viewpoint;             ///< the viewpoint's name as its label
extern Fl_Value_Input *i_view_lat, *i_view_long, *i_view_height;
extern Fl_Value_Input *i_distortion_k0, *i_distortion_k1, *i_distortion_x0;

/// The path "<inst_dir>/<name>" if that file exists, else "<run_dir>/../<name>" if that exists
/// (the program's own folder's parent, as in a build or source tree), else null. The result is
/// allocated with malloc; the caller frees it. run_dir must be set.
char *file_installed_or_local(const char *inst_dir, const char *name);
/// 1 when `path` may be written: it does not exist, or the user chose "Overwrite" in the
/// question "<path> exists."; 0 when the user chose "Cancel" or closed the dialog.
int confirm_overwrite(const char *path);

/// Builds the 400 × 400 control window with all its widgets and the menu, not shown. Menu
/// shortcuts work in every window of the program, not only in the control window.
Fl_Window *create_control_window();
/// Adds the menu items (File, Projection, Distortion, Option, Help) to `mb`.
void fill_menubar(Fl_Menu_Bar *mb);
/// Copies the view's parameters into the control window's widgets.
void set_values();

/// The interactive start-up up to showing the windows: the control window, the view window
/// with its scroll area and view, the picture img_file (if set) with both windows titled by
/// it, the distortion `k0_k1_x0` (if not null), the window sized to the picture and the
/// screen, the data file and the visibility, and the control window filled from the view.
void create_windows(const char *data_file, double visibility, const double *k0_k1_x0);

/// The callbacks; none uses its arguments except proj_cb (the item's user data: null for the
/// normal projection, non-null for the panoramic one).
void quit_cb(Fl_Widget *, void *);
void open_cb(Fl_Widget *, void *);
void track_cb(Fl_Widget *, void *);
void save_cb(Fl_Widget *, void *);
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
void proj_cb(Fl_Widget *, void *);
void hidden_cb(Fl_Widget *, void *);
void comp_cb(Fl_Widget *, void *);
void save_distortion_cb(Fl_Widget *, void *);
void load_distortion_cb(Fl_Widget *, void *);
void distortion_cb(Fl_Widget *, void *);
void about_cb(Fl_Widget *, void *);
void readme_cb(Fl_Widget *, void *);

#endif

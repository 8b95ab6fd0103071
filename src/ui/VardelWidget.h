// VardelWidget: the image view of a session's picture (Picture: the decoded picture with its
// panorama, its metadata, the hills the user placed on their peaks and an optional GPS track);
// it lays out the labels as the labelled picture does (layout_labels), draws them with the
// editing marks and handles the mouse.

#ifndef VARDEL_VARDELWIDGET_H
#define VARDEL_VARDELWIDGET_H

#include "Camera.h"
#include "Hill.h"
#include "LabelLayout.h"
#include "PhotoSkyline.h"
#include "Picture.h"
#include "ScanImage.h"
#include "Session.h"
#include "ViewTransform.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_.H>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/// The image view widget of the picture of a session (picture()), which it listens to: the
/// session's operations (loading, the camera, undo) tell the view what to draw again; the
/// view itself changes the picture only by the user's mouse edits below. Picture coordinates of a
/// hill (x, y) are pixels from the picture centre, x right, y down, with exact halves as in the
/// hill export. The widget shows the picture zoomed and moved as its ViewTransform says; every
/// drawing and every mouse position goes through to_screen and to_picture, so a press, drag or
/// pick on a widget pixel means the picture position at that pixel's centre at any zoom. At
/// zoom 1 with the picture at the widget's corner (a widget of the picture's size after a
/// picture was loaded), widget pixel (c, r) is picture position (c − w/2, r − h/2) and a position
/// is drawn on the pixel the export prints for it, (round(x + w/2), round(y + h/2)). A new picture
/// is fitted into the widget (zoom at most 1); resizing fits it again while the whole
/// picture is shown (until the user zooms or moves it), else keeps the zoom and the picture
/// point at the centre. When the user changes the picture (makes a hill known or unknown,
/// places, finds, hides or unhides one), the widget's callback runs with last_edit naming it.
/// A known hill is shown, picked and dragged at its placed position (Hill::placed_x, placed_y;
/// its projected position x, y when not placed), with a cross at its projected position.
/// The widget never holds child widgets.
class VardelWidget : public Fl_Group, private Session::Listener {
public:
  /// A view of `session`'s picture, which becomes the session's listener; the session must
  /// outlive the view.
  VardelWidget(int X, int Y, int W, int H, Session &session);
  ~VardelWidget();

  /// The most bytes of pixels the view can show: the toolkit's image takes at most
  /// Fl_RGB_Image::max_size() bytes, the decoder max_decoded_bytes. For Session::load_image.
  static size_t max_picture_bytes();

  /// Whether the terrain's skyline is drawn over the picture (off at first). Redraws.
  void set_show_skyline(bool s);
  bool get_show_skyline() const { return show_skyline; }
  /// Whether the terrain's nearer ridges are drawn over the picture (off at first), fainter
  /// than the skyline. Redraws.
  void set_show_ridges(bool s);
  bool get_show_ridges() const { return show_ridges; }
  /// The photograph's own skyline (find_photo_skyline, picture coordinates), as the last
  /// confident orientation matched it; empty at first and again after each new picture.
  /// Redraws.
  void set_photo_skyline(const PhotoSkyline &s);
  const PhotoSkyline &get_photo_skyline() const { return photo_skyline; }
  /// Whether the photograph's skyline is drawn (off at first): a thin magenta line through
  /// the columns whose confidence is at least photo_skyline_min_conf, broken at the others.
  /// Redraws.
  void set_show_photo_skyline(bool s);
  bool get_show_photo_skyline() const { return show_photo_skyline; }
  /// Confidence (0 … 1) from which a column of the photograph's skyline counts and is drawn.
  static constexpr double photo_skyline_min_conf = 0.3;
  /// Whether hills marked hidden are labelled all the same, drawn in grey-blue italics and laid
  /// out after every visible hill. Places the labels again and redraws.
  void set_show_hidden(bool h);

  /// One label of the view as layout_labels placed it: its hill, its name as drawn (valid
  /// UTF-8), whether the terrain hides the hill, and the place in LabelLayout's picture frame
  /// (pixels from the picture's top left corner, x right, y down).
  struct ViewLabel {
    const Hill *hill;
    std::string text;
    bool hidden;
    PlacedLabel place;
  };
  /// The labels laid out last, in the order placed.
  const std::vector<ViewLabel> &labels() const { return view_labels; }
  /// The label text size: `px` pixels on the screen, 0 (or less) for automatic, which is
  /// default_label_text_size of the picture (smaller side / 65, at least 10 px), the size of
  /// the labelled picture. Places the labels again and redraws.
  void set_label_text_size(double px);
  /// The size set (0: automatic).
  double get_label_text_size() const { return text_size_setting; }
  /// The size the labels are measured and drawn at now, whole pixels on the screen (the
  /// toolkit's fonts take whole sizes); 10 without a picture.
  int label_text_size() const;
  /// Where the point `p` of LabelLayout's picture frame lies in the widget: (*u, *v) pixels
  /// from the widget's top left corner, continuous (the pixel (c, r) covers [c, c + 1) ×
  /// [r, r + 1)); a summit's point lies in the pixel to_screen gives for the hill.
  void layout_to_screen(LabelPoint p, double *u, double *v) const;
  /// The box of label `l` on the screen, widget pixels from its top left corner: columns
  /// [*x0, *x1) and rows [*y0, *y1).
  void label_box(const ViewLabel &l, int *x0, int *y0, int *x1, int *y1) const;
  /// The flag of a known hill whose summit is drawn on widget pixel (c, r): a staff of
  /// flag_height pixels with a pennant flag_width pixels wide, above the summit, or below it
  /// when above it would cover a label's box. Columns [*x0, *x1), rows [*y0, *y1); *up says
  /// which.
  void flag_box(int c, int r, int *x0, int *y0, int *x1, int *y1, bool *up) const;
  static const int flag_height = 6, flag_width = 5;
  /// Width factor of the track lines: a band of track_width / 10 metres. Redraws only.
  void set_track_width(double w);

  double get_track_width() const { return track_width; }

  /// The session whose picture the view shows, and that picture. Changes made to the picture
  /// directly are drawn at the next redraw; labels are placed again by relabel_and_redraw and
  /// by the session's operations.
  Session &session() { return ses; }
  Picture &picture() { return pic; }
  const Picture &picture() const { return pic; }

  /// Paints the picture with its labels (white leaders from the summits, white names with a
  /// dark halo, hidden hills' names grey-blue), then the editing marks on top: each known hill's
  /// small flag (red up to three known hills, green from four on, flag_box) and circle at its
  /// placed position, where its label's leader starts, and in the flag's colour a cross (3 px
  /// to each side) at its projected position joined to it by a line; then the information
  /// label and the track. Draws nothing while no picture is loaded.
  void draw() override;
  /// Keeps the zoom and the picture point at the centre, places the labels again.
  void resize(int X, int Y, int W, int H) override;

  /// The widget pixel (*c, *r), from the top left corner, on which picture position (px, py)
  /// is drawn (ViewTransform::to_view). False when a value is not finite or out of range.
  bool to_screen(double px, double py, int *c, int *r) const;
  /// The picture position (*px, *py) shown at the centre of widget pixel (c, r).
  void to_picture(int c, int r, double *px, double *py) const;

  /// Zoom: the whole picture (at most 1:1), one picture pixel per screen pixel, `factor` times
  /// the current zoom around widget pixel (c, r), or the zoom `s` around the widget's centre.
  void zoom_fit();
  void zoom_actual();
  void zoom_at(double factor, int c, int r);
  void set_zoom(double s);
  /// Moves the picture by (dc, dr) widget pixels, right and down positive, as far as it goes.
  void pan_by(int dc, int dr);
  /// Screen pixels per picture pixel.
  double zoom() const { return transform.scale(); }
  const ViewTransform &view_transform() const { return transform; }
  /// Restores a zoom and position taken with view_transform (for a full-size screen dump).
  void set_view_transform(const ViewTransform &t) {
    transform = t;
    ViewTransform whole = t;
    whole.fit();
    fitted = whole.scale() == t.scale() && whole.origin_x() == t.origin_x() &&
             whole.origin_y() == t.origin_y();
    view_changed();
  }

  /// Places the labels again and redraws, after the picture was changed directly.
  void relabel_and_redraw();

  /// Radius, in screen pixels, around a peak mark within which a press picks its hill.
  static const int pick_radius = 8;
  /// Mouse interaction: a left press on a known hill (see hits) starts dragging it, a drag
  /// moves its placement (not its projected position), the release ends the drag; a left
  /// press elsewhere and a drag move the picture; a middle press or Ctrl with a left press
  /// makes the hill at the press known (placed at its projected position) or unknown (its
  /// placement dropped); a right press opens the menu "Find Peak" / "Hide <name>" / "Unhide
  /// <name>" / "Make Known <name>" / "Make Unknown <name>"; moving shows the information label
  /// of the hill under the mouse; the wheel zooms around the mouse. Keys while focused: '1'
  /// 1:1, '0' or 'f' fit, '+' and '-' zoom, the arrows move the picture (Shift: a whole view).
  int handle(int event) override;
  /// The zoom keys of the key event being handled ('1', '0', 'f', '+', '=', '-', without Ctrl,
  /// Alt or Meta), also from another window: 1 when it was one and a picture is loaded.
  int handle_zoom_key();

  /// What the user changed last: "known", "place", "find" or "hide".
  std::string last_edit;
  /// What the edit changed besides, for the status line, while the callback runs (empty
  /// after it): Find Peak's "Visibility lowered to <ratio> to show <name>." when the chosen
  /// hill was not close, else empty.
  std::string last_note;

  // The state below is read by the drawing, the mouse handling and the tests.
  Hill *cur_mountain;     ///< hill being dragged, or null
  Hill *focused_mountain; ///< hill whose information label is shown, or null
  double track_width;     ///< width factor of the track lines, 200 by default

  /// Told how far the terrain's horizon of a new viewpoint has come while it takes long
  /// (`fraction` in [0, 1), then 1 when it is done or superseded), on the interface's thread,
  /// e.g. for the status line. Empty: only the busy cursor.
  std::function<void(double fraction)> on_horizon_progress;
  /// Whether the terrain's horizon of the viewpoint is still being computed (on its worker
  /// thread; the labels and the skyline follow when it arrives).
  bool horizon_pending() const { return pic.panorama()->get_line_of_sight().pending(); }
  /// Waits for a pending horizon, then labels again and redraws (for what needs the terrain
  /// now: the orientation from the skyline, the screen dump).
  void wait_for_horizon();

  /// Whether draw() draws the terrain's skyline.
  bool show_skyline = false;
  /// Whether draw() draws the terrain's nearer ridges.
  bool show_ridges = false;
  /// Draws the terrain's skyline (terrain_skyline) as a thin line through to_screen, at the
  /// widget's origin (X0, Y0), and its nearer ridges (terrain_ridges) fainter when shown.
  void draw_skyline(int X0, int Y0);
  /// Whether draw() draws the photograph's skyline.
  bool show_photo_skyline = false;
  /// Draws the confident columns of photo_skyline as a thin line through to_screen, at the
  /// widget's origin (X0, Y0).
  void draw_photo_skyline(int X0, int Y0);
  bool show_hidden;
  int mouse_x, mouse_y; ///< last button press, relative to the widget's top left corner
  /// Where the pointer last moved over the widget (relative to its top left corner), while it
  /// is over it: the information label follows the hill there when the camera changes.
  bool hovering = false;
  int hover_x = 0, hover_y = 0;
  char focused_mountain_label[128];

private:
  /// On the interface's thread once the worker's horizon is ready: takes it, labels again
  /// and redraws (`data` the widget, when it still exists).
  static void horizon_arrived(void *data);
  /// On the interface's thread: shows the worker's progress (progress_fraction).
  static void horizon_progress(void *data);
  /// Takes the toolkit's lock and sets the horizon's progress hook (once per program), lists
  /// the view among those alive and has the panorama's worker tell it when a horizon arrives
  /// (VardelWidgetHorizon.cpp); unwatch_horizon takes it off the list.
  void watch_horizon();
  void unwatch_horizon();

  /// The session's listener: a new picture is taken and fitted, moved hills are labelled
  /// again, the focused hill is forgotten before the track's points are destroyed.
  void picture_loaded() override;
  void hills_moved() override { relabel_and_redraw(); }
  void redraw_needed() override { redraw(); }
  void track_replacing() override;

  Session &ses;            ///< the session shown, not owned
  Picture &pic;            ///< the session's picture
  ViewTransform transform; ///< zoom and position of the picture in the widget
  /// The view shows the whole picture (after loading and zoom_fit, until a zoom or move):
  /// resizing then fits it again instead of keeping the zoom.
  bool fitted = true;
  /// The widget's pixels as transform resamples them (w × h × 3 bytes), valid while
  /// shown_valid holds; made again by the first draw after a change of zoom, position or size.
  std::vector<unsigned char> shown;
  bool shown_valid = false;
  bool panning = false;     ///< a left drag moves the picture
  bool dragged = false;     ///< the hill being dragged has moved since the press
  int pan_x = 0, pan_y = 0; ///< last mouse position of the drag that moves the picture

  /// The photograph's skyline of the last orientation, or empty.
  PhotoSkyline photo_skyline;
  friend struct VardelWidgetTestAccess;

  /// Line width in pixels of the track segment ending at track point `m`: the apparent width of
  /// a band track_width / 10 metres wide, at least 1.
  int get_rel_track_width(const Hill *m);
  /// Lays out the labels of the hills in `v` (in list order) with layout_labels at the view's
  /// zoom: each hill that may be labelled (is_labelled), at the pixel the export prints for
  /// where it is shown (shown_at), its name measured in LabelFont at label_text_size.
  void set_labels(Hills *v);
  /// Whether hill `m` may get a label now: no duplicate or track point, not hidden unless hidden
  /// hills are shown, inside the picture.
  bool is_labelled(const Hill *m) const;
  /// Draws the leaders and names of view_labels, at the widget's origin (X0, Y0).
  void draw_labels(int X0, int Y0);
  /// Draws the known hills' flags, circles, crosses and lines, at the widget's origin.
  void draw_known_marks(int X0, int Y0);
  /// The label of `m` among view_labels, or null.
  const ViewLabel *label_of(const Hill *m) const;
  std::vector<ViewLabel> view_labels;
  double text_size_setting = 0; ///< pixels; 0: automatic
  int picture_w() const { return pic.width(); }
  int picture_h() const { return pic.height(); }
  /// After a change of zoom, position or size: resample, place the labels, redraw.
  void view_changed();
  /// Runs the widget's callback with last_edit = `what`.
  void edited(const char *what);
  /// Makes `m` known, placed at its projected position, or unknown, its placement dropped.
  void toggle_known(Hill *m);
  /// Places the known hill `m` at picture position (px, py): what a drag does at each step.
  void place(Hill *m, double px, double py);
  /// The keys of handle().
  int handle_key();

  /// A picture position.
  struct Point {
    double x, y;
  };
  /// Where hill `m` is shown and picked: its placement when it is known and placed, else its
  /// projected position (x, y).
  Point shown_at(const Hill *m) const;
  /// How near `m` is to the widget pixel (m_x, m_y): the squared distance in screen pixels
  /// from the pixel on which shown_at(m) is drawn when that is at most pick_radius; else, when
  /// the pixel lies in the box of the hill's label (label_box), pick_radius² + 1 + that squared
  /// distance, so a peak mark wins over a name; -1 when it is neither.
  long hit_distance2(const Hill *m, int m_x, int m_y) const;
  /// Whether `m` is hit at the widget pixel (m_x, m_y) (hit_distance2 ≥ 0).
  bool hits(const Hill *m, int m_x, int m_y) const;
  /// The hill of `mnts` hit nearest to the widget position (m_x, m_y) (hit_distance2; the
  /// first in list order among equals), skipping hills with any of `skip_flags`. Null when
  /// none is hit.
  Hill *find_mountain(const Hills *mnts, int m_x, int m_y, int skip_flags = 0);
  /// Takes the first visible hill (no duplicate or track point) at the position into
  /// known_hills, placed at its projected position, or out of it, unplaced, if it is there. 0 when
  /// a hill was hit; 1 when none was, and then the drag ends (cur_mountain null).
  int toggle_known_mountain(int m_x, int m_y);
  /// Places cur_mountain at the widget position (m_x, m_y), lays the labels out again (its
  /// label's leader follows the summit) and redraws. 1 when no hill is being dragged.
  int set_mountain(int m_x, int m_y);
  /// The pop-up menu's items for a right press at (m_x, m_y): "Find Peak", and "Hide <name>"
  /// or "Unhide <name>" when a visible hill is hit there.
  void fill_popup_menu(Fl_Menu_ *menu, int m_x, int m_y);
  /// The information label for the hill under the mouse at (m_x, m_y) (FL_MOVE).
  void focus_mountain(int m_x, int m_y);
  /// After the hills moved under a still pointer (a new camera, a zoom): the information label
  /// is that of the hill now under the pointer, or none (also over a known hill, which has no
  /// label). Nothing while a button is held or the pointer is outside the view.
  void follow_pointer();
  /// Pop-up menu items; `data` is the widget. Find Peak: choose one of find_peak_hills (with
  /// its distance), lower the visibility to ratio_to_show when it is not close, make it known
  /// and visible and place it where the right button was pressed (a hill not in view before
  /// gets the projection of its direction, or that place, as projected position). Hide/Unhide: flip
  /// the user's hiding of the visible hill at that press (set_user_hidden).
  static void find_peak_cb(Fl_Widget *f, void *data);
  static void toggle_hidden_cb(Fl_Widget *f, void *data);
  /// Make Known / Make Unknown of the visible hill at the right press.
  static void toggle_known_cb(Fl_Widget *f, void *data);
};

/// `text` protected for Fl_Menu_::add, so that the item shows it literally: '/' (submenu),
/// '\\' (escape) and '_' (divider) are escaped with a backslash for the menu's parser, '&'
/// (shortcut letter) and '@' (symbol) are doubled for the label's drawing.
std::string menu_label_literal(const char *text);

#endif

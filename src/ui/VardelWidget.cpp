// The image view widget: drawing, zoom and the mouse interaction, on the picture of the session
// it listens to. Its labels are in VardelWidgetLabels.cpp, its pop-up menu in
// VardelWidgetMenu.cpp, its part in the terrain's horizon worker in VardelWidgetHorizon.cpp.
//
// Coordinates: a hill's (x, y) are pixels from the picture centre, x right, y down, with exact
// halves of the picture's size w × h (the widget's size once a picture is loaded), as the hill
// export, the renderer and the stitcher's lookup have them: the widget pixel (c, r), counted
// from the widget's top left corner, has its centre at picture position (c − w/2, r − h/2),
// w/2 = 0.5 · w also for an odd w. A mouse event on pixel (c, r) thus means that position, and
// a position (x, y) is drawn on the pixel (round(x + w/2), round(y + h/2)), round() half to
// even, the processor's default rounding: the pixel the export prints for it.
//
// A known hill has two positions: where the user placed it (placed_x, placed_y: its flag, its
// label's summit and its pick circle) and where the current camera projects it (x, y: a cross,
// joined to the flag by a line). Other hills have only the projected one.

#include "VardelWidget.h"

#include "LineOfSight.h"
#include "TerrainView.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

VardelWidget::VardelWidget(int X, int Y, int W, int H, Session &session)
    : Fl_Group(X, Y, W, H), cur_mountain(nullptr), focused_mountain(nullptr), track_width(200.0),
      show_hidden(false), mouse_x(0), mouse_y(0), ses(session), pic(session.picture()) {
  end();
  ses.set_listener(this);
  // The file chooser's preview and the help view decode pictures through the shared images.
  fl_register_images();
  watch_horizon();
}

VardelWidget::~VardelWidget() {
  unwatch_horizon();
  if (ses.get_listener() == this)
    ses.set_listener(nullptr);
}

size_t VardelWidget::max_picture_bytes() {
  return std::min(max_decoded_bytes, static_cast<size_t>(Fl_RGB_Image::max_size()));
}

// ---- picture ------------------------------------------------------------------------------

void VardelWidget::picture_loaded() {
  cur_mountain = focused_mountain = nullptr;
  panning = false;
  // The skyline found in the previous picture says nothing about this one.
  photo_skyline = PhotoSkyline();
  transform.set_sizes(pic.width(), pic.height(), w(), h());
  transform.fit();
  fitted = true;
  shown_valid = false;
  // The labels as the panorama's setters in Picture::load_image left the positions; the
  // distortion it sets last does not move them.
  relabel_and_redraw();
}

// ---- skylines, track and hidden hills -------------------------------------------------------

void VardelWidget::set_show_skyline(bool s) {
  show_skyline = s;
  redraw();
}

void VardelWidget::set_show_ridges(bool s) {
  show_ridges = s;
  redraw();
}

void VardelWidget::draw_skyline(int X0, int Y0) {
  // A polyline of picture positions through to_screen; a pair of NaNs ends a run.
  auto polyline = [&](const std::vector<double> &xy) {
    bool have_prev = false;
    int px = 0, py = 0;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
      int rx, ry;
      if (!to_screen(xy[i], xy[i + 1], &rx, &ry)) {
        have_prev = false;
        continue;
      }
      if (have_prev)
        fl_line(px, py, X0 + rx, Y0 + ry);
      px = X0 + rx;
      py = Y0 + ry;
      have_prev = true;
    }
  };
  // Only over the picture, not into the grey around it: the picture's edges on the screen are
  // at the transform's origin and one picture size (scaled) from it.
  const ViewTransform &t = transform;
  const int left = static_cast<int>(std::floor(t.origin_x())),
            top = static_cast<int>(std::floor(t.origin_y()));
  const int right = static_cast<int>(std::ceil(t.origin_x() + pic.width() * t.scale())),
            bottom = static_cast<int>(std::ceil(t.origin_y() + pic.height() * t.scale()));
  fl_push_clip(X0 + left, Y0 + top, std::max(right - left, 0), std::max(bottom - top, 0));
  fl_line_style(FL_SOLID, 1);
  if (show_ridges) {
    fl_color(fl_color_average(FL_CYAN, FL_BLACK, 0.55f));
    polyline(terrain_ridges(pic.panorama()));
  }
  if (show_skyline) {
    fl_color(FL_CYAN);
    polyline(terrain_skyline(pic.panorama()));
  }
  fl_line_style(0);
  fl_pop_clip();
}

void VardelWidget::set_photo_skyline(const PhotoSkyline &s) {
  photo_skyline = s;
  redraw();
}

void VardelWidget::set_show_photo_skyline(bool s) {
  show_photo_skyline = s;
  redraw();
}

void VardelWidget::draw_photo_skyline(int X0, int Y0) {
  // Neighbouring confident samples are joined; a column below the confidence breaks the line,
  // so clouds and foreground the path crossed without evidence are not drawn as skyline.
  const PhotoSkyline &s = photo_skyline;
  fl_color(FL_MAGENTA);
  fl_line_style(FL_SOLID, 1);
  bool have_prev = false;
  int px = 0, py = 0;
  for (size_t i = 0; i < s.x.size() && i < s.y.size() && i < s.conf.size(); i++) {
    int rx, ry;
    if (!(s.conf[i] >= photo_skyline_min_conf) || !to_screen(s.x[i], s.y[i], &rx, &ry)) {
      have_prev = false;
      continue;
    }
    if (have_prev)
      fl_line(px, py, X0 + rx, Y0 + ry);
    else
      fl_point(X0 + rx, Y0 + ry);
    px = X0 + rx;
    py = Y0 + ry;
    have_prev = true;
  }
  fl_line_style(0);
}

void VardelWidget::track_replacing() {
  if (focused_mountain && pic.track() && pic.track()->contains(focused_mountain))
    focused_mountain = nullptr;
}

void VardelWidget::relabel_and_redraw() {
  set_labels(pic.visible_hills());
  follow_pointer();
  redraw();
}

void VardelWidget::set_show_hidden(bool h) {
  show_hidden = h;
  relabel_and_redraw();
}

void VardelWidget::set_track_width(double w) {
  track_width = w;
  redraw();
}

// ---- label placement ----------------------------------------------------------------------

VardelWidget::Point VardelWidget::shown_at(const Hill *m) const {
  if (!std::isnan(m->placed_x) && !std::isnan(m->placed_y) && pic.is_known(m))
    return {m->placed_x, m->placed_y};
  return {m->x, m->y};
}

bool VardelWidget::to_screen(double px, double py, int *c, int *r) const {
  return transform.to_view(px, py, c, r);
}

void VardelWidget::to_picture(int c, int r, double *px, double *py) const {
  transform.to_picture(c, r, px, py);
}

// ---- zoom and position --------------------------------------------------------------------

void VardelWidget::resize(int X, int Y, int W, int H) {
  const bool resized = W != w() || H != h();
  Fl_Group::resize(X, Y, W, H);
  if (!resized)
    return;
  transform.set_sizes(pic.width(), pic.height(), W, H);
  // A view showing the whole picture goes on showing it whole at the new size.
  if (fitted)
    transform.fit();
  fitted = true;
  view_changed();
}

void VardelWidget::view_changed() {
  shown_valid = false;
  if (pic.loaded()) {
    set_labels(pic.visible_hills());
    follow_pointer();
  }
  redraw();
}

void VardelWidget::zoom_fit() {
  transform.fit();
  view_changed();
}

void VardelWidget::zoom_actual() {
  transform.actual_size();
  fitted = false;
  view_changed();
}

void VardelWidget::zoom_at(double factor, int c, int r) {
  transform.zoom_at(factor, c, r);
  fitted = false;
  view_changed();
}

void VardelWidget::set_zoom(double s) { zoom_at(s / transform.scale(), w() / 2, h() / 2); }

void VardelWidget::pan_by(int dc, int dr) {
  transform.pan(dc, dr);
  fitted = false;
  view_changed();
}

bool VardelWidget::is_labelled(const Hill *m) const {
  if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
    return false;
  if (hill_hidden(m) && !show_hidden)
    return false;
  const Point p = shown_at(m);
  return fabs(p.x) <= picture_w() * 0.5 && fabs(p.y) <= picture_h() * 0.5;
}

// ---- drawing ------------------------------------------------------------------------------

int VardelWidget::get_rel_track_width(const Hill *m) {
  // v = s · track_width / (d · 10): the apparent width in pixels of a band track_width / 10
  // metres wide at distance d metres under the focal length s pixels. A point at the viewpoint
  // (d = 0) or with no distance gets the minimum width instead of an infinite one, and very near
  // points are capped at 1000 px so that the width stays a drawable integer.
  double d = pic.panorama()->get_real_distance(m);
  double v = pic.panorama()->get_scale() * transform.scale() * track_width / (d * 10.0);
  if (!(d > 0) || !(v >= 1.0))
    return 1;
  if (v > 1000.0)
    return 1000;
  return static_cast<int>(nearbyint(v));
}

void VardelWidget::draw() {
  if (!pic.loaded())
    return;
  const int X0 = x(), Y0 = y();
  fl_push_clip(X0, Y0, w(), h());
  if (!shown_valid) {
    transform.render(pic.pixels(), 96, &shown);
    shown_valid = true;
  }
  fl_draw_image(shown.data(), X0, Y0, w(), h(), 3);
  if (show_skyline || show_ridges)
    draw_skyline(X0, Y0);
  if (show_photo_skyline && !photo_skyline.x.empty())
    draw_photo_skyline(X0, Y0);

  draw_labels(X0, Y0);
  draw_known_marks(X0, Y0);

  // The information label in the toolkit's plain font at 12 px, whatever the labels' size.
  fl_font(FL_HELVETICA, 12);
  const int H = fl_height();
  // Information label of the hill under the mouse, whatever its flags and position.
  int fx, fy;
  if (focused_mountain && to_screen(focused_mountain->x, focused_mountain->y, &fx, &fy)) {
    fx += X0;
    fy += Y0;
    fl_color(FL_YELLOW);
    fl_rectf(fx, fy - H, static_cast<int>(fl_width(focused_mountain_label)) + 2, H + 2);
    fl_color(FL_BLACK);
    fl_draw(focused_mountain_label, fx, fy);
  }

  // Track: from the second point on, through the visible points; each segment takes the colour
  // and width of its end point.
  if (pic.track() && pic.track()->get_num() > 0) {
    bool have_prev = false;
    int px = 0, py = 0;
    for (int i = 1; i < pic.track()->get_num(); i++) {
      const Hill *p = pic.track()->get(i);
      int rx, ry;
      if (!(p->flags & HILL_VISIBLE) || !to_screen(p->x, p->y, &rx, &ry))
        continue;
      fl_color(hill_hidden(p) ? FL_BLUE : FL_RED);
      fl_line_style(FL_CAP_ROUND | FL_JOIN_ROUND, get_rel_track_width(p));
      const int qx = X0 + rx, qy = Y0 + ry;
      if (have_prev)
        fl_line(px, py, qx, qy);
      px = qx;
      py = qy;
      have_prev = true;
    }
    fl_line_style(0, 0);
  }
  fl_pop_clip();
}

// ---- mouse interaction --------------------------------------------------------------------

long VardelWidget::hit_distance2(const Hill *m, int m_x, int m_y) const {
  const Point p = shown_at(m);
  int c, r;
  if (!to_screen(p.x, p.y, &c, &r))
    return -1;
  const long dx = long(m_x) - c, dy = long(m_y) - r;
  if (dx * dx + dy * dy <= long(pick_radius) * pick_radius)
    return dx * dx + dy * dy;
  // The name: the box of its label.
  if (const ViewLabel *l = label_of(m)) {
    int x0, y0, x1, y1;
    label_box(*l, &x0, &y0, &x1, &y1);
    if (m_x >= x0 && m_x < x1 && m_y >= y0 && m_y < y1)
      return long(pick_radius) * pick_radius + 1 + dx * dx + dy * dy;
  }
  return -1;
}

bool VardelWidget::hits(const Hill *m, int m_x, int m_y) const {
  return hit_distance2(m, m_x, m_y) >= 0;
}

Hill *VardelWidget::find_mountain(const Hills *mnts, int m_x, int m_y, int skip_flags) {
  Hill *best = nullptr;
  long best_d2 = -1;
  for (int i = 0; i < mnts->get_num(); i++) {
    Hill *m = mnts->get(i);
    if (m->flags & skip_flags)
      continue;
    const long d2 = hit_distance2(m, m_x, m_y);
    if (d2 >= 0 && (best_d2 < 0 || d2 < best_d2)) {
      best = m;
      best_d2 = d2;
    }
  }
  return best;
}

// A hill made known is placed where it is projected now: the middle button names the hill at
// its mark, and the mark is the user's first statement of where the summit is (a drag then
// moves the placement). A hill made unknown loses its placement.
int VardelWidget::toggle_known_mountain(int m_x, int m_y) {
  Hill *m = find_mountain(pic.visible_hills(), m_x, m_y, HILL_DUPLICATE | HILL_TRACK_POINT);
  if (!m) {
    cur_mountain = nullptr;
    redraw();
    return 1;
  }
  toggle_known(m);
  return 0;
}

void VardelWidget::toggle_known(Hill *m) {
  if (pic.is_known(m)) {
    pic.make_unknown(m);
    m->placed_x = m->placed_y = NAN;
    m->placed_by_camera = false;
  } else {
    // Where the camera puts it, until the user drags it onto its summit.
    m->placed_x = m->x;
    m->placed_y = m->y;
    m->placed_by_camera = true;
    pic.make_known(m);
  }
  relabel_and_redraw();
  edited("known");
}

void VardelWidget::place(Hill *m, double px, double py) {
  m->placed_x = px;
  m->placed_y = py;
  m->placed_by_camera = false;
}

void VardelWidget::edited(const char *what) {
  last_edit = what;
  do_callback();
  last_note.clear();
}

// A drag lays the labels out again at each step: the dragged hill's leader starts at its new
// summit, and the others make room for its label as they would after the release.
int VardelWidget::set_mountain(int m_x, int m_y) {
  if (!cur_mountain)
    return 1;
  double px, py;
  to_picture(m_x, m_y, &px, &py);
  place(cur_mountain, px, py);
  dragged = true;
  relabel_and_redraw();
  return 0;
}

void VardelWidget::focus_mountain(int m_x, int m_y) {
  Hill *m = find_mountain(pic.visible_hills(), m_x, m_y);
  if (m == focused_mountain)
    return;
  if (m && pic.is_known(m))
    return;
  if (m) {
    // Height in whole metres toward zero, printed from the double (no int conversion of a
    // value that may not fit); the distance in kilometres with two decimals.
    double metres = std::trunc(m->height);
    if (metres == 0.0)
      metres = 0.0;
    snprintf(focused_mountain_label, 127, "%s (%.0fm), distance %.2fkm", m->name, metres,
             pic.panorama()->get_real_distance(m) / 1000.0);
  }
  focused_mountain = m;
  redraw();
}

void VardelWidget::follow_pointer() {
  if (!hovering)
    return;
  Hill *m = find_mountain(pic.visible_hills(), hover_x, hover_y);
  if (m == focused_mountain)
    return;
  if (m && !pic.is_known(m)) {
    focus_mountain(hover_x, hover_y);
    return;
  }
  focused_mountain = nullptr;
  redraw();
}

int VardelWidget::handle(int event) {
  const int m_x = Fl::event_x() - x(), m_y = Fl::event_y() - y();
  switch (event) {
  case FL_PUSH:
    mouse_x = m_x;
    mouse_y = m_y;
    // A press and its drag are no hovering: the pointer's place is the drag's until it moves
    // again without a button.
    hovering = false;
    switch (Fl::event_button()) {
    case FL_LEFT_MOUSE: {
      // Ctrl with the left button does what the middle button does, for touchpads.
      if (Fl::event_state(FL_CTRL)) {
        toggle_known_mountain(m_x, m_y);
        if (focused_mountain) {
          focused_mountain = nullptr;
          redraw();
        }
        break;
      }
      Hill *m = find_mountain(pic.known(), m_x, m_y);
      if (m) {
        cur_mountain = m;
        dragged = false;
      } else if (cur_mountain && pic.is_known(cur_mountain)) {
        // The hill Find Peak just placed stays the one being moved: a drag anywhere moves it
        // on (the right button's release went to the menu, so nothing ended the move).
        dragged = false;
      } else {
        // A press beside every known hill moves the picture.
        panning = true;
        pan_x = m_x;
        pan_y = m_y;
      }
      break;
    }
    case FL_MIDDLE_MOUSE:
      toggle_known_mountain(m_x, m_y);
      if (focused_mountain) {
        focused_mountain = nullptr;
        redraw();
      }
      break;
    case FL_RIGHT_MOUSE: {
      focused_mountain = nullptr;
      // The menu belongs to no group: created while a group is open it would become its child.
      Fl_Group *open_group = Fl_Group::current();
      Fl_Group::current(nullptr);
      Fl_Menu_Button *menu = new Fl_Menu_Button(Fl::event_x_root(), Fl::event_y_root(), 80, 1);
      Fl_Group::current(open_group);
      // A pop-up type opens the menu at the mouse, wherever the widget itself stands.
      menu->type(Fl_Menu_Button::POPUP3);
      fill_popup_menu(menu, m_x, m_y);
      menu->popup();
      delete menu;
      break;
    }
    default: break;
    }
    Fl::focus(this);
    return 1;
  case FL_DRAG:
    if (panning) {
      pan_by(m_x - pan_x, m_y - pan_y);
      pan_x = m_x;
      pan_y = m_y;
    } else {
      set_mountain(m_x, m_y);
    }
    return 1;
  case FL_RELEASE:
    panning = false;
    if (cur_mountain && dragged) {
      cur_mountain = nullptr;
      relabel_and_redraw();
      edited("place");
    }
    cur_mountain = nullptr;
    return 1;
  case FL_MOVE:
    hovering = true;
    hover_x = m_x;
    hover_y = m_y;
    focus_mountain(m_x, m_y);
    return 1;
  case FL_MOUSEWHEEL:
    if (!pic.loaded() || Fl::event_dy() == 0)
      return 0;
    // One notch of the wheel zooms by a quarter around the picture point under the mouse, and
    // the view takes the keyboard: the arrows and zoom keys that follow are for the picture the
    // user is looking at, not the control window last clicked.
    if (Fl::focus() != this)
      Fl::focus(this);
    zoom_at(std::pow(1.25, -Fl::event_dy()), m_x, m_y);
    return 1;
  case FL_KEYBOARD: return handle_key();
  case FL_ENTER:
    hovering = true;
    hover_x = m_x;
    hover_y = m_y;
    return 1;
  case FL_LEAVE: hovering = false; return 1;
  case FL_FOCUS: return 1;
  default: return 0;
  }
}

int VardelWidget::handle_key() {
  if (!pic.loaded())
    return 0;
  // A tenth of the view per arrow key, the whole view with Shift.
  const int key = Fl::event_key();
  const bool shift = Fl::event_state(FL_SHIFT) != 0;
  const int step_x = shift ? w() : std::max(w() / 10, 1);
  const int step_y = shift ? h() : std::max(h() / 10, 1);
  switch (key) {
  case FL_Left: pan_by(step_x, 0); return 1;
  case FL_Right: pan_by(-step_x, 0); return 1;
  case FL_Up: pan_by(0, step_y); return 1;
  case FL_Down: pan_by(0, -step_y); return 1;
  default: break;
  }
  return handle_zoom_key();
}

int VardelWidget::handle_zoom_key() {
  if (!pic.loaded() || Fl::event_state(FL_CTRL | FL_ALT | FL_META))
    return 0;
  const char *text = Fl::event_text();
  switch (text && *text ? *text : 0) {
  case '1': zoom_actual(); return 1;
  case '0':
  case 'f': zoom_fit(); return 1;
  case '+':
  case '=': zoom_at(1.25, w() / 2, h() / 2); return 1;
  case '-': zoom_at(1 / 1.25, w() / 2, h() / 2); return 1;
  default: return 0;
  }
}

// The image view's labels: laid out by layout_labels as the labelled picture lays out its own
// (the same candidates, sizes and settings, at the view's zoom), drawn with the toolkit, and
// the known hills' flags drawn small on top of them.
//
// Frames: LabelLayout's picture frame has its origin at the picture's top left corner, pixel
// column c covering [c, c + 1); a hill's (x, y) are pixels from the picture centre with pixel
// centres at whole numbers, so a pixel the export prints as px lies at px + 0.5 in the layout.
// The widget's frame has its origin at the widget's top left corner; ViewTransform maps the
// picture's left edge to origin_x and scales by scale().

#include "VardelWidget.h"

#include "HillExport.h"
#include "LabelFont.h"
#include "LabelledPicture.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

int VardelWidget::label_text_size() const {
  if (!pic.loaded())
    return 10;
  LabelOptions options;
  options.text_size = text_size_setting;
  const double size = ::label_text_size(options, picture_w(), picture_h());
  return std::max(1, static_cast<int>(std::lround(size)));
}

void VardelWidget::set_label_text_size(double px) {
  text_size_setting = px > 0 && std::isfinite(px) ? px : 0;
  relabel_and_redraw();
}

void VardelWidget::layout_to_screen(LabelPoint p, double *u, double *v) const {
  *u = p.x * transform.scale() + transform.origin_x();
  *v = p.y * transform.scale() + transform.origin_y();
}

void VardelWidget::label_box(const ViewLabel &l, int *x0, int *y0, int *x1, int *y1) const {
  double u0, v0, u1, v1;
  layout_to_screen({l.place.min_x, l.place.min_y}, &u0, &v0);
  layout_to_screen({l.place.max_x, l.place.max_y}, &u1, &v1);
  *x0 = static_cast<int>(std::lround(u0));
  *y0 = static_cast<int>(std::lround(v0));
  *x1 = static_cast<int>(std::lround(u1));
  *y1 = static_cast<int>(std::lround(v1));
}

const VardelWidget::ViewLabel *VardelWidget::label_of(const Hill *m) const {
  for (const ViewLabel &l : view_labels)
    if (l.hill == m)
      return &l;
  return nullptr;
}

void VardelWidget::set_labels(Hills *v) {
  view_labels.clear();
  if (!pic.loaded())
    return;
  const int W = picture_w(), H = picture_h();
  const int size = label_text_size();
  std::vector<LabelCandidate> candidates;
  std::vector<ViewLabel> named;
  for (int i = 0; i < v->get_num(); i++) {
    const Hill *m = v->get(i);
    if (!is_labelled(m))
      continue;
    // The pixel the export prints, as the labelled picture's candidates take it.
    const Point p = shown_at(m);
    int px, py;
    if (!round_to_int(p.x + W * 0.5, &px) || !round_to_int(p.y + H * 0.5, &py) || px < 0 ||
        px > W || py < 0 || py > H)
      continue;
    const bool hidden = hill_hidden(m);
    ViewLabel l{m, valid_utf8(m->name), hidden, PlacedLabel()};
    const double distance = std::nearbyint(pic.panorama()->get_real_distance(m));
    candidates.push_back({std::min(px + 0.5, double(W)), std::min(py + 0.5, double(H)),
                          LabelFont::text_width(l.text.c_str(), size, hidden),
                          double(LabelFont::line_height(size, hidden)), m->height, distance,
                          m->isolation, hidden});
    named.push_back(std::move(l));
  }
  for (const PlacedLabel &p : layout_labels(candidates, label_layout_params(W, H, size, zoom()))) {
    view_labels.push_back(named[p.index]);
    view_labels.back().place = p;
  }
}

void VardelWidget::draw_labels(int X0, int Y0) {
  const int size = label_text_size();
  auto pixel = [](double u) { return static_cast<int>(std::lround(u - 0.5)); };
  // Leaders first, white, size / 14 wide (at least 1 px), as the labelled picture's.
  fl_color(FL_WHITE);
  fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(1, static_cast<int>(std::lround(size / 14.0))));
  for (const ViewLabel &l : view_labels) {
    double u0, v0, u1, v1;
    layout_to_screen(l.place.leader_from, &u0, &v0);
    layout_to_screen(l.place.leader_to, &u1, &v1);
    fl_line(X0 + pixel(u0), Y0 + pixel(v0), X0 + pixel(u1), Y0 + pixel(v1));
  }
  fl_line_style(0);
  // Then the names: a dark halo (the text drawn around it at the halo's distance), the light
  // text on it; upward labels turned 90° counterclockwise on the screen.
  const int halo = std::max(1, static_cast<int>(std::lround(label_halo_width(size))));
  const Fl_Color hidden_colour = fl_rgb_color(0xb8, 0xc7, 0xdb);
  for (const ViewLabel &l : view_labels) {
    fl_font(LabelFont::font(l.hidden), size);
    const int ascent = fl_height() - fl_descent();
    double u, v;
    layout_to_screen(l.place.origin, &u, &v);
    const bool upward = l.place.angle != 0;
    // The baseline's start: the origin moved by the ascent across the text (down upright,
    // right written upward).
    const int bx = X0 + static_cast<int>(std::lround(u)) + (upward ? ascent : 0);
    const int by = Y0 + static_cast<int>(std::lround(v)) + (upward ? 0 : ascent);
    auto text_at = [&](int x, int y) {
      if (upward)
        fl_draw(90, l.text.c_str(), x, y);
      else
        fl_draw(l.text.c_str(), x, y);
    };
    fl_color(FL_BLACK);
    for (int dy = -halo; dy <= halo; dy += halo)
      for (int dx = -halo; dx <= halo; dx += halo)
        if (dx || dy)
          text_at(bx + dx, by + dy);
    fl_color(l.hidden ? hidden_colour : FL_WHITE);
    text_at(bx, by);
  }
}

void VardelWidget::flag_box(int c, int r, int *x0, int *y0, int *x1, int *y1, bool *up) const {
  auto covers_a_label = [&](int a0, int b0, int a1, int b1) {
    for (const ViewLabel &l : view_labels) {
      int lx0, ly0, lx1, ly1;
      label_box(l, &lx0, &ly0, &lx1, &ly1);
      if (a0 < lx1 && lx0 < a1 && b0 < ly1 && ly0 < b1)
        return true;
    }
    return false;
  };
  *x0 = c;
  *x1 = c + flag_width + 1;
  *up = !covers_a_label(c, r - flag_height, c + flag_width + 1, r) ||
        covers_a_label(c, r + 1, c + flag_width + 1, r + flag_height + 1);
  *y0 = *up ? r - flag_height : r + 1;
  *y1 = *up ? r : r + flag_height + 1;
}

void VardelWidget::draw_known_marks(int X0, int Y0) {
  const Hills *known = pic.known();
  const Fl_Color colour = known->get_num() <= 3 ? FL_RED : FL_GREEN;
  for (int i = 0; i < known->get_num(); i++) {
    const Hill *m = known->get(i);
    const Point p = shown_at(m);
    int c, r;
    if (!to_screen(p.x, p.y, &c, &r))
      continue;
    fl_color(colour);
    const int mx = X0 + c, my = Y0 + r;
    int cx, cy;
    if (to_screen(m->x, m->y, &cx, &cy)) {
      cx += X0;
      cy += Y0;
      fl_line(mx, my, cx, cy);
      fl_line(cx - 3, cy - 3, cx + 3, cy + 3);
      fl_line(cx - 3, cy + 3, cx + 3, cy - 3);
    }
    // The staff from the summit, the pennant at its far end pointing right.
    int x0, y0, x1, y1;
    bool up;
    flag_box(c, r, &x0, &y0, &x1, &y1, &up);
    const int top = up ? my - flag_height : my + flag_height;
    const int dir = up ? 1 : -1; // from the staff's end back toward the summit
    fl_line(mx, my, mx, top);
    fl_polygon(mx, top, mx, top + dir * 4, mx + flag_width, top + dir * 2);
    fl_circle(mx, my, 2);
  }
}

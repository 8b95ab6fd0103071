// The image view's pop-up menu on a right press: Find Peak, Hide or Unhide and Make Known or
// Make Unknown of the hill at the press, and the escaping of hill names for menu labels.

#include "VardelWidget.h"

#include "choose_hill.h"

#include <FL/Fl_Menu_.H>

#include <cmath>
#include <cstdio>
#include <string>

std::string menu_label_literal(const char *text) {
  std::string out;
  for (const char *p = text; *p; p++) {
    switch (*p) {
    case '/':
    case '\\':
    case '_':
      out += '\\';
      out += *p;
      break;
    case '&':
    case '@':
      out += *p;
      out += *p;
      break;
    default: out += *p;
    }
  }
  return out;
}

void VardelWidget::fill_popup_menu(Fl_Menu_ *menu, int m_x, int m_y) {
  menu->add("Find Peak", 0, find_peak_cb, this, 0);
  Hill *m = find_mountain(pic.visible_hills(), m_x, m_y);
  if (!m)
    return;
  char text[1024];
  snprintf(text, sizeof(text), hill_hidden(m) ? "Unhide %s" : "Hide %s", m->name);
  menu->add(menu_label_literal(text).c_str(), 0, toggle_hidden_cb, this, 0);
  if (m->flags & (HILL_DUPLICATE | HILL_TRACK_POINT))
    return;
  snprintf(text, sizeof(text), pic.is_known(m) ? "Make Unknown %s" : "Make Known %s", m->name);
  menu->add(menu_label_literal(text).c_str(), 0, toggle_known_cb, this, 0);
}

void VardelWidget::find_peak_cb(Fl_Widget *, void *data) {
  VardelWidget *v = static_cast<VardelWidget *>(data);
  // Every named hill near the viewpoint, whatever the visibility: a hill too low or too far
  // for the current setting is what the user most often has to look for by name.
  Hills offered;
  find_peak_hills(v->pic.panorama(), &offered);
  // Nearest the direction the user pressed at first; by name where that has no direction.
  double px, py;
  v->to_picture(v->mouse_x, v->mouse_y, &px, &py);
  Hill *m = v->pic.panorama()->sort_by_angle_from(&offered, px, py) == 0
                ? choose_hill_in_order(&offered, "Find Peak", v->pic.panorama())
                : choose_hill(&offered, "Find Peak", v->pic.panorama());
  if (!m)
    return;
  v->last_note.clear();
  if (!v->pic.panorama()->get_close_hills()->contains(m)) {
    // Lower the visibility just so far that the hill is close: it then has its elevation
    // angle and takes part in the view's updates like every other shown hill.
    const double r = ratio_to_show(m);
    if (!std::isnan(r)) {
      v->pic.panorama()->set_height_dist_ratio(r);
      char note[320];
      snprintf(note, sizeof(note), "Visibility lowered to %.3f to show %s.", r, m->name);
      v->last_note = note;
    }
  }
  if (!v->pic.is_known(m))
    v->pic.make_known(m);
  m->flags |= HILL_VISIBLE;
  Hills *visible = v->pic.visible_hills();
  const bool was_visible = visible->contains(m);
  v->cur_mountain = m;
  v->set_mountain(v->mouse_x, v->mouse_y);
  // A hill that was not in view has no projected position yet: the camera's projection of its
  // direction when the camera shows that bearing, else the placement itself.
  if (!was_visible && v->pic.panorama()->get_coordinates(m->alph, m->a_nick, &m->x, &m->y) != 0) {
    m->x = m->placed_x;
    m->y = m->placed_y;
  }
  if (!was_visible)
    visible->add(m);
  // It stays the hill being moved until the next release.
  v->relabel_and_redraw();
  v->edited("find");
}

void VardelWidget::toggle_hidden_cb(Fl_Widget *, void *data) {
  VardelWidget *v = static_cast<VardelWidget *>(data);
  Hill *m = v->find_mountain(v->pic.visible_hills(), v->mouse_x, v->mouse_y);
  if (!m)
    return;
  set_user_hidden(m, !hill_hidden(m));
  v->relabel_and_redraw();
  v->edited("hide");
}

void VardelWidget::toggle_known_cb(Fl_Widget *, void *data) {
  VardelWidget *v = static_cast<VardelWidget *>(data);
  Hill *m = v->find_mountain(v->pic.visible_hills(), v->mouse_x, v->mouse_y,
                             HILL_DUPLICATE | HILL_TRACK_POINT);
  if (m)
    v->toggle_known(m);
}

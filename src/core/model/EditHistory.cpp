// The picture states of the undo history: taken from and given back to a picture, compared,
// and kept in order.

#include "EditHistory.h"

#include "Angles.h"

#include <cmath>
#include <cstring>

namespace {

// Equal, with NaN equal to NaN (a picture without position has NaN coordinates).
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

PictureState PictureState::of(Picture &pic) {
  PictureState s;
  Panorama *pan = pic.panorama();
  // A null name becomes the empty string, so that states compare as plain strings. report and
  // report_failed keep their defaults here.
  s.viewpoint = pan->get_viewpoint() ? pan->get_viewpoint() : "";
  s.camera = pan->camera();
  for (int i = 0; i < pic.known()->get_num(); i++) {
    Hill *m = pic.known()->get(i);
    s.known.push_back({m, m->placed_x, m->placed_y, m->placed_by_camera});
  }
  Hills *all = pan->get_hills();
  for (int i = 0; i < all->get_num(); i++)
    if (all->get(i)->flags & HILL_USER_HIDDEN)
      s.user_hidden.push_back(all->get(i));
  return s;
}

// The viewpoint goes first (it runs stage 1 for all that follows), then each camera value that
// changed, so that an undo of a nick change runs stage 4 only. The angles go through the
// panorama's setters in degrees, as the controls set them.
void PictureState::apply_to(Picture &pic) const {
  Panorama *pan = pic.panorama();
  // A copy from before any setter runs: projection, angles, scale and distortion below are
  // compared with what the picture had on entry.
  const Camera now = pan->camera();
  const ViewParams &v = camera.view, &n = now.view;
  const char *name = pan->get_viewpoint();
  if (!viewpoint.empty() && viewpoint != (name ? name : ""))
    pan->set_viewpoint(viewpoint.c_str());
  // Latitude, longitude and height are asked of the panorama after set_viewpoint, not taken from
  // `now`: a value that already matches is not set again, and one that differs from the state is
  // put right after the name.
  if (!same(pan->get_view_lat(), camera.lat))
    pan->set_view_lat(camera.lat);
  if (!same(pan->get_view_long(), camera.lon))
    pan->set_view_long(camera.lon);
  if (!same(pan->get_view_height(), camera.height))
    pan->set_view_height(camera.height);
  if (pan->get_projection() != camera.projection)
    pan->set_projection(camera.projection);
  if (!same(n.a_direction, v.a_direction))
    pan->set_direction(angles::rad2deg(v.a_direction));
  if (!same(n.a_nick, v.a_nick))
    pan->set_nick_angle(angles::rad2deg(v.a_nick));
  if (!same(n.a_tilt, v.a_tilt))
    pan->set_tilt_angle(angles::rad2deg(v.a_tilt));
  if (!same(n.scale, v.scale))
    pan->set_scale(v.scale);
  if (!same(n.k0, v.k0) || !same(n.k1, v.k1) || !same(n.x0, v.x0))
    pan->set_distortion_params(v.k0, v.k1, v.x0);

  // The placements must go before clear_known, while the known list still leads to these hills. A
  // hill that is known now but not in this state would otherwise keep its old placement.
  for (int i = 0; i < pic.known()->get_num(); i++) {
    Hill *m = pic.known()->get(i);
    m->placed_x = m->placed_y = NAN;
    m->placed_by_camera = false;
  }
  pic.clear_known();
  // The saved order is kept because operator== compares the known lists index by index. The
  // placement is written after make_known, so the saved values are the last ones set.
  for (const Placement &p : known) {
    pic.make_known(p.hill);
    p.hill->placed_x = p.x;
    p.hill->placed_y = p.y;
    p.hill->placed_by_camera = p.by_camera;
  }
  Hills *all = pan->get_hills();
  // Only this one bit is cleared; the other flags of each hill stay as they are.
  for (int i = 0; i < all->get_num(); i++)
    all->get(i)->flags &= ~HILL_USER_HIDDEN;
  for (Hill *m : user_hidden)
    m->flags |= HILL_USER_HIDDEN;
}

bool PictureState::operator==(const PictureState &o) const {
  // The equal sizes checked here are what lets the last loop index both known lists with one i.
  if (viewpoint != o.viewpoint || camera.projection != o.camera.projection ||
      known.size() != o.known.size() || user_hidden != o.user_hidden)
    return false;
  const ViewParams &v = camera.view, &w = o.camera.view;
  // Both arrays must list the same fields in the same order. The comparison has no tolerance, so a
  // difference in the last bit makes two states unequal.
  const double mine[] = {camera.lat, camera.lon, camera.height, v.a_direction, v.a_nick,
                         v.a_tilt,   v.scale,    v.k0,          v.k1,          v.x0};
  const double theirs[] = {o.camera.lat, o.camera.lon, o.camera.height, w.a_direction,
                           w.a_nick,     w.a_tilt,     w.scale,         w.k0,
                           w.k1,         w.x0};
  for (size_t i = 0; i < sizeof(mine) / sizeof(mine[0]); i++)
    if (!same(mine[i], theirs[i]))
      return false;
  for (size_t i = 0; i < known.size(); i++)
    if (known[i].hill != o.known[i].hill || !same(known[i].x, o.known[i].x) ||
        !same(known[i].y, o.known[i].y) || known[i].by_camera != o.known[i].by_camera)
      return false;
  return true;
}

std::string PictureState::changes_from(const PictureState &b) const {
  std::vector<std::string> parts;
  // A changed viewpoint name covers the coordinates too: "position" appears only when the name is
  // the same.
  if (viewpoint != b.viewpoint)
    parts.push_back("viewpoint");
  else if (!same(camera.lat, b.camera.lat) || !same(camera.lon, b.camera.lon) ||
           !same(camera.height, b.camera.height))
    parts.push_back("position");
  const ViewParams &v = camera.view, &w = b.camera.view;
  const struct {
    double now, before;
    const char *name;
  } values[] = {{v.a_direction, w.a_direction, "direction"},
                {v.a_nick, w.a_nick, "nick"},
                {v.a_tilt, w.a_tilt, "tilt"},
                {v.scale, w.scale, "focal length"}};
  for (const auto &c : values)
    if (!same(c.now, c.before))
      parts.push_back(c.name);
  if (camera.projection != b.camera.projection)
    parts.push_back("projection");
  if (!same(v.k0, w.k0) || !same(v.k1, w.k1) || !same(v.x0, w.x0))
    parts.push_back("distortion");

  // The hills of each kind of change, the first three by name.
  auto name_of = [](const Hill *m) { return std::string(m && m->name ? m->name : ""); };
  auto add_hills = [&parts](const std::vector<std::string> &names, const char *what) {
    // Five hills made known give three entries with names, then "and 2 more made known".
    for (size_t i = 0; i < names.size() && i < 3; i++)
      parts.push_back(names[i] + " " + what);
    if (names.size() > 3)
      parts.push_back("and " + std::to_string(names.size() - 3) + " more " + what);
  };
  auto find = [](const std::vector<Placement> &l, const Hill *m) -> const Placement * {
    for (const Placement &p : l)
      if (p.hill == m)
        return &p;
    return nullptr;
  };
  std::vector<std::string> made_known, moved, made_unknown, hidden, shown;
  // Hills are matched by pointer, so their order in the list does not matter here, and "moved"
  // looks at x and y alone.
  for (const Placement &p : known) {
    const Placement *q = find(b.known, p.hill);
    if (!q)
      made_known.push_back(name_of(p.hill));
    else if (!same(p.x, q->x) || !same(p.y, q->y))
      moved.push_back(name_of(p.hill));
  }
  for (const Placement &q : b.known)
    if (!find(known, q.hill))
      made_unknown.push_back(name_of(q.hill));
  auto contains = [](const std::vector<Hill *> &l, const Hill *m) {
    for (const Hill *h : l)
      if (h == m)
        return true;
    return false;
  };
  for (const Hill *m : user_hidden)
    if (!contains(b.user_hidden, m))
      hidden.push_back(name_of(m));
  for (const Hill *m : b.user_hidden)
    if (!contains(user_hidden, m))
      shown.push_back(name_of(m));
  add_hills(made_known, "made known");
  add_hills(moved, "moved");
  add_hills(made_unknown, "made unknown");
  add_hills(hidden, "hidden");
  add_hills(shown, "shown again");

  std::string text;
  // The parentheses choose the separator before p is appended to it: "direction" and "nick" become
  // "direction, nick", with nothing in front of the first.
  for (const std::string &p : parts)
    text += (text.empty() ? "" : ", ") + p;
  return text;
}

void EditHistory::reset(const PictureState &loaded) {
  states.assign(1, loaded);
  current = 0;
  saved = 0;
  last_key.clear();
}

int EditHistory::record(const PictureState &now, const std::string &merge_key) {
  if (states.empty()) {
    reset(now);
    return 1;
  }
  // An equal state returns before anything is touched: the redo states, the merge key and the
  // stored report all stay.
  if (now == states[current])
    return 0;
  // With states A, B, C and current 0 after two undos, recording D cuts the list to A and then
  // appends, giving A, D with current 1. Had C been the saved state, its index 2 would now point
  // past the cut or at another state, so it becomes -1.
  states.resize(current + 1);
  if (saved > static_cast<long>(current))
    saved = -1;
  // A merged step replaces the state it continues; the saved state is never replaced.
  if (!merge_key.empty() && merge_key == last_key && current > 0 &&
      saved != static_cast<long>(current)) {
    // Three records with one key in a row push once and overwrite twice, so a single undo leads
    // back to before the first. current > 0 protects the state given to reset.
    states[current] = now;
  } else {
    states.push_back(now);
    current++;
  }
  // An empty key is stored as well, so an edit without a key ends a running merge.
  last_key = merge_key;
  return 1;
}

const PictureState *EditHistory::undo() {
  if (!can_undo())
    return nullptr;
  // Without this, a record with the old key could overwrite the state just returned to. The
  // returned pointer looks into states and holds only until record or reset changes that list.
  last_key.clear();
  return &states[--current];
}

const PictureState *EditHistory::redo() {
  if (!can_redo())
    return nullptr;
  last_key.clear();
  return &states[++current];
}

bool EditHistory::modified() const {
  if (states.empty())
    return false;
  // saved < 0 must be tested first, since -1 cast to size_t is no valid index. The states are
  // compared by value: after A (saved), B, A the index is 2 but the picture counts as unmodified.
  return saved < 0 || states[current] != states[static_cast<size_t>(saved)];
}

// The panorama of one picture: geodesy of the hills seen from the viewpoint and the update
// pipeline that keeps the close and visible lists and the picture positions current.
//
// The formulas (distance, bearing, earth radius, refraction, elevation) are Geodesy's; this file
// applies them to the viewpoint and the hill lists. Angles inside are radians: latitudes north
// positive, longitudes east positive, bearings from north toward growing longitude in [0, 2π),
// elevation angles above the horizontal plane, up positive. Heights and distances in metres.

#include "Panorama.h"

#include "Angles.h"
#include "Calibration.h"
#include "Geodesy.h"
#include "HiddenTest.h"
#include "Projection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {
// Tolerance of the duplicate marking, radians of latitude and longitude (about 64 m north–south).
const double duplicate_tolerance = 0.00001;
} // namespace

Panorama::Panorama()
    : view_phi(0), view_lam(0), view_height(0), view_name(nullptr), height_dist_ratio(0.07),
      hide_value(1.2), store(new HillStore()), added(new Hills()), all_hills(new Hills()),
      complete_hills(new Hills()), close_hills(new Hills()), visible_hills(new Hills()),
      projection_type(Camera::PROJECTION_RECTILINEAR) {
  parms.a_direction = 0.0;
  parms.scale = 3500.0;
  parms.a_nick = 0.0;
  parms.a_tilt = 0.0;
  parms.k0 = 0.0;
  parms.k1 = 0.0;
  parms.x0 = 0.0;
  set_projection(Camera::PROJECTION_RECTILINEAR);
}

Panorama::~Panorama() {
  delete added;
  delete all_hills;
  delete complete_hills;
  delete close_hills;
  delete visible_hills;
  free(view_name);
}

// ---- data ---------------------------------------------------------------------------------

int Panorama::data_hills_within(double metres) {
  if (std::isnan(view_phi) || std::isnan(view_lam))
    return 0;
  std::unordered_set<const Hill *> handed_in;
  for (int i = 0; i < added->get_num(); i++)
    handed_in.insert(added->get(i));
  int n = 0;
  for (int i = 0; i < complete_hills->get_num(); i++) {
    const Hill *m = complete_hills->get(i);
    if (!handed_in.count(m) && m->dist <= metres)
      n++;
  }
  return n;
}

int Panorama::load_data(const char *name) {
  if (store->load(name) != 0) {
    fprintf(stderr, "Could not load datafile %s\n", name);
    return 1;
  }
  regather = true;
  update_angles();
  return 0;
}

void Panorama::add_hills(Hills *h) {
  added->add(h);
  regather = true;
  update_angles();
}

// Keeps, in order, the hills of `l` that carry none of the bits `flags`; the list stays the same
// object, so callers holding it keep a valid list.
static void drop_flagged(Hills *l, int flags) {
  std::vector<Hill *> kept;
  for (int i = 0; i < l->get_num(); i++)
    if (!(l->get(i)->flags & flags))
      kept.push_back(l->get(i));
  l->assign(kept.data(), static_cast<int>(kept.size()));
}

void Panorama::remove_hills(int flags) {
  std::vector<unsigned char> keep(close_hills->get_num());
  for (int i = 0; i < close_hills->get_num(); i++)
    keep[i] = !(close_hills->get(i)->flags & flags);
  close.keep(keep);
  // The hidden test skips a block of close positions by its highest elevation; the removal
  // moved the hills after the removed ones into other blocks, so the maxima are made anew (a
  // hider moved into a block of low points was skipped, and the hill it hides was labelled).
  HiddenTest::block_tops(close.nick.data(), close.flags.data(), static_cast<int>(close.nick.size()),
                         &close.tops);
  for (Hills *l : {added, complete_hills, close_hills, visible_hills, all_hills})
    drop_flagged(l, flags);
  drop_hills([&](const Hill *m) { return (m->flags & flags) != 0; });
}

Hills *Panorama::get_all_hills() {
  std::vector<Hill *> every;
  store->all(&every);
  for (int i = 0; i < added->get_num(); i++)
    every.push_back(added->get(i));
  all_hills->assign(every.data(), static_cast<int>(every.size()));
  return all_hills;
}

// ---- viewpoint ----------------------------------------------------------------------------

const Hill *Panorama::get_pos(const char *name) const {
  const Hill *found = nullptr;
  auto take = [&](const Hill *m) {
    fprintf(stderr, "Found matching entry: %s (%fm)\n", m->name, m->height);
    found = m;
  };
  for (int i = 0; i < complete_hills->get_num(); i++)
    if (strcmp(complete_hills->get(i)->name, name) == 0)
      take(complete_hills->get(i));
  std::vector<Hill *> named;
  store->find(name, &named);
  for (const Hill *m : named)
    if (!complete_hills->contains(m))
      take(m);
  return found;
}

int Panorama::set_viewpoint(const char *name) {
  const Hill *m = get_pos(name);
  if (!m) {
    fprintf(stderr, "Could not find exactly one entry for %s.\n", name);
    return 1;
  }
  set_viewpoint(m);
  return 0;
}

void Panorama::set_viewpoint(const Hill *m) {
  if (!m)
    return;
  view_phi = m->phi;
  view_lam = m->lam;
  view_height = m->height;
  char *name = strdup(m->name);
  free(view_name);
  view_name = name;
  update_angles();
}

void Panorama::set_view_lat(double lat) {
  view_phi = angles::deg2rad(lat);
  update_angles();
}

void Panorama::set_view_long(double lon) {
  view_lam = angles::deg2rad(lon);
  update_angles();
}

void Panorama::set_view_height(double height) {
  view_height = height;
  update_angles();
}

// ---- thresholds and view parameters -------------------------------------------------------

void Panorama::set_height_dist_ratio(double r) {
  height_dist_ratio = r;
  // Below the ratio the complete list was gathered for, hills farther away may be close.
  if (!(r >= gathered_ratio))
    update_angles();
  else
    update_close_hills();
}

void Panorama::set_hide_value(double h) {
  hide_value = h;
  work.forget_hidden();
  for (int i = 0; i < close_hills->get_num(); i++) {
    close_hills->get(i)->flags &= ~HILL_HIDDEN;
    close.decided[i] = 0;
  }
  update_visible_hills();
}

void Panorama::set_direction(double a) {
  parms.a_direction = angles::deg2rad(a);
  update_visible_hills();
}

void Panorama::set_nick_angle(double a) {
  parms.a_nick = angles::deg2rad(a);
  update_coordinates();
}

void Panorama::set_tilt_angle(double a) {
  parms.a_tilt = angles::deg2rad(a);
  update_coordinates();
}

void Panorama::set_scale(double s) {
  parms.scale = s;
  update_coordinates();
}

void Panorama::set_distortion_params(double k0, double k1, double x0) {
  parms.k0 = k0;
  parms.k1 = k1;
  parms.x0 = x0;
  update_coordinates();
}

void Panorama::get_distortion_params(double *k0, double *k1, double *x0) const {
  *k0 = parms.k0;
  *k1 = parms.k1;
  *x0 = parms.x0;
}

void Panorama::set_projection(Camera::Projection_t p) {
  // The pipeline needs a known model at every moment (the visibility test asks for its view
  // angle). A type this program does not know, as a foreign or damaged parameter record can
  // hold, falls back to the rectilinear model, which is then also what get_projection reports.
  if (p != Camera::PROJECTION_RECTILINEAR && p != Camera::PROJECTION_CYLINDRICAL) {
    fprintf(stderr, "Unknown projection type %d, using the normal projection\n",
            static_cast<int>(p));
    p = Camera::PROJECTION_RECTILINEAR;
  }
  projection_type = p;
  update_angles();
}

Camera Panorama::camera() const {
  Camera c;
  c.lat = get_view_lat();
  c.lon = get_view_long();
  c.height = view_height;
  c.view = parms;
  c.projection = projection_type;
  return c;
}

int Panorama::calibrate(Hills *h) {
  Camera c = camera();
  const int ret = calibration::calibrate(h, &c, &report);
  parms = c.view;
  fputs(report.text().c_str(), stderr);
  if (ret == 0)
    update_visible_hills();
  return ret;
}

int Panorama::get_coordinates(double a_alph, double a_nick, double *x, double *y) {
  if (!is_visible(a_alph))
    return 1;
  const projection::Pixel p =
      projection::project(camera(), {projection::fold_bearing(parms.a_direction, a_alph), a_nick});
  *x = p.x;
  *y = p.y;
  return 0;
}

int Panorama::direction_at(double x, double y, double *a_alph, double *a_nick) {
  projection::Direction d;
  if (projection::unproject(camera(), {x, y}, &d) != 0 || !is_visible(d.a_bearing))
    return 1;
  *a_alph = d.a_bearing;
  *a_nick = d.a_elevation;
  return 0;
}

int Panorama::sort_by_angle_from(Hills *h, double x, double y) {
  double a0, n0;
  if (direction_at(x, y, &a0, &n0) != 0)
    return 1;
  struct Keyed {
    Hill *m;
    double step, dist;
  };
  std::vector<Keyed> keyed;
  const geodesy::Position view{view_phi, view_lam, view_height};
  for (int i = 0; i < h->get_num(); i++) {
    Hill *m = h->get(i);
    // The hill's direction from its position: the pipeline writes the elevation of close
    // hills only, and Find Peak offers others too.
    const geodesy::Position at{m->phi, m->lam, m->height};
    const double alph = geodesy::bearing(view, at), nick = geodesy::elevation(view, at);
    // The angle between the two directions on the unit sphere, in whole 0.1° steps.
    const double c = sin(n0) * sin(nick) + cos(n0) * cos(nick) * cos(alph - a0);
    const double angle = acos(std::max(-1.0, std::min(1.0, c)));
    const double step = std::round(angles::rad2deg(angle) * 10);
    keyed.push_back(
        {m, std::isfinite(step) ? step : HUGE_VAL, std::isfinite(m->dist) ? m->dist : HUGE_VAL});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &p, const Keyed &q) {
    return p.step != q.step ? p.step < q.step : p.dist < q.dist;
  });
  std::vector<Hill *> order;
  for (const Keyed &k : keyed)
    order.push_back(k.m);
  h->assign(order.data(), static_cast<int>(order.size()));
  return 0;
}

void Panorama::set_terrain(std::shared_ptr<const ElevationModel> t) {
  sight.set_terrain(std::move(t));
  update_close_hills();
}

bool Panorama::take_terrain_horizon() {
  if (!sight.take_result())
    return false;
  update_close_hills();
  return true;
}

bool Panorama::wait_for_terrain_horizon() {
  if (!sight.wait())
    return false;
  update_close_hills();
  return true;
}

// ---- geodesy ------------------------------------------------------------------------------

double Panorama::get_real_distance(const Hill *m) const {
  return geodesy::geodesic_distance({view_phi, view_lam, view_height}, {m->phi, m->lam, m->height});
}

// The bearing difference to the picture centre, folded across north, must be strictly less
// than the model's view angle. NaN bearings fail the comparison.
int Panorama::is_visible(double a_alph) const {
  double delta = fabs(a_alph - parms.a_direction);
  if (delta > angles::pi)
    delta = angles::two_pi - delta;
  return projection::view_angle(projection_type) > delta ? 1 : 0;
}

// The hidden test over `hills` (HiddenTest: the pairwise definition, or the equivalent sweep
// where it applies).
void Panorama::mark_hidden(Hills *hills, const unsigned char *targets,
                           const HiddenTest::Values *values) {
  HiddenTest::mark(hills, hide_value, angles::pi, targets, values);
}

// The hidden test decided for the visible hills not yet decided, each with the flag the test
// over the whole close list gives it. A hill's result is kept over changes of the ratio (see
// HillSlots::clear_ratio): a hill not hidden stays so when the close list shrinks, and a
// hidden one stays so while the hill found to hide it is close. So a hill is decided anew only
// when its result is not known (new viewpoint or threshold, or its hider left the close list),
// and one known not hidden at a higher ratio is tested only against the hills that have come
// into the close list since (a hill that was close then cannot hide it).
//
// A few hills are decided one by one (HiddenTest::find_hider over the close arrays, which are
// in bearing order); many by the sweep over the close hills near the view: a hill n can hide a
// visible m only within a plain bearing difference |Δ| ≤ reach = (ε_top − ε_bottom) /
// hide_value, ε_top the highest close hill and ε_bottom the lowest hill to decide (the slope
// (ε_n − ε_m) / |Δ| must exceed hide_value), and at most the test's window π/2. A visible m
// lies within the view angle v of the centre (folded across north), so each of its hiders lies
// within v + reach. Close hills never in view since the close list was made carry no
// HILL_HIDDEN.
void Panorama::mark_hidden_near_view() {
  HillSlots &w = work;
  const double window = angles::pi / 2.0;
  const double ratio = height_dist_ratio;
  const int n = close_hills->get_num();
  // Close positions of the hills to decide: by their kept result, against the newer close
  // hills, or anew.
  std::vector<int> decided, check, fresh;
  double check_ratio = -HUGE_VAL; // the highest ratio a hill of `check` is known clear at
  for (int i = 0; i < n; i++) {
    if (!close.visible[i] || close.decided[i])
      continue;
    close.decided[i] = 1;
    decided.push_back(i);
    const int slot = close.slot[i];
    w.hidden_set[slot] = 1;
    const int by = w.witness[slot];
    if (w.relevant[slot] & HILL_DUPLICATE) {
      w.clear_ratio[slot] = -HUGE_VAL; // never hidden
      w.witness[slot] = -1;
    } else if (by >= 0 && w.closeness_slot[by] > ratio) {
      // hidden, by a hill still close
    } else if (ratio >= w.clear_ratio[slot]) {
      w.witness[slot] = -1; // not hidden: the close list is part of the one it was decided for
    } else if (w.clear_ratio[slot] < HUGE_VAL) {
      check.push_back(i);
      check_ratio = std::max(check_ratio, w.clear_ratio[slot]);
    } else {
      fresh.push_back(i);
    }
  }
  // The hills of the close list that were not close at check_ratio (and more when check_ratio
  // is NaN: every close hill may hide), in bearing order; when they are many, the hills to
  // check are decided anew.
  if (!check.empty()) {
    std::vector<int> newer;
    for (int i = 0; i < n; i++)
      if (!(w.closeness_slot[close.slot[i]] > check_ratio))
        newer.push_back(i);
    if (newer.size() * 2 > static_cast<size_t>(n)) {
      fresh.insert(fresh.end(), check.begin(), check.end());
      std::sort(fresh.begin(), fresh.end());
    } else {
      const size_t k = newer.size();
      std::vector<double> alph(k), nick(k), dist(k);
      std::vector<unsigned char> flags(k);
      for (size_t j = 0; j < k; j++) {
        const int i = newer[j];
        alph[j] = close.alph[i];
        nick[j] = close.nick[i];
        dist[j] = close.dist[i];
        flags[j] = close.flags[i];
      }
      std::vector<double> tops;
      HiddenTest::block_tops(nick.data(), flags.data(), static_cast<int>(k), &tops);
      const HiddenTest::Values values{alph.data(), nick.data(), dist.data(), flags.data()};
      for (int i : check) {
        const int slot = close.slot[i];
        const int j = HiddenTest::find_hider(values, static_cast<int>(k), close.sorted, tops, -1,
                                             close.alph[i], close.nick[i], close.dist[i],
                                             hide_value, angles::pi);
        if (j >= 0) {
          w.witness[slot] = close.slot[newer[j]];
          w.clear_ratio[slot] = HUGE_VAL;
        } else {
          w.clear_ratio[slot] = ratio;
        }
      }
    }
  }
  // Few hills one by one (each reads the close hills within its reach); many by the sweep.
  if (!fresh.empty() && fresh.size() * 256 <= static_cast<size_t>(n)) {
    const HiddenTest::Values values{close.alph.data(), close.nick.data(), close.dist.data(),
                                    close.flags.data()};
    for (int i : fresh) {
      const int slot = close.slot[i];
      const int j = HiddenTest::find_hider(values, n, close.sorted, close.tops, i, close.alph[i],
                                           close.nick[i], close.dist[i], hide_value, angles::pi);
      w.witness[slot] = j >= 0 ? close.slot[j] : -1;
      w.clear_ratio[slot] = j >= 0 ? HUGE_VAL : ratio;
    }
  } else if (!fresh.empty()) {
    double bottom = HUGE_VAL;
    std::vector<unsigned char> is_fresh(n, 0);
    for (int i : fresh) {
      is_fresh[i] = 1;
      if (std::isfinite(close.nick[i]))
        bottom = std::min(bottom, close.nick[i]);
    }
    double reach = window;
    if (hide_value > 0 && std::isfinite(hide_value) && close.top >= bottom)
      reach = std::min(window, (close.top - bottom) / hide_value * (1.0 + 1e-9) + 1e-9);
    const double limit = projection::view_angle(projection_type) + reach + 1e-9;
    // The hills there with their values from the arrays, so the test reads no hill object.
    std::vector<Hill *> near;
    std::vector<int> near_slot;
    std::vector<unsigned char> targets, flags;
    std::vector<double> alph, nick, dist;
    for (int i = 0; i < n; i++) {
      double delta = fabs(close.alph[i] - parms.a_direction);
      if (delta > angles::pi)
        delta = angles::two_pi - delta;
      if (delta <= limit) {
        const int slot = close.slot[i];
        near.push_back(w.hill[slot]);
        near_slot.push_back(slot);
        targets.push_back(is_fresh[i]);
        alph.push_back(close.alph[i]);
        nick.push_back(close.nick[i]);
        dist.push_back(close.dist[i]);
        flags.push_back(close.flags[i]);
      }
    }
    std::vector<int> by(near.size(), -1);
    Hills list;
    list.assign(near.data(), static_cast<int>(near.size()));
    const HiddenTest::Values values{alph.data(), nick.data(), dist.data(), flags.data()};
    HiddenTest::mark(&list, hide_value, angles::pi, targets.data(), &values, by.data());
    for (size_t j = 0; j < near.size(); j++)
      if (targets[j]) {
        const int slot = near_slot[j];
        w.witness[slot] = by[j] >= 0 ? near_slot[by[j]] : -1;
        w.clear_ratio[slot] = by[j] >= 0 ? HUGE_VAL : ratio;
      }
  }
  // The flags of the decided hills from their results.
  for (int i : decided) {
    const int slot = close.slot[i];
    Hill *m = w.hill[slot];
    if (w.witness[slot] >= 0)
      m->flags |= HILL_HIDDEN;
    else
      m->flags &= ~HILL_HIDDEN;
  }
  // With a terrain, the line of sight decides the hills it covers, over the hidden test; it
  // brings its horizon (the skyline) to the viewpoint even with nothing to decide.
  if (sight.terrain()) {
    Hills list;
    for (int i : decided)
      list.add(w.hill[close.slot[i]]);
    sight.mark_hidden(&list, {view_phi, view_lam, view_height});
  }
}

// ---- working arrays -----------------------------------------------------------------------

void Panorama::gather_hills() {
  const double ratio = std::min(lowest_ratio, height_dist_ratio);
  std::vector<Hill *> candidates;
  candidates.reserve(gathered.size());
  store->candidates(view_phi, view_lam, ratio, &candidates);
  gathered_ratio = std::isnan(ratio) ? -HUGE_VAL : ratio;
  if (!regather && candidates == gathered)
    return;
  regather = false;
  gathered.swap(candidates);

  HillSlots &w = work;
  const size_t n = gathered.size() + added->get_num();
  w.hill.assign(gathered.begin(), gathered.end());
  for (int i = 0; i < added->get_num(); i++)
    w.hill.push_back(added->get(i));
  // Every array by slot gets n entries; those the loops below do not fill are filled by stage 1
  // (dist, alph, up, at_view, beyond, closeness_slot, the kept hidden results) or only read
  // once computed (nick, when nick_known).
  w.resize(n);
  w.sorted.clear();
  for (size_t i = 0; i < n; i++) {
    const Hill *m = w.hill[i];
    w.phi[i] = m->phi;
    w.lam[i] = m->lam;
    w.x[i] = m->ecef_x;
    w.y[i] = m->ecef_y;
    w.z[i] = m->ecef_z;
    w.height[i] = m->height;
    w.track[i] = (m->flags & HILL_TRACK_POINT) != 0;
  }
  w.nick_known.assign(n, 0);
  w.nick_written.assign(n, 0);
  w.hidden_set.assign(n, 1);
  for (size_t i = 0; i < n; i++)
    w.visible[i] = (w.hill[i]->flags & HILL_VISIBLE) != 0;
  w.placed_in.assign(n, 0);
  w.by_memory.resize(n);
  for (size_t i = 0; i < n; i++)
    w.by_memory[i] = static_cast<int>(i);
  w.order.resize(n);
  for (size_t i = 0; i < n; i++)
    w.order[i] = static_cast<int>(i);

  // Duplicates over the complete list, as over one list: the data files' own marks are made
  // when they are read; here an added hill (a point of a hill export) marks the data hills at
  // its place, and hills of two files mark each other.
  Hills all;
  for (Hill *m : w.hill)
    all.add(m);
  all.mark_duplicates(duplicate_tolerance);
  for (size_t i = 0; i < n; i++)
    w.relevant[i] = w.hill[i]->flags & (HILL_DUPLICATE | HILL_TRACK_POINT);
}

template <typename Drop> void Panorama::drop_hills(Drop drop) {
  HillSlots &w = work;
  const size_t n = w.hill.size();
  std::vector<int> slot_of(n, -1);
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    if (drop(w.hill[i]))
      continue;
    slot_of[i] = static_cast<int>(k++);
  }
  w.erase(slot_of);
  w.forget_hidden();
  for (int &slot : close.slot)
    slot = slot_of[slot];
  visible_slots.clear();
  for (size_t i = 0; i < close.slot.size(); i++)
    if (close.visible[i])
      visible_slots.push_back(close.slot[i]);
}

// ---- pipeline -----------------------------------------------------------------------------

// Stage 1: the viewpoint's local frame and the complete list's hills (gather_hills), then the
// horizontal distance of every hill and the bearing of every hill not exactly at the viewpoint
// (one there keeps its previous bearing; a NaN position gives NaN), then the complete list
// sorted by descending bearing (equal bearings in their previous order). Per hill: the east,
// north and up components of its ECEF vector from the working arrays, one square root and one
// atan2 (the operations of geodesy::horizontal_distance and geodesy::bearing of the two
// positions, so the results are bit for bit theirs). A hill whose position lies below the plane
// through the earth's centre normal to the viewpoint's vertical (more than a quarter of the
// earth away: U + O·up < 0, O the viewpoint's ECEF vector) is marked beyond: its horizontal
// distance shrinks again toward the antipode, so the close test would take it for near.
void Panorama::update_angles() {
  frame = geodesy::local_frame({view_phi, view_lam, view_height});
  gather_hills();
  HillSlots &w = work;
  const size_t n = w.hill.size();
  const double origin_up =
      frame.ux * frame.origin.x + frame.uy * frame.origin.y + frame.uz * frame.origin.z;
  for (size_t i = 0; i < n; i++) {
    Hill *m = w.hill[i];
    double e, north;
    geodesy::east_north(frame, w.x[i], w.y[i], w.z[i], &e, &north);
    const double u = geodesy::up(frame, w.x[i], w.y[i], w.z[i]);
    w.dist[i] = geodesy::horizontal_distance(e, north);
    w.at_view[i] = w.phi[i] == view_phi && w.lam[i] == view_lam;
    if (!w.at_view[i])
      w.alph[i] = geodesy::bearing(e, north);
    else
      w.alph[i] = m->alph;
    w.up[i] = u;
    w.beyond[i] = u + origin_up < 0;
    w.closeness_slot[i] = w.at_view[i] || w.beyond[i] ? NAN : w.height[i] / w.dist[i];
    w.nick_known[i] = 0;
    w.nick_written[i] = 0;
  }
  work.forget_hidden();
  // The hills' own fields, in the order the hills were gathered (their order in memory).
  for (int slot : w.by_memory) {
    Hill *m = w.hill[slot];
    m->dist = w.dist[slot];
    m->alph = w.alph[slot];
  }

  w.keys.resize(n);
  for (size_t k = 0; k < n; k++)
    w.keys[k] = {w.alph[w.order[k]], w.order[k]};
  sort_keyed_slots(w.keys.data(), static_cast<int>(n), false);
  // A step of the height keeps the order: then the hills in bearing order and the track marks
  // in that order are those already held.
  bool reordered = w.sorted.size() != n;
  for (size_t k = 0; k < n && !reordered; k++)
    reordered = w.keys[k].slot != w.order[k];
  // Slots far from bearing order (the first computation after gathering, or a large turn of the
  // bearings) are renumbered in bearing order, so that the passes by bearing read the arrays
  // nearly in sequence from then on. Slot numbers are internal: nothing outside the arrays
  // and the close list (made anew by stage 2) holds them, and the kept hidden results are
  // forgotten above.
  // The measure: how often bearing order jumps more than 64 slots (the neighbours' swaps of a
  // small move stay within the cache lines already read).
  size_t breaks = 0;
  if (reordered)
    for (size_t k = 1; k < n; k++)
      breaks += std::abs(w.keys[k].slot - w.keys[k - 1].slot) > 64;
  if (breaks > n / 8) {
    w.permute();
    w.sorted.assign(w.hill.begin(), w.hill.end());
    w.order_closeness();
  } else if (reordered) {
    w.sorted.resize(n);
    for (size_t k = 0; k < n; k++) {
      w.order[k] = w.keys[k].slot;
      w.sorted[k] = w.hill[w.order[k]];
    }
    w.order_closeness();
  } else {
    for (size_t k = 0; k < n; k++)
      w.closeness[k] = w.closeness_slot[w.order[k]];
  }
  complete_hills->assign(w.sorted.data(), static_cast<int>(n));
  angles_changed = true;
  update_close_hills();
}

// Stage 2: the close list, in the complete list's order. A hill is close when it is a track
// point, or when it does not lie exactly at the viewpoint nor beyond a quarter of the earth and
// its height above sea level over its horizontal distance exceeds the ratio. The horizontal
// distance is the ground distance to within 0.5 % up to 250 km (it exceeds it by about
// height · s / R, the tilt of the hill's vertical) and, unlike the straight-line distance, does
// not include the height difference itself. NaN fails the comparison. The close hills get
// their elevation angles (the up component of the hill's ECEF vector in the viewpoint's frame,
// its horizontal distance and the refraction lift: geodesy::elevation of the two positions, bit
// for bit), computed once per viewpoint.
void Panorama::update_close_hills() {
  HillSlots &w = work;
  close_hills->clear();
  close.clear();
  const double ratio = height_dist_ratio;
  const size_t n = w.order.size();
  for (size_t k = 0; k < n; k++) {
    if (!(w.always[k] || w.closeness[k] > ratio))
      continue;
    const int slot = w.order[k];
    if (!w.nick_known[slot]) {
      w.nick[slot] = geodesy::elevation(w.up[slot], w.dist[slot], frame.lift_per_metre);
      w.nick_known[slot] = 1;
    }
    // The hills' own fields are written only where they may differ, so a step of the slider
    // touches few of them.
    Hill *m = w.hill[slot];
    if (!w.nick_written[slot]) {
      m->a_nick = w.nick[slot];
      w.nick_written[slot] = 1;
    }
    if (w.hidden_set[slot]) {
      m->flags &= ~HILL_HIDDEN;
      w.hidden_set[slot] = 0;
    }
    close_hills->add(m);
    close.push_back(slot, w.alph[slot], w.nick[slot], w.dist[slot], w.relevant[slot],
                    w.visible[slot]);
  }
  close.end_of_list();
  HiddenTest::block_tops(close.nick.data(), close.flags.data(), static_cast<int>(close.nick.size()),
                         &close.tops);
  update_visible_hills();
}

// Stage 3: the close hills inside the view sector, flagged HILL_VISIBLE (the others lose it),
// then the hidden test for them. The flag is written only where it changes.
void Panorama::update_visible_hills() {
  visible_hills->clear();
  visible_slots.clear();
  for (size_t i = 0; i < close.slot.size(); i++) {
    const bool v = is_visible(close.alph[i]);
    Hill *m = work.hill[close.slot[i]];
    if (v != static_cast<bool>(close.visible[i])) {
      if (v)
        m->flags |= HILL_VISIBLE;
      else
        m->flags &= ~HILL_VISIBLE;
      close.visible[i] = v;
      work.visible[close.slot[i]] = v;
    }
    if (v) {
      visible_hills->add(m);
      visible_slots.push_back(close.slot[i]);
    }
  }
  mark_hidden_near_view();
  update_coordinates();
}

// Stage 4: picture positions of the visible hills under the current model and parameters. A
// hill projected in the current run, with the same parameters, model and angles, keeps its
// position: a step of the visibility slider projects only the hills that come into view.
void Panorama::update_coordinates() {
  if (angles_changed || projection_type != coordinates_projection ||
      memcmp(&parms, &coordinates_parms, sizeof parms) != 0 || coordinates_run == 0) {
    coordinates_run++;
    if (coordinates_run == 0) { // wrapped: no hill may claim the new number
      std::fill(work.placed_in.begin(), work.placed_in.end(), 0u);
      coordinates_run = 1;
    }
    coordinates_parms = parms;
    coordinates_projection = projection_type;
    angles_changed = false;
  }
  const Camera c = camera();
  for (int slot : visible_slots) {
    if (work.placed_in[slot] == coordinates_run)
      continue;
    Hill *m = work.hill[slot];
    const projection::Pixel p =
        projection::project(c, {projection::fold_bearing(parms.a_direction, m->alph), m->a_nick});
    m->x = p.x;
    m->y = p.y;
    work.placed_in[slot] = coordinates_run;
  }
}

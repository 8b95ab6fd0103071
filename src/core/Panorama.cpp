// The panorama of one picture: geodesy of the hills seen from the viewpoint and the update
// pipeline that keeps the close and visible lists and the picture positions current.
//
// The formulas (distance, bearing, earth radius, refraction, elevation) are Geodesy's; this file
// applies them to the viewpoint and the hill lists. Angles inside are radians: latitudes north
// positive, longitudes east positive, bearings from north toward growing longitude in [0, 2π),
// elevation angles above the horizontal plane, up positive. Heights and distances in metres.

#include "Panorama.h"

#include "Angles.h"
#include "Geodesy.h"
#include "HiddenTest.h"
#include "ProjectionCylindrical.h"
#include "ProjectionRectilinear.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// Tolerance of the duplicate marking, radians of latitude and longitude (about 64 m north–south).
const double duplicate_tolerance = 0.00001;
} // namespace

Panorama::Panorama()
    : view_phi(0), view_lam(0), view_height(0), view_name(nullptr), height_dist_ratio(0.07),
      hide_value(1.2), mountains(new Hills()), close_mountains(new Hills()),
      visible_mountains(new Hills()), proj(nullptr),
      projection_type(ProjectionLSQ::PROJECTION_RECTILINEAR) {
  parms.a_center = 0.0;
  parms.scale = 3500.0;
  parms.a_nick = 0.0;
  parms.a_tilt = 0.0;
  parms.k0 = 0.0;
  parms.k1 = 0.0;
  parms.x0 = 0.0;
  set_projection(ProjectionLSQ::PROJECTION_RECTILINEAR);
}

Panorama::~Panorama() {
  visible_mountains->clear();
  mountains->clobber();
  delete mountains;
  delete close_mountains;
  delete visible_mountains;
  delete proj;
  free(view_name);
}

// ---- data ---------------------------------------------------------------------------------

int Panorama::load_data(const char *name) {
  if (mountains->load(name) != 0) {
    fprintf(stderr, "Could not load datafile %s\n", name);
    return 1;
  }
  mountains->mark_duplicates(duplicate_tolerance);
  update_angles();
  return 0;
}

void Panorama::add_hills(Hills *h) {
  mountains->add(h);
  mountains->mark_duplicates(duplicate_tolerance);
  update_angles();
}

// A new list holding, in order, the hills of `l` that carry none of the bits `flags`.
static Hills *without_flags(const Hills *l, int flags) {
  Hills *kept = new Hills();
  for (int i = 0; i < l->get_num(); i++) {
    Hill *m = l->get(i);
    if (!(m->flags & flags))
      kept->add(m);
  }
  return kept;
}

void Panorama::remove_hills(int flags) {
  Hills *l = without_flags(mountains, flags);
  delete mountains;
  mountains = l;
  l = without_flags(close_mountains, flags);
  delete close_mountains;
  close_mountains = l;
  l = without_flags(visible_mountains, flags);
  delete visible_mountains;
  visible_mountains = l;
}

// ---- viewpoint ----------------------------------------------------------------------------

const Hill *Panorama::get_pos(const char *name) const {
  const Hill *found = nullptr;
  for (int i = 0; i < mountains->get_num(); i++) {
    const Hill *m = mountains->get(i);
    if (strcmp(m->name, name) == 0) {
      fprintf(stderr, "Found matching entry: %s (%fm)\n", m->name, m->height);
      found = m;
    }
  }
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
  update_close_mountains();
}

void Panorama::set_hide_value(double h) {
  hide_value = h;
  update_visible_mountains();
}

void Panorama::set_center_angle(double a) {
  parms.a_center = angles::deg2rad(a);
  update_visible_mountains();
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

void Panorama::set_projection(ProjectionLSQ::Projection_t p) {
  // The pipeline needs a model at every moment (the visibility test asks it for its view
  // angle). A type this program does not know, as a foreign or damaged parameter record can
  // hold, falls back to the rectilinear model, which is then also what get_projection reports.
  if (p != ProjectionLSQ::PROJECTION_RECTILINEAR && p != ProjectionLSQ::PROJECTION_CYLINDRICAL) {
    fprintf(stderr, "Unknown projection type %d, using the normal projection\n",
            static_cast<int>(p));
    p = ProjectionLSQ::PROJECTION_RECTILINEAR;
  }
  projection_type = p;
  delete proj;
  if (p == ProjectionLSQ::PROJECTION_CYLINDRICAL)
    proj = new ProjectionCylindrical();
  else
    proj = new ProjectionRectilinear();
  update_angles();
}

int Panorama::comp_params(Hills *h) {
  const int ret = proj->calibrate(h, &parms, &report);
  fputs(report.text().c_str(), stderr);
  if (ret == 0)
    update_visible_mountains();
  return ret;
}

int Panorama::get_coordinates(double a_alph, double a_nick, double *x, double *y) {
  if (!is_visible(a_alph))
    return 1;
  proj->get_coordinates(a_alph, a_nick, &parms, x, y);
  return 0;
}

void Panorama::set_terrain(std::shared_ptr<const ElevationModel> t) {
  sight.set_terrain(std::move(t));
  update_close_mountains();
}

// ---- geodesy ------------------------------------------------------------------------------

double Panorama::get_real_distance(const Hill *m) const {
  return geodesy::geodesic_distance({view_phi, view_lam, view_height}, {m->phi, m->lam, m->height});
}

// The bearing difference to the picture centre, folded across north, must be strictly less
// than the model's view angle. NaN bearings fail the comparison.
int Panorama::is_visible(double a_alph) const {
  double delta = fabs(a_alph - parms.a_center);
  if (delta > angles::pi)
    delta = angles::two_pi - delta;
  return proj->get_view_angle() > delta ? 1 : 0;
}

// A hill is close when it is a track point, or when it does not lie exactly at the viewpoint
// and its height above sea level over its horizontal distance exceeds the ratio. The
// horizontal distance is the ground distance to within 0.5 % up to 250 km (it exceeds it by
// about height · s / R, the tilt of the hill's vertical) and, unlike the straight-line
// distance, does not include the height difference itself. NaN fails the comparison.
int Panorama::is_close(const Hill *m) const {
  if (m->flags & HILL_TRACK_POINT)
    return 1;
  if (m->phi == view_phi && m->lam == view_lam)
    return 0;
  return m->height / m->dist > height_dist_ratio ? 1 : 0;
}

// The hidden test over the close list (HiddenTest: the pairwise definition, or the equivalent
// sweep where it applies).
void Panorama::mark_hidden(Hills *hills) { HiddenTest::mark(hills, hide_value, angles::pi); }

// ---- pipeline -----------------------------------------------------------------------------

// Stage 1: the viewpoint's local frame, then the horizontal distance of every hill and the
// bearing of every hill not exactly at the viewpoint (one there keeps its previous bearing;
// a NaN position gives NaN), then the complete list sorted by bearing. Per hill: the east
// and north components of its stored ECEF vector, one square root and one atan2 (the same
// operations as geodesy::horizontal_distance and geodesy::bearing of the two positions, so the
// results are bit for bit theirs).
void Panorama::update_angles() {
  frame = geodesy::local_frame({view_phi, view_lam, view_height});
  for (int i = 0; i < mountains->get_num(); i++) {
    Hill *m = mountains->get(i);
    double e, n;
    geodesy::east_north(frame, m->ecef_x, m->ecef_y, m->ecef_z, &e, &n);
    m->dist = geodesy::horizontal_distance(e, n);
    if (m->phi != view_phi || m->lam != view_lam)
      m->alph = geodesy::bearing(e, n);
  }
  mountains->sort(Hills::SORT_ALPHA);
  update_close_mountains();
}

// Stage 2: the close list with elevation angles (the up component of the hill's ECEF vector
// in the viewpoint's frame, its horizontal distance from stage 1 and the refraction lift:
// geodesy::elevation of the two positions, bit for bit), then the hidden test over it.
void Panorama::update_close_mountains() {
  close_mountains->clear();
  for (int i = 0; i < mountains->get_num(); i++) {
    Hill *m = mountains->get(i);
    if (is_close(m)) {
      m->a_nick = geodesy::elevation(geodesy::up(frame, m->ecef_x, m->ecef_y, m->ecef_z), m->dist,
                                     frame.lift_per_metre);
      close_mountains->add(m);
    }
  }
  mark_hidden(close_mountains);
  sight.mark_hidden(close_mountains, {view_phi, view_lam, view_height});
  update_visible_mountains();
}

// Stage 3: the close hills inside the view sector, flagged HILL_VISIBLE; the others lose it.
void Panorama::update_visible_mountains() {
  visible_mountains->clear();
  for (int i = 0; i < close_mountains->get_num(); i++) {
    Hill *m = close_mountains->get(i);
    if (is_visible(m->alph)) {
      visible_mountains->add(m);
      m->flags |= HILL_VISIBLE;
    } else {
      m->flags &= ~HILL_VISIBLE;
    }
  }
  update_coordinates();
}

// Stage 4: picture positions of the visible hills under the current model and parameters.
void Panorama::update_coordinates() {
  for (int i = 0; i < visible_mountains->get_num(); i++) {
    Hill *m = visible_mountains->get(i);
    proj->get_coordinates(m->alph, m->a_nick, &parms, &m->x, &m->y);
  }
}

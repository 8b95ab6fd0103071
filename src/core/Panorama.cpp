// The panorama of one picture: geodesy of the hills seen from the viewpoint and the update
// pipeline that keeps the close and visible lists and the picture positions current.
//
// Notation (radians and metres throughout):
//   φv, λv, hv   viewpoint latitude, longitude, height above sea level
//   φ, λ, h      hill latitude, longitude, height
//   d            angular distance viewpoint–hill on the unit sphere, [0, π]
//   α            bearing from north toward growing longitude, [0, 2π)
//   R(φ)         distance from the earth's centre to the WGS-84 meridian ellipse at geocentric
//                angle φ: a = 6378137 m, b = 6356752.315 m
//   r1, r2       R(φv) + hv and R(φ) + h: viewpoint and hilltop distance from the centre
//   D            straight-line distance viewpoint–hilltop, √(r1² + r2² − 2·r1·r2·cos d)
//   ρ            refraction correction, negative, proportional to D
//   ε            elevation angle of the hilltop above the viewpoint's horizontal plane
// The close test uses the mean radius 6371000.785 m instead of R(φ).

#include "Panorama.h"

#include "HiddenTest.h"
#include "ProjectionCylindrical.h"
#include "ProjectionRectilinear.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const double equatorial_radius = 6378137.0; // a, metres
const double polar_radius = 6356752.315;    // b, metres
const double mean_radius = 6371000.785;     // metres, close test only
// Refraction: refractivity of air at sea level and its scale height (metres), and the constant
// factors of the correction term.
const double refractivity_sea_level = 0.00029;
const double refractivity_scale_height = 10000.0;
const double refractivity_divisor = 1.0381578947368422;
const double refraction_factor = -0.07610899873257289;
const double refraction_distance_divisor = 2000.0;
// Tolerance of the duplicate marking, radians of latitude and longitude (about 64 m north–south).
const double duplicate_tolerance = 0.00001;
} // namespace

Panorama::Panorama()
    : view_phi(0), view_lam(0), view_height(0), view_name(nullptr), height_dist_ratio(0.07),
      hide_value(1.2), mountains(new Hills()), close_mountains(new Hills()),
      visible_mountains(new Hills()), proj(nullptr),
      projection_type(ProjectionLSQ::PROJECTION_RECTILINEAR), pi_d(2.0 * asin(1.0)),
      deg2rad(pi_d / 180.0) {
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
  view_phi = lat * deg2rad;
  update_angles();
}

void Panorama::set_view_long(double lon) {
  view_lam = lon * deg2rad;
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
  parms.a_center = a * deg2rad;
  update_visible_mountains();
}

void Panorama::set_nick_angle(double a) {
  parms.a_nick = a * deg2rad;
  update_coordinates();
}

void Panorama::set_tilt_angle(double a) {
  parms.a_tilt = a * deg2rad;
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
  int ret = proj->comp_params(h, &parms);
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

// ---- geodesy ------------------------------------------------------------------------------

// Central angle in its atan2 form, accurate for tiny and for nearly antipodal distances:
//   v = sin φv sin φ + cos φv cos φ cos Δλ
//   s = √((cos φ sin Δλ)² + (cos φv sin φ − sin φv cos φ cos Δλ)²)
//   d = atan2(s, v)
double Panorama::distance(double phi, double lam) const {
  double dlam = view_lam - lam;
  double sin_pv = sin(view_phi), cos_pv = cos(view_phi);
  double sin_p = sin(phi), cos_p = cos(phi);
  double cos_dl = cos(dlam), sin_dl = sin(dlam);
  double v = sin_pv * sin_p + cos_pv * cos_p * cos_dl;
  double a = cos_p * sin_dl;
  double b = cos_pv * sin_p - sin_pv * cos_p * cos_dl;
  return atan2(sqrt(a * a + b * b), v);
}

// Bearing of m from the viewpoint, from its current angular distance d:
//   y = cos φ sin(λ − λv) / sin d,  x = (sin φ − sin φv cos d) / (cos φv sin d)
//   α = (atan2(y, x) + 2π) mod 2π
// Undefined (NaN) for d = 0.
double Panorama::alpha(const Hill *m) const {
  double d = m->dist;
  double y = cos(m->phi) * sin(m->lam - view_lam) / sin(d);
  double x = (sin(m->phi) - sin(view_phi) * cos(d)) / (cos(view_phi) * sin(d));
  return fmod(atan2(y, x) + 2.0 * pi_d, 2.0 * pi_d);
}

// R(φ) = a·b·√(1 + t²) / √(b² + a²·t²) with t = tan φ, which equals a·b / √(b² cos² φ + a² sin² φ).
double Panorama::get_earth_radius(double phi) const {
  const double a = equatorial_radius, b = polar_radius;
  double t = tan(phi);
  return a * b * sqrt(1.0 + t * t) / sqrt(b * b + a * a * t * t);
}

// Law of cosines in the plane through the earth's centre, the viewpoint and the hill.
double Panorama::get_real_distance(const Hill *m) const {
  double r1 = get_earth_radius(view_phi) + view_height;
  double r2 = get_earth_radius(m->phi) + m->height;
  return sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos(m->dist));
}

// ρ = f · D · n / (2000 · (1 + n)), with the refractivity at the viewpoint's height
// n = 0.00029 · e^(−hv / 10000) / 1.0381578947368422 and f = −0.07610899873257289.
double Panorama::refraction(const Hill *m) const {
  double n = refractivity_sea_level * exp(-view_height / refractivity_scale_height) /
             refractivity_divisor;
  double D = get_real_distance(m);
  return refraction_factor * D * n / (refraction_distance_divisor * (1.0 + n));
}

// ε = atan((r2 cos d − r1) / (r2 sin d)) − ρ: the line of sight's angle above the plane
// perpendicular to the earth radius through the viewpoint (curvature lowers distant hills),
// raised again by the refraction.
double Panorama::nick(const Hill *m) const {
  double rho = refraction(m);
  double r1 = get_earth_radius(view_phi) + view_height;
  double r2 = get_earth_radius(m->phi) + m->height;
  double d = m->dist;
  return atan((r2 * cos(d) - r1) / (r2 * sin(d))) - rho;
}

// The bearing difference to the picture centre, folded across north, must be strictly less
// than the model's view angle. NaN bearings fail the comparison.
int Panorama::is_visible(double a_alph) const {
  double delta = fabs(a_alph - parms.a_center);
  if (delta > pi_d)
    delta = 2.0 * pi_d - delta;
  return proj->get_view_angle() > delta ? 1 : 0;
}

// A hill is close when it is a track point, or when it does not lie exactly at the viewpoint
// and its height above sea level over its arc distance on the mean sphere exceeds the ratio.
int Panorama::is_close(const Hill *m) const {
  if (m->flags & HILL_TRACK_POINT)
    return 1;
  if (m->phi == view_phi && m->lam == view_lam)
    return 0;
  return m->height / (m->dist * mean_radius) > height_dist_ratio ? 1 : 0;
}

// The hidden test over the close list (HiddenTest: the pairwise definition, or the equivalent
// sweep where it applies).
void Panorama::mark_hidden(Hills *hills) { HiddenTest::mark(hills, hide_value, pi_d); }

// ---- pipeline -----------------------------------------------------------------------------

// Stage 1: angular distance of every hill, bearing of every hill not exactly at the viewpoint
// (one there keeps its previous bearing), then the complete list sorted by bearing.
// The loop evaluates distance() and alpha() in one pass with the same operations in the same
// order, sharing the sines and cosines they both take (sin(λ − λv) = −sin(λv − λ) exactly, sine
// being odd and the two differences exact negatives), so the results are bit for bit theirs at
// about half the calls to the trigonometric functions.
void Panorama::update_angles() {
  const double sin_pv = sin(view_phi), cos_pv = cos(view_phi), two_pi = 2.0 * pi_d;
  for (int i = 0; i < mountains->get_num(); i++) {
    Hill *m = mountains->get(i);
    double dlam = view_lam - m->lam;
    double sin_p = sin(m->phi), cos_p = cos(m->phi);
    double cos_dl = cos(dlam), sin_dl = sin(dlam);
    double v = sin_pv * sin_p + cos_pv * cos_p * cos_dl;
    double a = cos_p * sin_dl;
    double b = cos_pv * sin_p - sin_pv * cos_p * cos_dl;
    double d = atan2(sqrt(a * a + b * b), v);
    m->dist = d;
    if (m->phi != view_phi || m->lam != view_lam) {
      double sin_d = sin(d), cos_d = cos(d);
      double y = cos_p * -sin_dl / sin_d;
      double x = (sin_p - sin_pv * cos_d) / (cos_pv * sin_d);
      // fmod(v, 2π) for v = atan2 + 2π in [π, 3π]: v − 2π when v ≥ 2π, which is exact there
      // (Sterbenz: v/2 ≤ 2π ≤ 2v), as fmod's result is; a NaN stays NaN.
      const double v = atan2(y, x) + two_pi;
      m->alph = v >= two_pi ? v - two_pi : v;
    }
  }
  mountains->sort(Hills::SORT_ALPHA);
  update_close_mountains();
}

// Stage 2: the close list with elevation angles, then the hidden test over it.
// The elevation is nick() with the viewpoint's terms (its radius r1 and the refractivity n)
// taken out of the loop and the hill's radius r2 and cos d computed once instead of twice: the
// same operations on the same values, so the results are bit for bit nick()'s.
void Panorama::update_close_mountains() {
  close_mountains->clear();
  const double n = refractivity_sea_level * exp(-view_height / refractivity_scale_height) /
                   refractivity_divisor;
  const double r1 = get_earth_radius(view_phi) + view_height;
  for (int i = 0; i < mountains->get_num(); i++) {
    Hill *m = mountains->get(i);
    if (is_close(m)) {
      const double r2 = get_earth_radius(m->phi) + m->height;
      const double d = m->dist, cos_d = cos(d);
      const double D = sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_d);
      const double rho = refraction_factor * D * n / (refraction_distance_divisor * (1.0 + n));
      m->a_nick = atan((r2 * cos_d - r1) / (r2 * sin(d))) - rho;
      close_mountains->add(m);
    }
  }
  mark_hidden(close_mountains);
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

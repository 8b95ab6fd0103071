// Setting up a scene from the options, and its truth.
//
// The camera goes through the program's own conversions: the viewpoint and the view angles are
// set on a Panorama in degrees (it converts with deg2rad), the scale is width × f / 35,
// and the view parameters are the panorama's. The truth positions are the panorama's picture
// positions of its hills, with the close threshold 0 so every hill gets an elevation angle.

#include "Scene.h"

#include "Angles.h"

#include "GridTerrain.h"
#include "GroundMarch.h"
#include "Renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using angles::deg2rad;
using angles::rad2deg;

double round6(double v) { return std::round(v * 1e6) / 1e6; }

// Synthesised terrain farther than this from the viewpoint is built on a grid of twice the
// spacing (about 124 m, 4 px at 30 km with the longest usual lenses), metres.
const double focus_radius = 30000.0;
// Peaks that shape the ground within the sight lines' 200 km: those within 200 km plus the
// reach of a mountain (12 km) and of the valley floor's weights (15 km), with a margin, as
// the cosine of that angle (240 km on the mean sphere). Farther peaks are left out of the
// synthesised terrain, so that a data file of a whole continent costs no more than a region.
const double cos_region = cos(240000.0 / 6371000.0);

std::string base_name(const std::string &path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

} // namespace

int Scene::setup(const RenderOptions &o) {
  if (o.width < 1 || o.height_px < 1 || o.width > 100000 || o.height_px > 100000) {
    fprintf(stderr, "Picture size %dx%d out of range\n", o.width, o.height_px);
    return 1;
  }
  if (o.projection != 0 && o.projection != 1) {
    fprintf(stderr, "Unknown projection type %d\n", o.projection);
    return 1;
  }
  if (!std::isfinite(o.direction)) {
    fprintf(stderr, "No direction given\n");
    return 1;
  }
  if (pano.load_data(o.data_file.c_str()))
    return 1;
  data_name = base_name(o.data_file);

  // Viewpoint position.
  const Hill *named = nullptr;
  double lat, lon, height;
  if (!o.viewpoint.empty()) {
    int found = 0;
    Hills *all = pano.get_all_hills();
    for (int i = 0; i < all->get_num(); i++)
      if (strcmp(all->get(i)->name, o.viewpoint.c_str()) == 0) {
        named = all->get(i);
        found++;
      }
    if (found != 1) {
      fprintf(stderr,
              found ? "%d peaks are named %s: give the viewpoint by position\n"
                    : "%d peaks named %s in the data file\n",
              found, o.viewpoint.c_str());
      return 1;
    }
    lat = round6(rad2deg(named->phi));
    lon = round6(rad2deg(named->lam));
  } else {
    if (!std::isfinite(o.latitude) || !std::isfinite(o.longitude) || fabs(o.latitude) > 90.0) {
      fprintf(stderr, "No viewpoint given: a peak's name, or latitude and longitude\n");
      return 1;
    }
    lat = round6(o.latitude);
    lon = round6(remainder(o.longitude, 360.0));
  }
  const double phi_v = named ? named->phi : deg2rad(lat);
  const double lam_v = named ? named->lam : deg2rad(lon);

  // Terrain: synthesised from the peaks near enough to shape the ground a sight line meets.
  if (!o.grid_file.empty()) {
    std::unique_ptr<GridTerrain> g(new GridTerrain);
    if (g->load(o.grid_file.c_str()))
      return 1;
    ground = std::move(g);
  } else {
    Hills near;
    Hills *all = pano.get_all_hills();
    const double sin_v = sin(phi_v), cos_v = cos(phi_v);
    for (int i = 0; i < all->get_num(); i++) {
      Hill *m = all->get(i);
      double c = sin_v * sin(m->phi) + cos_v * cos(m->phi) * cos(m->lam - lam_v);
      if (c >= cos_region) // within the region's angle of the viewpoint
        near.add(m);
    }
    SynthTerrain *synth = new SynthTerrain(&near, o.synth);
    ground.reset(synth);
    synth->set_focus(phi_v, lam_v, focus_radius);
    near.clear();
  }

  // Viewpoint height.
  if (named) {
    height = std::isfinite(o.height) ? round6(o.height) : named->height;
  } else if (std::isfinite(o.height)) {
    height = round6(o.height);
  } else {
    double h = ground->height(phi_v, lam_v);
    if (!std::isfinite(h)) {
      fprintf(stderr, "No ground at the viewpoint: give its height\n");
      return 1;
    }
    height = round6(h + 2.0);
  }
  if (named && height == named->height) {
    pano.set_viewpoint(named); // the hill's own position, bit for bit
  } else {
    pano.set_view_lat(lat);
    pano.set_view_long(lon);
    pano.set_view_height(height);
  }

  // Camera, as rounded for the record.
  double direction = round6(fmod(fmod(o.direction, 360.0) + 360.0, 360.0));
  if (direction >= 360.0)
    direction = 0.0;
  double f35 = std::isfinite(o.scale) ? o.scale * 35.0 / o.width : o.focal_length_35mm;
  f35 = round6(f35);
  if (!(f35 > 0.0)) {
    fprintf(stderr, "Focal length %f out of range\n", f35);
    return 1;
  }
  double nick = round6(o.nick), tilt = round6(o.tilt);
  double k0 = round6(o.k0), k1 = round6(o.k1), x0 = round6(o.x0);
  pano.set_projection(static_cast<Camera::Projection_t>(o.projection));
  pano.set_direction(direction);
  pano.set_nick_angle(nick);
  pano.set_tilt_angle(tilt);
  pano.set_scale(o.width * f35 / 35.0);
  pano.set_distortion_params(k0, k1, x0);
  cam.width = o.width;
  cam.height = o.height_px;
  cam.projection = pano.get_projection();
  cam.parms = pano.parms;

  meta.longitude(lon);
  meta.latitude(lat);
  meta.height(height);
  meta.direction(direction);
  meta.nick(nick);
  meta.tilt(tilt);
  meta.focal_length_35mm(f35);
  meta.projection_type(o.projection);
  meta.distortion_params(k0, k1, x0);

  // The sight lines start where the panorama stands: the hill's own position, or the
  // rounded one in radians as the panorama converts it.
  bool on_hill = named && height == named->height;
  lines.reset(new SightLines(on_hill ? named->phi : deg2rad(lat),
                             on_hill ? named->lam : deg2rad(lon), height));
  look.reset(new Shader(o.shade));
  return 0;
}

void Scene::render(std::vector<unsigned char> *rgb, std::vector<unsigned char> *mask) {
  Renderer r(cam, *lines, ground.get(), *look);
  r.render(rgb, mask);
}

void Scene::truth(Truth *t) {
  *t = Truth();
  t->width = cam.width;
  t->height = cam.height;
  t->projection = meta.projection_type();
  t->latitude = meta.latitude();
  t->longitude = meta.longitude();
  t->view_height = meta.height();
  t->direction = meta.direction();
  t->nick = meta.nick();
  t->tilt = meta.tilt();
  t->focal_length_35mm = meta.focal_length_35mm();
  t->scale = cam.parms.scale;
  meta.distortion_params(&t->k0, &t->k1, &t->x0);
  t->terrain = ground->describe();
  t->data = data_name;

  // Every hill with an elevation angle; the visible ones get their picture positions.
  double ratio = pano.get_height_dist_ratio();
  pano.set_height_dist_ratio(0.0);
  GroundMarch march(*lines, ground.get());
  const double mpr = lines->metres_per_radian();
  Hills *visible = pano.get_visible_hills();
  for (int i = 0; i < visible->get_num(); i++) {
    const Hill *m = visible->get(i);
    if (m->dist < 1.0 || (m->flags & HILL_TRACK_POINT))
      continue; // the viewpoint itself
    double x = m->x, y = m->y;
    if (!(x + 0.5 * cam.width >= 0.0 && x + 0.5 * cam.width <= cam.width - 1 &&
          y + 0.5 * cam.height >= 0.0 && y + 0.5 * cam.height <= cam.height - 1))
      continue;
    // In front of the camera: the pixel shows the hill's own direction (not a mirror image
    // from behind, nor one folded back by the lens distortion).
    double a, e;
    if (cam.direction(x, y, &a, &e) || fabs(angles::wrap_pi(a - m->alph)) > 1e-7 ||
        fabs(e - m->a_nick) > 1e-7)
      continue;
    // Hidden by nearer ground reaching up to the summit's elevation angle?
    const double theta = lines->theta_of(m->phi, m->lam);
    double stop = theta - 1.0 / mpr;
    double front = march.run(m->alph, march.theta_near(), stop, -HUGE_VAL, m->a_nick,
                             [](const GroundSample &, const GroundSample &) {});
    if (front >= m->a_nick)
      continue;
    double behind = march.run(m->alph, theta + 1.0 / mpr, march.theta_far(), m->a_nick,
                              std::nextafter(m->a_nick, HUGE_VAL),
                              [](const GroundSample &, const GroundSample &) {});
    TruthPeak p;
    p.name = m->name;
    p.latitude = round6(rad2deg(m->phi));
    p.longitude = round6(rad2deg(m->lam));
    p.height = m->height;
    p.x = x;
    p.y = y;
    p.distance = pano.get_real_distance(m);
    p.skyline = behind > m->a_nick ? 0 : 1;
    t->peaks.push_back(p);
  }
  pano.set_height_dist_ratio(ratio);
  std::sort(t->peaks.begin(), t->peaks.end(), [](const TruthPeak &a, const TruthPeak &b) {
    return a.x != b.x ? a.x < b.x : a.name < b.name;
  });
}

// Accuracy of the exported peak positions against exact ray geometry over a real elevation model.
//
// Cameras stand on summits of the peak file and on the ground of the model (2 m above it) at
// seeded random places, looking in random directions with a 35 mm lens on 1600 × 1067 pixels,
// a small pitch and roll. For every peak up to 100 km that the panorama lists as visible (line
// of sight through the model), in the frame, the exact position is computed independently of
// the program's geometry:
//   - the summit and the eye as earth-centred vectors on WGS-84 and the eye's east/north/up
//     frame (GeographicLib's Geocentric and LocalCartesian);
//   - the light ray as a circular arc in the vertical plane through eye and summit, of curvature
//     κ = k / R_α (k = 0.13, R_α Euler's radius of curvature of the ellipsoid in the ray's
//     azimuth α at the eye: 1/R_α = cos²α / M + sin²α / N); the ray leaves the eye above the
//     chord by the angle asin(κ·L / 2), L the chord's length;
//   - the picture position that shows this direction, found by Newton's method through the
//     renderer's own inverse projection (RenderCamera::direction, pixel → direction), which
//     shares no code with the panorama's forward projection.
// Printed: the RMS and largest error in pixels of the panorama's positions (unrounded) and of the
// exported ones (rounded to whole pixels, as the export writes them), and their angles' error.
//
// Usage: geodesy_accuracy <peaks file> <elevation model> [cameras, default 52]

#include "Angles.h"
#include "ElevationModel.h"
#include "Hill.h"
#include "LineOfSight.h"
#include "Panorama.h"
#include "RenderCamera.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using angles::deg2rad;
using angles::rad2deg;

const double k_refraction = 0.13;
const int width = 1600, height = 1067;
const double scale = width * 35.0 / 36.0; // focal length in pixels of a 35 mm lens (36 mm film)

// The direction (bearing in [0, 2π), apparent elevation, radians) under which the eye sees the
// summit, by the circular ray described above.
void exact_direction(const GeographicLib::LocalCartesian &frame, double lat0, double lat,
                     double lon, double h, double *alph, double *elev) {
  double e, n, u;
  frame.Forward(lat, lon, h, e, n, u);
  const double az = std::atan2(e, n);
  const double a = GeographicLib::Constants::WGS84_a(), f = GeographicLib::Constants::WGS84_f();
  const double e2 = f * (2 - f), s = std::sin(deg2rad(lat0)), w = 1 - e2 * s * s;
  const double M = a * (1 - e2) / (w * std::sqrt(w)), N = a / std::sqrt(w);
  const double R = 1.0 / (std::cos(az) * std::cos(az) / M + std::sin(az) * std::sin(az) / N);
  const double L = std::sqrt(e * e + n * n + u * u);
  *alph = az < 0 ? az + angles::two_pi : az;
  *elev = std::atan2(u, std::hypot(e, n)) + std::asin(k_refraction / R * L / 2);
}

// The picture position (pixels from the centre, x right, y down) that `cam` shows in direction
// (alph, elev), by Newton's method from (x, y) on the camera's inverse projection. False when it
// does not converge to 1e-6 px.
bool solve_position(const RenderCamera &cam, double alph, double elev, double *x, double *y) {
  for (int it = 0; it < 20; it++) {
    double a0, n0, ax, nx, ay, ny;
    const double d = 1e-3;
    if (cam.direction(*x, *y, &a0, &n0) || cam.direction(*x + d, *y, &ax, &nx) ||
        cam.direction(*x, *y + d, &ay, &ny))
      return false;
    const double ra = std::remainder(alph - a0, angles::two_pi), rn = elev - n0;
    const double j11 = std::remainder(ax - a0, angles::two_pi) / d, j21 = (nx - n0) / d;
    const double j12 = std::remainder(ay - a0, angles::two_pi) / d, j22 = (ny - n0) / d;
    const double det = j11 * j22 - j12 * j21;
    if (det == 0)
      return false;
    const double dx = (j22 * ra - j12 * rn) / det, dy = (j11 * rn - j21 * ra) / det;
    *x += dx;
    *y += dy;
    if (std::hypot(dx, dy) < 1e-6)
      return true;
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: geodesy_accuracy <peaks file> <elevation model> [cameras]\n");
    return 1;
  }
  const int cameras = argc > 3 ? std::atoi(argv[3]) : 52;
  std::string err;
  std::shared_ptr<const ElevationModel> model = ElevationModel::open(argv[2], &err);
  if (!model) {
    fprintf(stderr, "geodesy_accuracy: %s\n", err.c_str());
    return 1;
  }
  Hills summits;
  if (summits.load(argv[1]) != 0 || summits.get_num() == 0)
    return 1;

  std::mt19937 rng(20261221);
  std::uniform_real_distribution<double> uni(0, 1);
  std::vector<double> err_raw, err_export, err_angle;
  int peaks = 0, used_cameras = 0, failed = 0;
  for (int c = 0; c < cameras; c++) {
    // Even cameras on a summit inside the model, odd ones on the ground.
    double lat, lon, h;
    if (c % 2 == 0) {
      const Hill *m;
      do
        m = summits.get(std::uniform_int_distribution<int>(0, summits.get_num() - 1)(rng));
      while (!model->covers(m->phi, m->lam));
      lat = rad2deg(m->phi);
      lon = rad2deg(m->lam);
      h = m->height + 2.0;
    } else {
      do {
        lat = 46.70 + 0.45 * uni(rng);
        lon = 10.60 + 0.70 * uni(rng);
      } while (!model->covers(deg2rad(lat), deg2rad(lon)));
      h = model->height(deg2rad(lat), deg2rad(lon)) + 2.0;
    }
    const double direction = 360.0 * uni(rng), nick = -3 + 6 * uni(rng), tilt = -1 + 2 * uni(rng);

    Panorama pan;
    pan.load_data(argv[1]);
    pan.set_view_lat(lat);
    pan.set_view_long(lon);
    pan.set_view_height(h);
    pan.set_terrain(model);
    pan.set_projection(Camera::PROJECTION_RECTILINEAR);
    pan.set_direction(direction);
    pan.set_nick_angle(nick);
    pan.set_tilt_angle(tilt);
    pan.set_scale(scale);
    pan.set_distortion_params(0, 0, 0);

    RenderCamera cam;
    cam.width = width;
    cam.height = height;
    cam.parms.a_direction = deg2rad(direction);
    cam.parms.a_nick = deg2rad(nick);
    cam.parms.a_tilt = deg2rad(tilt);
    cam.parms.scale = scale;
    cam.parms.k0 = cam.parms.k1 = cam.parms.x0 = 0;

    GeographicLib::LocalCartesian frame(lat, lon, h, GeographicLib::Geocentric::WGS84());
    Hills *visible = pan.get_visible_hills();
    int here = 0;
    for (int i = 0; i < visible->get_num(); i++) {
      const Hill *m = visible->get(i);
      if (m->flags & (HILL_DUPLICATE | HILL_HIDDEN | HILL_TRACK_POINT))
        continue;
      if (!(std::fabs(m->x) < 0.5 * width && std::fabs(m->y) < 0.5 * height))
        continue;
      if (pan.get_real_distance(m) > 100000.0)
        continue;
      double alph, elev;
      exact_direction(frame, lat, rad2deg(m->phi), rad2deg(m->lam), m->height, &alph, &elev);
      double x = m->x, y = m->y;
      if (!solve_position(cam, alph, elev, &x, &y)) {
        failed++;
        continue;
      }
      // The export writes column round(x + W/2), row round(y + H/2) from the top left corner.
      const double ex = std::round(m->x + 0.5 * width) - 0.5 * width;
      const double ey = std::round(m->y + 0.5 * height) - 0.5 * height;
      err_raw.push_back(std::hypot(m->x - x, m->y - y));
      err_export.push_back(std::hypot(ex - x, ey - y));
      err_angle.push_back(std::hypot(
          std::remainder(m->alph - alph, angles::two_pi) * std::cos(elev), m->a_nick - elev));
      here++;
    }
    peaks += here;
    used_cameras += here > 0;
  }
  auto rms = [](const std::vector<double> &v) {
    double s = 0;
    for (double e : v)
      s += e * e;
    return v.empty() ? NAN : std::sqrt(s / v.size());
  };
  auto maxof = [](const std::vector<double> &v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
  };
  printf("cameras %d (with peaks in view %d), peaks %d, not solved %d\n", cameras, used_cameras,
         peaks, failed);
  printf("| positions | RMS | largest |\n|---|---|---|\n");
  printf("| panorama, unrounded | %.2e px | %.2e px |\n", rms(err_raw), maxof(err_raw));
  printf("| export, whole pixels | %.3f px | %.3f px |\n", rms(err_export), maxof(err_export));
  printf("| direction (angle) | %.2e rad | %.2e rad |\n", rms(err_angle), maxof(err_angle));
  return 0;
}

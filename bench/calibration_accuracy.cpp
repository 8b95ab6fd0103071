// Accuracy of the calibration: how far the labels the user did not place end up from their peaks
// after Panorama::calibrate, as the comp button calls it, over many simulated clicks.
//
// The scene is the shipped data file seen from the Fluchtkogel (3494 m, Oetztal Alps). For each
// camera of the table the true view parameters are set on a Panorama; the true picture position
// of every peak it shows (visible, not hidden, not a duplicate, inside the frame, not within 3 px
// of another) is the
// projection of its direction through Panorama::get_coordinates. A trial then
//   - picks N of those peaks as known hills (spread over the picture, clustered, or nearly on one
//     line), places each at its true position plus Gaussian click noise of σ px per axis (and, in
//     the misplaced case, one of them 30 px off in a random direction),
//   - starts from a camera off by 2–10° in direction, nick and tilt (random signs) and by ±20 %
//     in focal length, with the lens terms k0, k1, x0 at 0 (or at the truth when the lens is
//     known from a profile),
//   - calls calibrate and measures the label RMS (px) over all other peaks shown, and the
//     errors of direction, nick, tilt (degrees) and focal length (%).
// A trial fails when calibrate returns nonzero; a flip is a success whose direction is more
// than 90° off. Medians and 95th percentiles are over the successful trials. Every case has its
// own seeded generator, so a run is reproducible and cases do not depend on each other.
//
// Usage: calibration_accuracy <data file> [trials per case, default 200]

#include "Angles.h"
#include "Hill.h"
#include "Panorama.h"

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

struct TrueCamera {
  const char *name;
  Camera::Projection_t projection;
  int width, height;
  double direction, nick, tilt; ///< degrees
  double scale;                 ///< pixels (per radian of bearing for the cylindrical model)
  double k0, k1, x0;
};

// The demo camera (tools/make-demo: 1600 × 1067, 35 mm, k0 = −0.012) and its relatives. Focal
// lengths in pixels are width × f / 35 mm for the rectilinear cameras; the panoramas span 120°.
const TrueCamera cameras[] = {
    {"rect35-dist", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 62, -1.5, 0.4, 1600, -0.012, 0, 0},
    {"rect35", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 62, -1.5, 0.4, 1600, 0, 0, 0},
    {"rect24-dist", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 70, -1.0, -0.6, 1097.1, -0.06, 0.01,
     0},
    {"rect24", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 70, -1.0, -0.6, 1097.1, 0, 0, 0},
    {"rect85-dist", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 55, -0.8, 0.3, 3885.7, -0.004, 0,
     0},
    {"rect85", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 55, -0.8, 0.3, 3885.7, 0, 0, 0},
    {"steep35", Camera::PROJECTION_RECTILINEAR, 1067, 1600, 62, -14.0, 2.5, 1600, -0.012, 0, 0},
    {"rect35-north", Camera::PROJECTION_RECTILINEAR, 1600, 1067, 4, -1.5, 0.4, 1600, -0.012, 0, 0},
    {"pano", Camera::PROJECTION_CYLINDRICAL, 4000, 800, 62, -1.0, 0.3, 1909.9, 0, 0, 0},
    {"pano-north", Camera::PROJECTION_CYLINDRICAL, 4000, 800, 2, -1.0, 0.3, 1909.9, 0, 0, 0},
};

enum Layout { SPREAD, CLUSTERED, COLLINEAR };
const char *layout_name[] = {"spread", "clustered", "collinear"};

struct Case {
  int camera;      ///< index into cameras
  int n;           ///< known hills
  double sigma;    ///< click noise, px per axis
  Layout layout;   ///< choice of the known hills
  bool lens_known; ///< start k0, k1, x0 at the truth (a loaded profile)
  bool misplaced;  ///< one known hill 30 px off
  bool straddle;   ///< the first two known hills lie on both sides of north
};

struct Peak {
  Hill *hill;
  double alph, a_nick; ///< radians, as the panorama computed them
  double x, y;         ///< true picture position, px
};

double percentile(std::vector<double> v, double q) {
  if (v.empty())
    return NAN;
  std::sort(v.begin(), v.end());
  const double pos = q * (v.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  const double f = pos - i;
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

double wrap_deg(double d) { return std::remainder(d, 360.0); }

// Whether the panorama's last calibration report names `name` in a warning; −1 when the
// panorama has no report (the code before the report existed).
template <class P>
auto report_names(const P &p, const std::string &name, int)
    -> decltype(p.get_calibration_report(), int()) {
  for (const std::string &w : p.get_calibration_report().warnings)
    if (w.find(name) != std::string::npos)
      return 1;
  return 0;
}
template <class P> int report_names(const P &, const std::string &, long) { return -1; }

// The peaks that camera `c` shows with their true positions.
std::vector<Peak> truth_peaks(Panorama &pan, const TrueCamera &c) {
  pan.set_projection(c.projection);
  pan.set_direction(c.direction);
  pan.set_nick_angle(c.nick);
  pan.set_tilt_angle(c.tilt);
  pan.set_scale(c.scale);
  pan.set_distortion_params(c.k0, c.k1, c.x0);
  std::vector<Peak> out;
  Hills *v = pan.get_visible_hills();
  for (int i = 0; i < v->get_num(); i++) {
    Hill *m = v->get(i);
    if (m->flags & (HILL_HIDDEN | HILL_DUPLICATE | HILL_TRACK_POINT))
      continue;
    double x, y;
    if (pan.get_coordinates(m->alph, m->a_nick, &x, &y))
      continue;
    if (!(std::fabs(x) < 0.5 * c.width - 1 && std::fabs(y) < 0.5 * c.height - 1))
      continue;
    // One peak under two names (or two summits within a few pixels) would be one click for two
    // hills: keep the first.
    bool near = false;
    for (const Peak &q : out)
      near = near || std::hypot(q.x - x, q.y - y) < 3.0;
    if (!near)
      out.push_back({m, m->alph, m->a_nick, x, y});
  }
  return out;
}

// Indices of n peaks chosen by the layout.
std::vector<int> choose(const std::vector<Peak> &peaks, const Case &k, const TrueCamera &c,
                        std::mt19937 &rng) {
  const int total = static_cast<int>(peaks.size());
  std::vector<int> idx(total);
  for (int i = 0; i < total; i++)
    idx[i] = i;
  std::vector<int> pool;
  if (k.layout == CLUSTERED) {
    // A random peak and its nearest neighbours in the picture.
    const Peak &p0 = peaks[std::uniform_int_distribution<int>(0, total - 1)(rng)];
    std::sort(idx.begin(), idx.end(), [&](int a, int b) {
      return std::hypot(peaks[a].x - p0.x, peaks[a].y - p0.y) <
             std::hypot(peaks[b].x - p0.x, peaks[b].y - p0.y);
    });
    idx.resize(k.n);
    std::shuffle(idx.begin(), idx.end(), rng);
    return idx;
  }
  if (k.layout == COLLINEAR) {
    // The peaks nearest to a horizontal line through a random peak (within 3 px of it where
    // possible), then spread along the line.
    const double y0 = peaks[std::uniform_int_distribution<int>(0, total - 1)(rng)].y;
    std::sort(idx.begin(), idx.end(), [&](int a, int b) {
      return std::fabs(peaks[a].y - y0) < std::fabs(peaks[b].y - y0);
    });
    idx.resize(std::min(total, std::max(3 * k.n, 12)));
  }
  // Spread: the picture width cut into n equal bins, one random peak from each bin that has
  // one; bins left empty are filled with random other peaks.
  std::vector<std::vector<int>> bins(k.n);
  for (int i : idx) {
    int b = static_cast<int>((peaks[i].x / c.width + 0.5) * k.n);
    bins[std::min(std::max(b, 0), k.n - 1)].push_back(i);
  }
  std::vector<int> chosen;
  for (auto &b : bins)
    if (!b.empty())
      chosen.push_back(b[std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng)]);
  std::shuffle(idx.begin(), idx.end(), rng);
  for (int i : idx) {
    if (static_cast<int>(chosen.size()) >= k.n)
      break;
    if (std::find(chosen.begin(), chosen.end(), i) == chosen.end())
      chosen.push_back(i);
  }
  std::shuffle(chosen.begin(), chosen.end(), rng);
  if (k.straddle) {
    // West of north first, then east of it.
    auto west = std::find_if(chosen.begin(), chosen.end(),
                             [&](int i) { return peaks[i].alph > angles::pi; });
    if (west != chosen.end())
      std::iter_swap(chosen.begin(), west);
    auto east = std::find_if(chosen.begin() + 1, chosen.end(),
                             [&](int i) { return peaks[i].alph < angles::pi; });
    if (east != chosen.end())
      std::iter_swap(chosen.begin() + 1, east);
  }
  return chosen;
}

struct Stats {
  std::vector<double> label, dir, nick, tilt, focal;
  int trials = 0, failures = 0, flips = 0, named = 0, name_checked = 0;
};

void run_case(Panorama &pan, const Case &k, int trials, unsigned seed) {
  const TrueCamera &c = cameras[k.camera];
  const std::vector<Peak> peaks = truth_peaks(pan, c);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, k.sigma);
  std::uniform_real_distribution<double> off(2.0, 10.0), unit(0.0, 1.0);
  auto sign = [&]() { return unit(rng) < 0.5 ? -1.0 : 1.0; };
  Stats s;
  for (int t = 0; t<trials &&static_cast<int>(peaks.size())> k.n; t++) {
    const std::vector<int> chosen = choose(peaks, k, c, rng);
    Hills known;
    const int bad = k.misplaced ? std::uniform_int_distribution<int>(0, k.n - 1)(rng) : -1;
    for (int j = 0; j < k.n; j++) {
      const Peak &p = peaks[chosen[j]];
      p.hill->x = p.x + noise(rng);
      p.hill->y = p.y + noise(rng);
      if (j == bad) {
        const double phi = unit(rng) * angles::two_pi;
        p.hill->x += 30 * std::cos(phi);
        p.hill->y += 30 * std::sin(phi);
      }
      known.add(p.hill);
    }
    ViewParams start;
    start.a_direction = deg2rad(c.direction + sign() * off(rng));
    if (start.a_direction < 0)
      start.a_direction += angles::two_pi;
    start.a_nick = deg2rad(c.nick + sign() * off(rng));
    start.a_tilt = deg2rad(c.tilt + sign() * off(rng));
    start.scale = c.scale * (1 + sign() * 0.2);
    start.k0 = k.lens_known ? c.k0 : 0;
    start.k1 = k.lens_known ? c.k1 : 0;
    start.x0 = k.lens_known ? c.x0 : 0;
    pan.parms = start;
    const int r = pan.calibrate(&known);
    // The fit may have moved the bearings of the known hills (across north): put them back.
    for (const Peak &p : peaks)
      p.hill->alph = p.alph;
    s.trials++;
    if (r != 0) {
      s.failures++;
      continue;
    }
    const double dir_err = wrap_deg(rad2deg(pan.parms.a_direction) - c.direction);
    if (std::fabs(dir_err) > 90) {
      s.flips++;
      continue;
    }
    double sum = 0;
    int cnt = 0;
    for (int i = 0; i < static_cast<int>(peaks.size()); i++) {
      if (std::find(chosen.begin(), chosen.end(), i) != chosen.end())
        continue;
      double x = NAN, y = NAN;
      if (pan.get_coordinates(peaks[i].alph, peaks[i].a_nick, &x, &y))
        x = y = 1e6; // outside the fitted view sector: as good as lost
      sum += (x - peaks[i].x) * (x - peaks[i].x) + (y - peaks[i].y) * (y - peaks[i].y);
      cnt++;
    }
    s.label.push_back(cnt ? std::sqrt(sum / cnt) : NAN);
    s.dir.push_back(std::fabs(dir_err));
    s.nick.push_back(std::fabs(rad2deg(pan.parms.a_nick) - c.nick));
    s.tilt.push_back(std::fabs(rad2deg(pan.parms.a_tilt) - c.tilt));
    s.focal.push_back(100 * std::fabs(pan.parms.scale / c.scale - 1));
    if (k.misplaced) {
      const int named = report_names(pan, peaks[chosen[bad]].hill->name, 0);
      if (named >= 0) {
        s.name_checked++;
        s.named += named;
      }
    }
  }
  std::string label = layout_name[k.layout];
  if (k.lens_known)
    label += "+lens";
  if (k.misplaced)
    label += "+30px";
  if (k.straddle)
    label += "+straddle";
  char named[16] = "-";
  if (k.misplaced && s.name_checked)
    snprintf(named, sizeof(named), "%.1f%%", 100.0 * s.named / s.name_checked);
  else if (k.misplaced)
    snprintf(named, sizeof(named), "n/a");
  printf("| %-12s | %2d | %3.1f | %-22s | %5.1f%% | %3d | %7.2f | %8.2f | %6.3f | %6.3f | %6.3f | "
         "%6.3f | %6.2f | %6.2f | %6s |\n",
         c.name, k.n, k.sigma, label.c_str(), s.trials ? 100.0 * s.failures / s.trials : NAN,
         s.flips, percentile(s.label, 0.5), percentile(s.label, 0.95), percentile(s.dir, 0.5),
         percentile(s.dir, 0.95), percentile(s.nick, 0.5), percentile(s.tilt, 0.5),
         percentile(s.focal, 0.5), percentile(s.focal, 0.95), named);
  fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "Usage: %s <data file> [trials per case]\n", argv[0]);
    return 2;
  }
  const int trials = argc > 2 ? atoi(argv[2]) : 200;
  Panorama pan;
  if (pan.load_data(argv[1]))
    return 1;
  if (pan.set_viewpoint("Fluchtkogel"))
    return 1;

  const int ncam = static_cast<int>(sizeof(cameras) / sizeof(cameras[0]));
  printf("peaks shown:");
  for (int cam = 0; cam < ncam; cam++)
    printf(" %s %zu;", cameras[cam].name, truth_peaks(pan, cameras[cam]).size());
  printf("\n");
  std::vector<Case> cases;
  const int counts[] = {2, 3, 4, 6, 10};
  for (int cam = 0; cam < ncam; cam++) {
    const bool north = std::string(cameras[cam].name).find("north") != std::string::npos;
    for (int n : counts)
      cases.push_back({cam, n, 1.0, SPREAD, false, false, north});
  }
  for (double sigma : {0.5, 2.0})
    for (int n : counts)
      cases.push_back({0, n, sigma, SPREAD, false, false, false});
  for (Layout l : {CLUSTERED, COLLINEAR})
    for (int n : {4, 6, 10})
      cases.push_back({0, n, 1.0, l, false, false, false});
  for (int cam : {0, 2})
    for (int n : {4, 6, 10})
      cases.push_back({cam, n, 1.0, SPREAD, true, false, false});
  for (int cam : {0, 1, 8})
    cases.push_back({cam, 10, 1.0, SPREAD, false, true, false});

  printf("trials per case: %d; label RMS in px, angle errors in degrees, focal error in %%\n\n",
         trials);
  printf("| camera       |  N |   σ | hills                  |   fail | flp | lbl med |  lbl p95 "
         "| dirmed | dirp95 | nckmed | tltmed | focmed | focp95 |  named |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < cases.size(); i++)
    run_case(pan, cases[i], trials, 1000u + static_cast<unsigned>(i));
  return 0;
}

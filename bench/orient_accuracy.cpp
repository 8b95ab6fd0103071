// Accuracy and time of the orientation from the skyline (orient) on pictures with a known
// camera, rendered by vardel-render, as -A uses it: only EXIF position and focal length.
//
// Two sets. Synthetic: the renderer's synthesised terrain from the peaks of the data file
// within 20 km of the Fluchtkogel, seen from four summits near it, the model the renderer
// writes of that terrain (3″ cells, 40 km around the viewpoint). Ötztal (when the real model
// is there): the SRTM model itself as the renderer's ground (converted to its ASCII grid), the
// camera 2 m above the ground at summits of the real peak list, and the same model for the
// match. Each picture is 1600 × 1067 with a random direction (0 … 360°), nick (−3 … 3°), tilt
// (−1.5 … 1.5°), focal length (24 … 70 mm) and haze (30 … 90 km); every third picture gets
// clouds across the skyline and every third (offset by one) a dark tree in the foreground that
// rises above it, painted into the decoded pixels. For each: whether the match is confident,
// the errors of direction and nick, the label RMS (pixels) of the peaks the truth file lists
// against their positions with the found camera, and the time of orient() on one core (the
// viewpoint's horizon, computed once per viewpoint when the terrain is set, timed apart).
//
// Usage: orient_accuracy <vardel-render> <data file> <shared data folder or ""> [pictures per
// set, default 40]. Prints a markdown table on standard output, one line per picture on
// standard error. Seeded: a run is reproducible. ORIENT_ACCURACY_KEEP=<folder> keeps the
// rendered pictures there for the next run; ORIENT_ACCURACY_DRAW=1 also writes s<index>.ppm
// beside them: the spoiled picture with the photograph's skyline the match used (red, yellow
// where its confidence is low) and the terrain's silhouette at the true camera (green).

#include "Angles.h"
#include "ElevationModel.h"
#include "LineOfSight.h"
#include "Orientation.h"
#include "Panorama.h"
#include "Picture.h"
#include "TerrainView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Peak {
  std::string name;
  double lat, lon, height;
};

std::vector<Peak> read_peaks(const std::string &path) {
  std::vector<Peak> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, ','))
      f.push_back(x);
    if (f.size() < 6)
      continue;
    Peak p{f[1], atof(f[3].c_str()), atof(f[4].c_str()), atof(f[5].c_str())};
    if (!p.name.empty())
      out.push_back(p);
  }
  return out;
}

double km_between(double lat0, double lon0, double lat1, double lon1) {
  const double dn = (lat1 - lat0) * 111.2, de = (lon1 - lon0) * 111.2 * std::cos(lat0 * M_PI / 180);
  return std::hypot(dn, de);
}

// How often `name` is a peak's name in the data file `data` (a label RMS by name takes only
// the unique ones).
int names_in(const std::string &data, const std::string &name) {
  static std::map<std::string, std::map<std::string, int>> counts;
  auto &c = counts[data];
  if (c.empty())
    for (const Peak &p : read_peaks(data))
      c[p.name]++;
  auto it = c.find(name);
  return it == c.end() ? 0 : it->second;
}

// The truth file's peaks: name → picture position.
std::map<std::string, std::pair<double, double>> read_truth(const std::string &path) {
  std::map<std::string, std::pair<double, double>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("peak\t", 0) != 0)
      continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t'))
      f.push_back(x);
    if (f.size() >= 7)
      out[f[1]] = {atof(f[5].c_str()), atof(f[6].c_str())};
  }
  return out;
}

struct Shot {
  std::string viewpoint; // a peak name of the data file (synthetic), or empty
  double lat = NAN, lon = NAN;
  double direction, nick, tilt, focal35, haze;
  int spoil; // 0 none, 1 clouds, 2 foreground
};

// Soft white clouds, some across the skyline.
void paint_clouds(PixelImage *img, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1);
  for (int k = 0; k < 5; k++) {
    const double cx = u(rng) * img->width, cy = (0.15 + 0.4 * u(rng)) * img->height;
    const double rx = 60 + 200 * u(rng), ry = 15 + 40 * u(rng);
    for (int y = std::max(0, int(cy - ry)); y < std::min(img->height, int(cy + ry)); y++)
      for (int x = std::max(0, int(cx - rx)); x < std::min(img->width, int(cx + rx)); x++) {
        const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
        if (d >= 1)
          continue;
        const double a = 0.85 * (1 - d * d);
        unsigned char *p = &img->data[(static_cast<size_t>(y) * img->width + x) * 3];
        for (int c = 0; c < 3; c++)
          p[c] = static_cast<unsigned char>(p[c] * (1 - a) + 245 * a);
      }
  }
}

// A dark tree from the bottom edge to a quarter of the height.
void paint_tree(PixelImage *img, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double cx = (0.1 + 0.8 * u(rng)) * img->width, top = 0.25 * img->height;
  const double half = 0.05 * img->width;
  for (int y = static_cast<int>(top); y < img->height; y++) {
    const double w = half * (y - top) / (img->height - top);
    for (int x = std::max(0, int(cx - w)); x < std::min(img->width, int(cx + w) + 1); x++) {
      unsigned char *p = &img->data[(static_cast<size_t>(y) * img->width + x) * 3];
      p[0] = 30, p[1] = 55, p[2] = 25;
    }
  }
}

struct Row {
  bool ok = false;
  double dir_err = NAN, nick_err = NAN, label_rms = NAN, t_orient = NAN, t_horizon = NAN;
  std::string reason;
  double margin = 0, inliers = 0, tilt = NAN;
};

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty())
    return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ORIENT_ACCURACY_KEEP names a folder that keeps the rendered pictures, truth files and models
// between runs, so that a repeated run (same seed, same pictures) only orients; unset, they go
// to a temporary folder removed at the end.
const char *keep_folder() {
  const char *k = getenv("ORIENT_ACCURACY_KEEP");
  return k && *k ? k : nullptr;
}

int run(const std::vector<std::string> &args) {
  std::string cmd;
  for (const std::string &a : args)
    cmd += "'" + a + "' ";
  cmd += ">/dev/null 2>&1";
  return system(cmd.c_str());
}

Row one(const std::string &render, const std::string &data, const std::string &grid,
        const std::string &model, bool write_model, const Shot &s, const std::string &dir,
        int index, std::mt19937 &rng) {
  Row row;
  const std::string pic = dir + "/p" + std::to_string(index) + ".jpg";
  const std::string truth = dir + "/p" + std::to_string(index) + ".truth";
  std::vector<std::string> a = {render,
                                "-d",
                                data,
                                "--size",
                                "1600x1067",
                                "-o",
                                pic,
                                "-t",
                                truth,
                                "--direction",
                                std::to_string(s.direction),
                                "--nick",
                                std::to_string(s.nick),
                                "--tilt",
                                std::to_string(s.tilt),
                                "--focal35",
                                std::to_string(s.focal35),
                                "--haze",
                                std::to_string(s.haze)};
  if (!s.viewpoint.empty())
    a.insert(a.end(), {"-v", s.viewpoint});
  else
    a.insert(a.end(), {"--lat", std::to_string(s.lat), "--lon", std::to_string(s.lon)});
  if (!grid.empty())
    a.insert(a.end(), {"-g", grid});
  if (write_model)
    a.insert(a.end(), {"--terrain-out", model, "--terrain-radius", "40"});
  struct stat st;
  const bool kept = keep_folder() && stat(pic.c_str(), &st) == 0 && stat(truth.c_str(), &st) == 0 &&
                    (!write_model || stat(model.c_str(), &st) == 0);
  if (!kept && run(a) != 0) {
    row.reason = "render failed";
    return row;
  }
  Picture p;
  if (p.load_image(pic.c_str()) != 0) {
    row.reason = "load failed";
    return row;
  }
  if (s.spoil == 1)
    paint_clouds(&p.pixels_to_paint(), rng);
  else if (s.spoil == 2)
    paint_tree(&p.pixels_to_paint(), rng);
  std::shared_ptr<const ElevationModel> t = load_terrain(model.c_str());
  using clk = std::chrono::steady_clock;
  const auto t0 = clk::now();
  p.set_terrain(t);
  const auto t1 = clk::now();
  const OrientResult r = orient(&p, true);
  const auto t2 = clk::now();
  if (getenv("ORIENT_ACCURACY_DRAW")) {
    PixelImage im = p.pixels();
    auto put = [&](double x, double y, int R, int G, int B) {
      const int c = static_cast<int>(std::lround(x + 0.5 * im.width));
      const int rr = static_cast<int>(std::lround(y + 0.5 * im.height));
      for (int dy = -2; dy <= 2; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
          if (c + dx < 0 || c + dx >= im.width || rr + dy < 0 || rr + dy >= im.height)
            continue;
          unsigned char *q = &im.data[(static_cast<size_t>(rr + dy) * im.width + c + dx) * 3];
          q[0] = R, q[1] = G, q[2] = B;
        }
      }
    };
    Panorama *pan = p.panorama();
    const ViewParams keep = pan->parms;
    pan->set_direction(s.direction);
    pan->set_nick_angle(s.nick);
    pan->set_tilt_angle(s.tilt);
    const Horizon &hz = pan->get_line_of_sight().horizon();
    for (double b = 0; b < 2 * M_PI; b += hz.silhouette_step()) {
      const double e = hz.silhouette(b);
      double x, y;
      if (e > -HUGE_VAL && pan->get_coordinates(b, e, &x, &y) == 0 && std::isfinite(x))
        put(x, y, 0, 255, 0);
    }
    pan->parms = keep;
    for (size_t i = 0; i < r.skyline.x.size(); i++)
      put(r.skyline.x[i], r.skyline.y[i], 255, static_cast<int>(255 * (1 - r.skyline.conf[i])), 0);
    FILE *f = fopen((dir + "/s" + std::to_string(index) + ".ppm").c_str(), "wb");
    fprintf(f, "P6 %d %d 255\n", im.width, im.height);
    fwrite(im.data.data(), 1, im.data.size(), f);
    fclose(f);
  }
  row.t_horizon = std::chrono::duration<double>(t1 - t0).count();
  row.t_orient = std::chrono::duration<double>(t2 - t1).count();
  row.ok = r.ok;
  row.reason = r.reason;
  row.margin = r.margin;
  row.inliers = r.inliers;
  row.tilt = r.tilt;
  double d = std::fmod(r.direction - s.direction, 360.0);
  if (d > 180)
    d -= 360;
  if (d < -180)
    d += 360;
  row.dir_err = std::fabs(d);
  row.nick_err = std::fabs(r.nick - s.nick);
  if (r.ok) {
    apply_orientation(&p, r);
    p.load_data(data.c_str());
    const auto tr = read_truth(truth);
    Hills *vis = p.visible_hills();
    double ss = 0;
    int n = 0;
    for (int i = 0; i < vis->get_num(); i++) {
      const Hill *m = vis->get(i);
      auto it = tr.find(m->name);
      if (it == tr.end() || names_in(data, m->name) != 1)
        continue;
      const double e2 =
          std::pow(m->x - it->second.first, 2) + std::pow(m->y - it->second.second, 2);
      ss += e2;
      n++;
    }
    if (n)
      row.label_rms = std::sqrt(ss / n);
  }
  return row;
}

void report(const char *name, const std::vector<Row> &rows) {
  int n = static_cast<int>(rows.size()), w05 = 0, w1 = 0, wn = 0, acc = 0, acc1 = 0;
  std::vector<double> rms, to, th;
  for (const Row &r : rows) {
    w05 += r.ok && r.dir_err <= 0.5;
    w1 += r.ok && r.dir_err <= 1.0;
    wn += r.ok && r.nick_err <= 0.3;
    acc += r.ok;
    acc1 += r.ok && r.dir_err <= 1.0;
    rms.push_back(r.label_rms);
    to.push_back(r.t_orient);
    th.push_back(r.t_horizon);
  }
  auto pct = [n](int k) { return n ? 100.0 * k / n : 0.0; };
  printf("| %s | %d | %.0f %% | %.0f %% | %.0f %% | %.0f %% | %.0f %% | %.1f | %.2f | %.2f |\n",
         name, n, pct(w05), pct(w1), pct(wn), pct(acc), acc ? 100.0 * acc1 / acc : 0.0, median(rms),
         median(to), median(th));
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fputs("usage: orient_accuracy <vardel-render> <data file> <shared data folder or \"\"> "
          "[pictures per set]\n",
          stderr);
    return 1;
  }
  const std::string render = argv[1], data = argv[2], shared = argv[3];
  const int per_set = argc > 4 ? atoi(argv[4]) : 40;
  char tmpl[] = "/tmp/orient-accuracy-XXXXXX";
  if (keep_folder())
    mkdir(keep_folder(), 0777);
  else if (!mkdtemp(tmpl))
    return 1;
  const std::string dir = keep_folder() ? keep_folder() : tmpl;
  std::mt19937 rng(20261221);
  std::uniform_real_distribution<double> u(0, 1);
  const double focal[] = {24, 28, 35, 50, 70};
  auto random_shot = [&](int i) {
    Shot s;
    s.direction = 360 * u(rng);
    s.nick = -3 + 6 * u(rng);
    s.tilt = -1.5 + 3 * u(rng);
    s.focal35 = focal[static_cast<int>(u(rng) * 5) % 5];
    s.haze = 30 + 60 * u(rng);
    s.spoil = i % 3;
    return s;
  };
  printf("| set | pictures | direction ≤ 0.5° | ≤ 1° | nick ≤ 0.3° | accepted | accepted "
         "within 1° | label RMS (px, median) | orient (s, median) | horizon (s, median) |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");

  // Synthetic terrain around the Fluchtkogel.
  {
    const double lat0 = 46.858227, lon0 = 10.792200;
    std::vector<Peak> all = read_peaks(data), near, views;
    std::ofstream nd(dir + "/near.dat");
    std::ifstream in(data);
    std::string line;
    for (const Peak &p : all)
      if (km_between(lat0, lon0, p.lat, p.lon) < 20)
        near.push_back(p);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string x;
      while (std::getline(ss, x, ','))
        f.push_back(x);
      if (f.size() >= 6 && km_between(lat0, lon0, atof(f[3].c_str()), atof(f[4].c_str())) < 20)
        nd << line << "\n";
    }
    nd.close();
    // Four high summits within 6 km whose names are unique in the file.
    std::map<std::string, int> count;
    for (const Peak &p : near)
      count[p.name]++;
    std::vector<Peak> cand;
    for (const Peak &p : near)
      if (count[p.name] == 1 && km_between(lat0, lon0, p.lat, p.lon) < 6)
        cand.push_back(p);
    std::sort(cand.begin(), cand.end(),
              [](const Peak &a, const Peak &b) { return a.height > b.height; });
    for (size_t i = 0; i < cand.size() && views.size() < 4; i++)
      views.push_back(cand[i]);
    std::vector<Row> rows;
    for (int i = 0; i < per_set && !views.empty(); i++) {
      Shot s = random_shot(i);
      const size_t v = i % views.size();
      s.viewpoint = views[v].name;
      const std::string model = dir + "/synth" + std::to_string(v) + ".tif";
      const Row r = one(render, dir + "/near.dat", "", model, static_cast<size_t>(i) < views.size(),
                        s, dir, i, rng);
      fprintf(stderr,
              "synthetic %s dir %.1f nick %.1f f %.0f spoil %d: ok %d err %.3f° nick %.3f° rms "
              "%.1f px t %.2f s %s\n",
              s.viewpoint.c_str(), s.direction, s.nick, s.focal35, s.spoil, r.ok, r.dir_err,
              r.nick_err, r.label_rms, r.t_orient, r.reason.c_str());
      fprintf(stderr, "  margin %.2f inliers %.2f tilt %.2f\n", r.margin, r.inliers, r.tilt);
      rows.push_back(r);
    }
    report("synthetic", rows);
  }

  // The real Ötztal model.
  const std::string tif = shared.empty() ? "" : shared + "/dem/srtm_oetztal.tif";
  struct stat st;
  if (!tif.empty() && stat(tif.c_str(), &st) == 0) {
    std::string err;
    std::shared_ptr<ElevationModel> m = ElevationModel::open(tif.c_str(), &err);
    ElevationGrid g;
    if (m && m->read_grid(m->lat_min(), m->lat_max(), m->lon_min(), m->lon_max(), 1u << 26, &g)) {
      const std::string grid = dir + "/oetztal.asc";
      FILE *fp = fopen(grid.c_str(), "w");
      fprintf(
          fp,
          "ncols %d\nnrows %d\nxllcenter %.9f\nyllcenter %.9f\ncellsize %.9f\nNODATA_value -9999\n",
          g.cols, g.rows, g.lon0, g.lat0 - (g.rows - 1) * g.dlat, g.dlon);
      for (int r = 0; r < g.rows; r++) {
        for (int c = 0; c < g.cols; c++)
          fprintf(fp, "%.1f ", std::isnan(g.at(c, r)) ? -9999.0 : g.at(c, r));
        fputc('\n', fp);
      }
      fclose(fp);
      const std::string peaks = shared + "/peaks-oetztal.dat";
      std::vector<Peak> views;
      for (const Peak &p : read_peaks(peaks)) {
        // Summits at least 8 km inside the model, so that much of the view lies in it.
        const double mlat = 8 / 111.2, mlon = 8 / (111.2 * std::cos(p.lat * M_PI / 180));
        if (p.height >= 3000 && p.lat > m->lat_min() + mlat && p.lat < m->lat_max() - mlat &&
            p.lon > m->lon_min() + mlon && p.lon < m->lon_max() - mlon)
          views.push_back(p);
      }
      // The listed summits lie up to a few cells beside the model's top: the camera stands on
      // the highest cell within 200 m, 2 m above it, as a photographer on the summit would.
      for (Peak &v : views) {
        const int c0 = static_cast<int>(std::lround((v.lon - g.lon0) / g.dlon));
        const int r0 = static_cast<int>(std::lround((g.lat0 - v.lat) / g.dlat));
        double top = -HUGE_VAL;
        for (int r = std::max(0, r0 - 2); r <= std::min(g.rows - 1, r0 + 2); r++)
          for (int c = std::max(0, c0 - 2); c <= std::min(g.cols - 1, c0 + 2); c++)
            if (g.at(c, r) > top) {
              top = g.at(c, r);
              v.lat = g.lat0 - r * g.dlat;
              v.lon = g.lon0 + c * g.dlon;
            }
      }
      std::shuffle(views.begin(), views.end(), rng);
      std::vector<Row> rows;
      for (int i = 0; i < per_set && !views.empty(); i++) {
        Shot s = random_shot(i);
        const Peak &v = views[i % std::min<size_t>(views.size(), 10)];
        s.lat = v.lat;
        s.lon = v.lon;
        const Row r = one(render, peaks, grid, tif, false, s, dir, 1000 + i, rng);
        fprintf(stderr,
                "oetztal %s dir %.1f nick %.1f f %.0f spoil %d: ok %d err %.3f° nick %.3f° rms "
                "%.1f px t %.2f s %s\n",
                v.name.c_str(), s.direction, s.nick, s.focal35, s.spoil, r.ok, r.dir_err,
                r.nick_err, r.label_rms, r.t_orient, r.reason.c_str());
        fprintf(stderr, "  margin %.2f inliers %.2f tilt %.2f\n", r.margin, r.inliers, r.tilt);
        rows.push_back(r);
      }
      report("Ötztal (SRTM 3″)", rows);
    }
  } else {
    printf("| Ötztal | skipped: no %s | | | | | | | | |\n",
           tif.empty() ? "shared data folder" : tif.c_str());
  }
  if (!keep_folder())
    run({"rm", "-rf", dir});
  return 0;
}

// Time of the orientation from the skyline on one core: a 1600 × 1067 picture rendered by
// vardel-render from the Fluchtkogel (synthesised terrain of the peaks within 20 km, its
// model of 3″ cells written by the renderer), as -A orients it: the photograph's skyline
// alone, and the whole orient() (skyline, search over the full turn, refinement, judgement)
// with the viewpoint's horizon already computed, and the horizon itself.

#include "Horizon.h"
#include "LineOfSight.h"
#include "Orientation.h"
#include "Panorama.h"
#include "Picture.h"
#include "TerrainView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Scene {
  std::string dir, picture, model;
  bool ok = false;
  Scene() {
    char tmpl[] = "/tmp/orient-bench-XXXXXX";
    if (!mkdtemp(tmpl))
      return;
    dir = tmpl;
    picture = dir + "/p.jpg";
    model = dir + "/p.tif";
    // The peaks within 20 km of the Fluchtkogel.
    std::ifstream in(VARDEL_SOURCE_DIR "/data/vardel.dat");
    std::ofstream out(dir + "/near.dat");
    std::string line;
    while (std::getline(in, line)) {
      std::stringstream ss(line);
      std::string f[6];
      int n = 0;
      while (n < 6 && std::getline(ss, f[n], ','))
        n++;
      if (n < 6)
        continue;
      const double lat = atof(f[3].c_str()), lon = atof(f[4].c_str());
      const double dn = (lat - 46.858227) * 111.2,
                   de = (lon - 10.7922) * 111.2 * std::cos(46.858227 * M_PI / 180);
      if (dn * dn + de * de < 400)
        out << line << "\n";
    }
    out.close();
    const std::string cmd = std::string("'") + VARDEL_RENDER_BINARY + "' -d '" + dir +
                            "/near.dat' -v Fluchtkogel --size 1600x1067 --focal35 35 "
                            "--direction 62 --nick -1.5 --tilt 0.4 -o '" +
                            picture + "' --terrain-out '" + model +
                            "' --terrain-radius 40 >/dev/null 2>&1";
    ok = system(cmd.c_str()) == 0;
  }
  ~Scene() {
    if (!dir.empty())
      system(("rm -rf '" + dir + "'").c_str());
  }
};

Scene &scene() {
  static Scene s;
  return s;
}

void BM_PhotoSkyline(benchmark::State &state) {
  Picture p;
  if (!scene().ok || p.load_image(scene().picture.c_str()) != 0) {
    state.SkipWithError("no rendered picture");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(find_photo_skyline(p.pixels()));
}
BENCHMARK(BM_PhotoSkyline)->Unit(benchmark::kMillisecond);

void BM_Orient(benchmark::State &state) {
  Picture p;
  if (!scene().ok || p.load_image(scene().picture.c_str()) != 0) {
    state.SkipWithError("no rendered picture");
    return;
  }
  p.set_terrain(load_terrain(scene().model.c_str()));
  bool ok = true;
  for (auto _ : state) {
    const OrientResult r = orient(&p, true);
    ok = ok && r.ok && std::fabs(r.direction - 62) < 0.5;
  }
  if (!ok)
    state.SkipWithError("not oriented within 0.5°");
}
BENCHMARK(BM_Orient)->Unit(benchmark::kMillisecond);

void BM_Horizon(benchmark::State &state) {
  std::string err;
  if (!scene().ok) {
    state.SkipWithError("no rendered model");
    return;
  }
  std::shared_ptr<ElevationModel> m = ElevationModel::open(scene().model.c_str(), &err);
  const geodesy::Position eye{46.858227 * M_PI / 180, 10.7922 * M_PI / 180, 3496};
  for (auto _ : state) {
    Horizon h;
    benchmark::DoNotOptimize(h.compute(*m, eye));
  }
}
BENCHMARK(BM_Horizon)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

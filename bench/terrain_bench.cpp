// The line of sight through the terrain against today's hidden test on the real 3″ SRTM model
// of the Ötztal Alps with its OpenStreetMap peaks (../shared/data beside the source tree; the
// benchmark says so and stops when it is absent): 6 viewpoints (five summits and the village of
// Vent in the valley) × 8 directions 45° apart, a 50° wide view each. The labelled set of a view
// is its close hills inside the sector that are not hidden; the reference is the independent
// ray march of tests/support/TerrainSupport (15 m steps along the geodesic). Precision and
// recall of both tests are the counters of BM_LabelledSet; the times are those of the horizon
// per viewpoint and of stage 2 (what a move of the visibility slider runs) with and without the
// terrain.

#include "Angles.h"
#include "ElevationModel.h"
#include "LineOfSight.h"
#include "Panorama.h"
#include "TerrainSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Viewpoint {
  const char *name;
  double lat, lon, height; ///< degrees, metres; NaN height: 2 m above the ground
};
const Viewpoint viewpoints[] = {
    {"Wildspitze", 46.885243, 10.867279, 3768},  {"Fluchtkogel", 46.858227, 10.792200, 3494},
    {"Watzespitze", 46.989669, 10.795385, 3532}, {"Glockturm", 46.893290, 10.665484, 3355},
    {"Hohe Geige", 47.004808, 10.908649, 3394},  {"Vent", 46.8570, 10.9120, NAN},
};
const double half_view_deg = 25.0;

std::shared_ptr<const ElevationModel> model() {
  static std::shared_ptr<const ElevationModel> m;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string dir = vt::shared_data_dir();
    std::string err;
    if (!dir.empty())
      m = ElevationModel::open((dir + "/dem/srtm_oetztal.tif").c_str(), &err);
    if (!m)
      fprintf(stderr, "terrain benchmark: no SRTM model in %s, skipped\n", VARDEL_SHARED_DATA_DIR);
  }
  return m;
}

// A panorama with the peaks at viewpoint `v`.
void setup(Panorama *pan, const Viewpoint &v) {
  pan->load_data((vt::shared_data_dir() + "/peaks-oetztal.dat").c_str());
  pan->set_view_lat(v.lat);
  pan->set_view_long(v.lon);
  double h = v.height;
  if (std::isnan(h))
    h = ground_eye_height(model().get(), angles::deg2rad(v.lat), angles::deg2rad(v.lon));
  pan->set_view_height(h);
}

bool in_sector(double a_alph, double dir_deg) {
  double d = std::fabs(a_alph - angles::deg2rad(dir_deg));
  d = std::fmod(d, angles::two_pi);
  if (d > angles::pi)
    d = angles::two_pi - d;
  return d < angles::deg2rad(half_view_deg);
}

void BM_LabelledSet(benchmark::State &state) {
  if (!model()) {
    state.SkipWithError("no SRTM model");
    return;
  }
  double tp[2] = {0, 0}, labelled[2] = {0, 0}, visible = 0, pairs = 0;
  for (auto _ : state) {
    for (const Viewpoint &v : viewpoints) {
      Panorama pan;
      setup(&pan, v);
      const geodesy::Position eye{angles::deg2rad(v.lat), angles::deg2rad(v.lon),
                                  pan.get_view_height()};
      // Today's hidden test alone, then with the terrain.
      std::vector<int> old_hidden;
      Hills *close = pan.get_close_hills();
      for (int i = 0; i < close->get_num(); i++)
        old_hidden.push_back(close->get(i)->flags & HILL_HIDDEN);
      pan.set_terrain(model());
      close = pan.get_close_hills();
      for (int dir = 0; dir < 8; dir++)
        for (int i = 0; i < close->get_num(); i++) {
          const Hill *m = close->get(i);
          if ((m->flags & HILL_DUPLICATE) || !in_sector(m->alph, 45.0 * dir))
            continue;
          pairs++;
          const bool truth =
              !vt::ray_march_hides(*model(), eye, {m->phi, m->lam, m->height},
                                   LineOfSight::target_clearance, LineOfSight::tolerance);
          const bool shown[2] = {old_hidden[i] == 0, !(m->flags & HILL_HIDDEN)};
          visible += truth;
          for (int k = 0; k < 2; k++) {
            labelled[k] += shown[k];
            tp[k] += shown[k] && truth;
          }
        }
    }
  }
  state.counters["pairs"] = pairs;
  state.counters["visible"] = visible;
  state.counters["precision_hidden_test"] = tp[0] / labelled[0];
  state.counters["recall_hidden_test"] = tp[0] / visible;
  state.counters["precision_terrain"] = tp[1] / labelled[1];
  state.counters["recall_terrain"] = tp[1] / visible;
}
BENCHMARK(BM_LabelledSet)->Unit(benchmark::kSecond)->Iterations(1);

// The horizon of one viewpoint (state.range(0) indexes viewpoints).
void BM_Horizon(benchmark::State &state) {
  if (!model()) {
    state.SkipWithError("no SRTM model");
    return;
  }
  const Viewpoint &v = viewpoints[state.range(0)];
  double h = v.height;
  if (std::isnan(h))
    h = ground_eye_height(model().get(), angles::deg2rad(v.lat), angles::deg2rad(v.lon));
  // Second argument 1: the silhouette the skyline is drawn from too (computed at its first use,
  // when the skyline is shown); 0: the line of sight's part alone.
  const bool with_silhouette = state.range(1) != 0;
  size_t cells = 0;
  for (auto _ : state) {
    Horizon hz;
    cells = hz.compute(*model(), {angles::deg2rad(v.lat), angles::deg2rad(v.lon), h});
    if (with_silhouette)
      benchmark::DoNotOptimize(hz.silhouette_step());
    benchmark::DoNotOptimize(hz);
  }
  state.SetLabel(v.name);
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_Horizon)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

// A 1° × 1° 3″ tile (1200 × 1200 cells, the Ötztal model's relief repeated by mirroring) with
// the eye in its middle: the size the horizon must handle in 100 ms.
void BM_HorizonFullTile(benchmark::State &state) {
  if (!model()) {
    state.SkipWithError("no SRTM model");
    return;
  }
  static std::string path;
  if (path.empty()) {
    path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vardel-bench-tile.tif";
    const ElevationModel &m = *model();
    const double cell = 1.0 / 1200.0;
    vt::write_geotiff(path, 1200, 1200, 10.5, 47.5, cell, [&](double lat, double lon) {
      // Mirror the tile's position into the model's extent.
      auto fold = [](double x, double lo, double hi) {
        const double w = hi - lo;
        double t = std::fmod(x - lo, 2 * w);
        if (t < 0)
          t += 2 * w;
        return lo + (t < w ? t : 2 * w - t);
      };
      return m.height(angles::deg2rad(fold(lat, m.lat_min(), m.lat_max())),
                      angles::deg2rad(fold(lon, m.lon_min(), m.lon_max())));
    });
  }
  std::string err;
  std::shared_ptr<ElevationModel> tile = ElevationModel::open(path.c_str(), &err);
  const bool with_silhouette = state.range(0) != 0;
  size_t cells = 0;
  for (auto _ : state) {
    Horizon hz;
    cells = hz.compute(*tile, {angles::deg2rad(47.0), angles::deg2rad(11.0), 3000.0});
    if (with_silhouette)
      benchmark::DoNotOptimize(hz.silhouette_step());
    benchmark::DoNotOptimize(hz);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_HorizonFullTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Stage 2 after a move of the visibility slider, from Wildspitze, without (0) and with (1) the
// terrain: the close list, the hidden test and, with a terrain, the line of sight by the
// horizon computed once before.
void BM_SliderMove(benchmark::State &state) {
  if (!model()) {
    state.SkipWithError("no SRTM model");
    return;
  }
  Panorama pan;
  setup(&pan, viewpoints[0]);
  if (state.range(0))
    pan.set_terrain(model());
  int k = 0;
  for (auto _ : state)
    pan.set_height_dist_ratio((k++ & 1) ? 0.07 : 0.06);
  state.SetLabel(state.range(0) ? "with terrain" : "hidden test only");
  state.counters["close"] = pan.get_close_hills()->get_num();
}
BENCHMARK(BM_SliderMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A viewpoint change (the height stepped) from Wildspitze with the terrain, the time on the
// interface's thread: 0 the horizon computed there (the batch modes), 1 on the worker thread
// (the interactive mode: the change waits at most a moment for it), 2 on the worker until its
// horizon is in place and the hills decided again.
void BM_ViewpointChange(benchmark::State &state) {
  if (!model()) {
    state.SkipWithError("no SRTM model");
    return;
  }
  Panorama pan;
  if (state.range(0) > 0)
    pan.compute_horizon_in_background(nullptr, nullptr);
  setup(&pan, viewpoints[0]);
  pan.set_terrain(model());
  pan.wait_for_terrain_horizon();
  const double h = pan.get_view_height();
  int k = 0;
  for (auto _ : state) {
    pan.set_view_height(h + (++k & 1));
    if (state.range(0) == 2)
      pan.wait_for_terrain_horizon();
  }
  pan.wait_for_terrain_horizon();
  state.SetLabel(state.range(0) == 0   ? "calling thread"
                 : state.range(0) == 1 ? "worker, interface's wait"
                                       : "worker, until decided");
}
BENCHMARK(BM_ViewpointChange)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Speed of the scene renderer: the bundled demo's centre picture, 1600 × 1067 pixels, of the
// terrain synthesised from the shipped data file (3733 peaks), from reading the data file to
// the last pixel; and the truth of that picture (where its peaks are, which ones are hidden).
// The camera is the one tools/make-demo gives demo.jpg.

#include "Scene.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

RenderOptions demo_options() {
  RenderOptions o;
  o.data_file = VARDEL_SOURCE_DIR "/data/vardel.dat";
  o.viewpoint = "Fluchtkogel";
  o.width = 1600;
  o.height_px = 1067;
  o.direction = 62.0;
  o.nick = -1.5;
  o.tilt = 0.4;
  o.focal_length_35mm = 35.0;
  o.k0 = -0.012;
  return o;
}

void BM_RenderDemoPicture(benchmark::State &state) {
  const RenderOptions o = demo_options();
  for (auto _ : state) {
    Scene scene;
    if (scene.setup(o)) {
      state.SkipWithError("setup failed");
      break;
    }
    std::vector<unsigned char> rgb;
    scene.render(&rgb, nullptr);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_RenderDemoPicture)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderDemoTruth(benchmark::State &state) {
  Scene scene;
  if (scene.setup(demo_options())) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    Truth t;
    scene.truth(&t);
    benchmark::DoNotOptimize(t.peaks.data());
  }
}
BENCHMARK(BM_RenderDemoTruth)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

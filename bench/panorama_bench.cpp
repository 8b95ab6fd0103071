// Speed of the panorama pipeline with 50,000 synthetic hills spread over the Alps (43°–48.5° N,
// 5°–17° E, 500–4800 m) and a viewpoint among them (46.5° N, 10.5° E, 2500 m). Each setter runs
// the pipeline from its own stage to the last, so the stages are measured as differences:
//   viewpoint change   stages 1–4 (angles and sort, close list and hidden test, visible,
//   coordinates) ratio change       stages 2–4, at the default 0.07 and at the slider's far end
//   0.01 centre angle       stages 3–4 nick angle         stage 4

#include "Angles.h"
#include "Panorama.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using angles::deg2rad;

// A panorama with n hills added through add_hills; the hills are freed with the list.
struct Scene {
  Hills hills;
  Panorama pan;
  explicit Scene(int n, double ratio) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> lat(43.0, 48.5), lon(5.0, 17.0), h(500, 4800);
    for (int i = 0; i < n; i++)
      hills.add(new Hill("peak", deg2rad(lat(rng)), deg2rad(lon(rng)), h(rng)));
    pan.set_height_dist_ratio(ratio);
    pan.set_view_lat(46.5);
    pan.set_view_long(10.5);
    pan.set_view_height(2500);
    pan.set_direction(90);
    pan.add_hills(&hills);
  }
  ~Scene() {
    for (int i = 0; i < hills.get_num(); i++)
      hills.get(i)->flags |= HILL_EXPORT; // mark ours so the panorama lets go of them
    pan.remove_hills(HILL_EXPORT);
    hills.clobber();
  }
};

void BM_ViewpointChange(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)), state.range(1) / 100.0);
  double h = 2500;
  for (auto _ : state)
    s.pan.set_view_height(h += 0.001);
  state.counters["close"] = s.pan.get_close_hills()->get_num();
  state.counters["visible"] = s.pan.get_visible_hills()->get_num();
}
BENCHMARK(BM_ViewpointChange)->Args({50000, 7})->Unit(benchmark::kMillisecond);

void BM_RatioChange(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)), 0.07);
  double r = state.range(1) / 100.0;
  for (auto _ : state)
    s.pan.set_height_dist_ratio(r);
  state.counters["close"] = s.pan.get_close_hills()->get_num();
}
BENCHMARK(BM_RatioChange)->Args({50000, 7})->Args({50000, 1})->Unit(benchmark::kMillisecond);

void BM_CenterAngle(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)), 0.07);
  double a = 90;
  for (auto _ : state)
    s.pan.set_direction(a += 0.01);
}
BENCHMARK(BM_CenterAngle)->Args({50000, 7})->Unit(benchmark::kMicrosecond);

void BM_NickAngle(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)), 0.07);
  double a = 0;
  for (auto _ : state)
    s.pan.set_nick_angle(a += 0.001);
}
BENCHMARK(BM_NickAngle)->Args({50000, 7})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

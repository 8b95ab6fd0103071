// The hidden test: the pairwise definition against the sweep, over the close lists of a
// panorama with growing numbers of synthetic hills spread over the Alps (43°–48.5° N, 5°–17° E,
// 500–4800 m) seen from 46.5° N 10.5° E at 2500 m at the slider's far end (ratio 0.01), where
// about 40 % of all hills are close. Threshold 1.2.

#include "Angles.h"
#include "HiddenTest.h"
#include "Panorama.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using angles::deg2rad;
using angles::pi;

// A panorama holding `n` hills (owned here) and a copy of its close list.
struct Scene {
  Hills hills;
  Panorama pan;
  Hills *close = nullptr;
  explicit Scene(int n) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> lat(43.0, 48.5), lon(5.0, 17.0), h(500, 4800);
    for (int i = 0; i < n; i++)
      hills.add(new Hill("peak", deg2rad(lat(rng)), deg2rad(lon(rng)), h(rng)));
    pan.set_height_dist_ratio(0.01);
    pan.set_view_lat(46.5);
    pan.set_view_long(10.5);
    pan.set_view_height(2500);
    pan.add_hills(&hills);
    close = new Hills(pan.get_close_hills());
  }
  ~Scene() {
    delete close;
    for (int i = 0; i < hills.get_num(); i++)
      hills.get(i)->flags |= HILL_EXPORT;
    pan.remove_hills(HILL_EXPORT);
    hills.clobber();
  }
};

void BM_HiddenPairwise(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)));
  for (auto _ : state)
    HiddenTest::mark_pairwise(s.close, 1.2, pi);
  state.counters["close"] = s.close->get_num();
}
BENCHMARK(BM_HiddenPairwise)
    ->Arg(2500)
    ->Arg(25000)
    ->Arg(125000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_HiddenSweep(benchmark::State &state) {
  Scene s(static_cast<int>(state.range(0)));
  for (auto _ : state)
    HiddenTest::mark_sweep(s.close, 1.2, pi);
  state.counters["close"] = s.close->get_num();
}
BENCHMARK(BM_HiddenSweep)
    ->Arg(2500)
    ->Arg(25000)
    ->Arg(125000)
    ->Arg(250000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

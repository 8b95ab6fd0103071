// Speed of the mountain data: reading a data file and marking duplicates.
// Besides the shipped data file, hill lists are synthetic: positions spread over the Alps
// (43°–48.5° N, 5°–17° E), heights 500–4800 m, with every 20th hill repeated close to its
// predecessor so duplicates exist.

#include "Angles.h"
#include "Hill.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using angles::deg2rad;

struct Peak {
  double lat, lon, height;
};

std::vector<Peak> alpine_peaks(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lat(43.0, 48.5), lon(5.0, 17.0), h(500, 4800);
  std::vector<Peak> p;
  for (int i = 0; i < n; i++) {
    if (i % 20 == 19)
      p.push_back({p.back().lat + 0.000001, p.back().lon, p.back().height + 10});
    else
      p.push_back({lat(rng), lon(rng), h(rng)});
  }
  return p;
}

void BM_HillsLoad(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::string path = "/tmp/vardel-bench-" + std::to_string(getpid()) + ".dat";
  FILE *f = fopen(path.c_str(), "w");
  int i = 0;
  for (const Peak &p : alpine_peaks(n))
    fprintf(f, ",Peak number %d,,%.6f,%.6f,%.0f\n", i++, p.lat, p.lon, p.height);
  fclose(f);
  for (auto _ : state) {
    Hills l;
    l.load(path.c_str());
    benchmark::DoNotOptimize(l.get_num());
    state.PauseTiming();
    l.clobber();
    state.ResumeTiming();
  }
  unlink(path.c_str());
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HillsLoad)->Arg(100000)->Unit(benchmark::kMillisecond);

// The shipped data file: 3733 six-field lines of the Alps' peaks.
void BM_HillsLoadDataFile(benchmark::State &state) {
  int n = 0;
  for (auto _ : state) {
    Hills l;
    l.load(VARDEL_SOURCE_DIR "/data/vardel.dat");
    n = l.get_num();
    benchmark::DoNotOptimize(n);
    state.PauseTiming();
    l.clobber();
    state.ResumeTiming();
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HillsLoadDataFile)->Unit(benchmark::kMillisecond);

void BM_MarkDuplicates(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  Hills l;
  for (const Peak &p : alpine_peaks(n))
    l.add(new Hill("peak", deg2rad(p.lat), deg2rad(p.lon), p.height));
  for (auto _ : state) {
    state.PauseTiming();
    // Shuffle back into an unsorted order and clear the marks, as after a fresh load.
    std::mt19937 rng(7);
    Hills shuffled;
    std::vector<Hill *> v;
    for (int i = 0; i < l.get_num(); i++)
      v.push_back(l.get(i));
    std::shuffle(v.begin(), v.end(), rng);
    for (Hill *h : v) {
      h->flags = 0;
      shuffled.add(h);
    }
    state.ResumeTiming();
    shuffled.mark_duplicates(0.00001);
    benchmark::DoNotOptimize(shuffled.get(0));
  }
  l.clobber();
  state.SetComplexityN(n);
}
BENCHMARK(BM_MarkDuplicates)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The same at the density of the Alps' 100,000 hills (about 1,500 per degree of latitude): the
// region grows with the number of hills, as a larger real data file covers more land.
void BM_MarkDuplicatesConstantDensity(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const double lat_span = 5.5 * n / 100000.0;
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lat(-lat_span / 2, lat_span / 2), lon(5.0, 17.0),
      h(500, 4800);
  Hills l;
  for (int i = 0; i < n; i++)
    l.add(new Hill("peak", deg2rad(lat(rng)), deg2rad(lon(rng)), h(rng)));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < l.get_num(); i++)
      l.get(i)->flags = 0;
    l.sort(Hills::SORT_ALPHA); // any order but latitude: here that of the zero bearings
    state.ResumeTiming();
    l.mark_duplicates(0.00001);
  }
  l.clobber();
  state.SetComplexityN(n);
}
BENCHMARK(BM_MarkDuplicatesConstantDensity)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

BENCHMARK_MAIN();

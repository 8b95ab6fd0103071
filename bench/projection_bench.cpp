// Speed of one calibration with 10 known hills: the rectilinear model with lens distortion (a
// four-parameter fit, then the seven-parameter fit) and the cylindrical model across north.
// The hills are where a known camera puts them, plus 0.5 px of Gaussian jitter (a user's hand),
// so the solver runs to a real minimum instead of an exact zero.

#include "Angles.h"
#include "ProjectionCylindrical.h"
#include "ProjectionRectilinear.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using angles::two_pi;

// Ten known hills within ±half_width rad of bearing around truth.a_center, elevations -0.1 to
// 0.2 rad, bearings folded into [0, 2π).
void place_hills(ProjectionLSQ &model, const ViewParams &truth, double half_width, Hills *h) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> bearing(-half_width, half_width), nick(-0.1, 0.2);
  std::normal_distribution<double> jitter(0.0, 0.5);
  for (int i = 0; i < 10; i++) {
    Hill *m = new Hill("known", 0, 0, 0);
    m->alph = fmod(truth.a_center + bearing(rng) + two_pi, two_pi);
    m->a_nick = nick(rng);
    model.get_coordinates(m->alph, m->a_nick, &truth, &m->x, &m->y);
    m->x += jitter(rng);
    m->y += jitter(rng);
    h->add(m);
  }
}

// The calibration prints "Performing calibration" for four or more hills; it goes to
// /dev/null while the benchmark runs, as it would to a terminal nobody reads.
class QuietStderr {
public:
  QuietStderr() : saved(dup(2)) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    close(null_fd);
  }
  ~QuietStderr() {
    dup2(saved, 2);
    close(saved);
  }

private:
  int saved;
};

void BM_CalibrateRectilinear10(benchmark::State &state) {
  ProjectionRectilinear p;
  const ViewParams truth = {1.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006};
  Hills h;
  place_hills(p, truth, 0.45, &h);
  QuietStderr quiet;
  for (auto _ : state) {
    ViewParams fit = {0, 0, 0, 0, 0, 0, 0};
    benchmark::DoNotOptimize(p.comp_params(&h, &fit));
    benchmark::DoNotOptimize(fit.scale);
  }
  h.clobber();
}
BENCHMARK(BM_CalibrateRectilinear10)->Unit(benchmark::kMicrosecond);

void BM_CalibrateCylindrical10(benchmark::State &state) {
  ProjectionCylindrical p;
  const ViewParams truth = {0.1, 800, 0.02, -0.01, 0, 0, 0};
  Hills h;
  place_hills(p, truth, 1.0, &h);
  std::vector<double> bearings;
  for (int i = 0; i < h.get_num(); i++)
    bearings.push_back(h.get(i)->alph);
  QuietStderr quiet;
  for (auto _ : state) {
    // The calibration raises bearings across north in the hills themselves: start afresh.
    for (int i = 0; i < h.get_num(); i++)
      h.get(i)->alph = bearings[i];
    ViewParams fit = {0, 0, 0, 0, 0, 0, 0};
    benchmark::DoNotOptimize(p.comp_params(&h, &fit));
    benchmark::DoNotOptimize(fit.scale);
  }
  h.clobber();
}
BENCHMARK(BM_CalibrateCylindrical10)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

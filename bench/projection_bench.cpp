// Speed of one projection and of one calibration with 10 known hills: the rectilinear model with
// lens distortion (a four-parameter fit, then the seven-parameter fit) and the cylindrical model
// across north. The hills are where a known camera puts them, plus 0.5 px of Gaussian jitter (a
// user's hand), so the solver runs to a real minimum instead of an exact zero.

#include "Angles.h"
#include "Calibration.h"
#include "Projection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using angles::two_pi;

// Ten known hills within ±half_width rad of bearing around the direction of `truth`, elevations
// -0.1 to 0.2 rad, bearings folded into [0, 2π).
void place_hills(const Camera &truth, double half_width, Hills *h) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> bearing(-half_width, half_width), nick(-0.1, 0.2);
  std::normal_distribution<double> jitter(0.0, 0.5);
  for (int i = 0; i < 10; i++) {
    Hill *m = new Hill("known", 0, 0, 0);
    m->alph = fmod(truth.view.a_direction + bearing(rng) + two_pi, two_pi);
    m->a_nick = nick(rng);
    const projection::Pixel p = projection::project(
        truth, {projection::fold_bearing(truth.view.a_direction, m->alph), m->a_nick});
    m->x = p.x;
    m->y = p.y;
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
  Camera truth;
  truth.view = {1.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006};
  Hills h;
  place_hills(truth, 0.45, &h);
  QuietStderr quiet;
  for (auto _ : state) {
    Camera fit;
    fit.view = {0, 0, 0, 0, 0, 0, 0};
    CalibrationReport report;
    benchmark::DoNotOptimize(calibration::calibrate(&h, &fit, &report));
    benchmark::DoNotOptimize(fit.view.scale);
  }
  h.clobber();
}
BENCHMARK(BM_CalibrateRectilinear10)->Unit(benchmark::kMicrosecond);

void BM_CalibrateCylindrical10(benchmark::State &state) {
  Camera truth;
  truth.projection = Camera::PROJECTION_CYLINDRICAL;
  truth.view = {0.1, 800, 0.02, -0.01, 0, 0, 0};
  Hills h;
  place_hills(truth, 1.0, &h);
  std::vector<double> bearings;
  for (int i = 0; i < h.get_num(); i++)
    bearings.push_back(h.get(i)->alph);
  QuietStderr quiet;
  for (auto _ : state) {
    // The calibration raises bearings across north in the hills themselves: start afresh.
    for (int i = 0; i < h.get_num(); i++)
      h.get(i)->alph = bearings[i];
    Camera fit;
    fit.projection = Camera::PROJECTION_CYLINDRICAL;
    fit.view = {0, 0, 0, 0, 0, 0, 0};
    CalibrationReport report;
    benchmark::DoNotOptimize(calibration::calibrate(&h, &fit, &report));
    benchmark::DoNotOptimize(fit.view.scale);
  }
  h.clobber();
}
BENCHMARK(BM_CalibrateCylindrical10)->Unit(benchmark::kMicrosecond);

// One projection of each of 1000 directions through the distorted rectilinear camera, with
// (argument 1) or without (0) the Jacobian.
void BM_ProjectRectilinear(benchmark::State &state) {
  Camera c;
  c.view = {1.0, 1800, 0.04, -0.03, -0.08, 0.02, 0.006};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> bearing(0.6, 1.4), nick(-0.1, 0.2);
  std::vector<projection::Direction> d(1000);
  for (projection::Direction &x : d)
    x = {bearing(rng), nick(rng)};
  projection::Jacobian jac;
  projection::Jacobian *j = state.range(0) ? &jac : nullptr;
  for (auto _ : state)
    for (const projection::Direction &x : d)
      benchmark::DoNotOptimize(projection::project(c, x, j));
}
BENCHMARK(BM_ProjectRectilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Whether the view keeps up with the controls: one step of the visibility slider (to its far
// end, ratio 0.01), of the centre angle, and a viewpoint change, each with label placement, on a
// 4000 × 3000 picture looking north with a 24 mm lens; a viewpoint change is a step of the
// height (bearings unchanged) or of the latitude (the list reorders). Data: the shipped data
// file from a viewpoint in the middle of its peaks (Wildspitze area, 46.9° N 10.9° E, 3000 m),
// and 200,000 synthetic hills spread over the Alps (43°–48.5° N, 5°–17° E, 500–4800 m) from
// 46.5° N 10.5° E; and, when VARDEL_BENCH_WORLD names a data file (bench/world-scale makes
// one of 1,000,000 peaks over the world's mountain ranges), that file from the shipped file's
// viewpoint (argument 2; skipped without it).
//
// Label placement measures text with the toolkit and so needs an X display: with one (DISPLAY
// naming a server) each step runs through the image view and places the labels; without one the
// same steps run on the picture model alone, without label placement (counter "labels" 0).

#include "Picture.h"
#include "PreferencesProfileStore.h"
#include "Session.h"
#include "VardelWidget.h"

#include <FL/x.H>

#include "BenchPicture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string write_picture(double lat, double lon) {
  std::string path = "/tmp/vardel-bench-pipeline-" + std::to_string(getpid()) + ".jpg";
  char record[512];
  snprintf(record, sizeof(record),
           "vardel: longitude %f, latitude %f, height 3000.000000, direction 0.000000, nick "
           "0.000000, tilt 0.000000, focal_length_35mm 24.000000, projection type 0, k0 "
           "0.000000, k1 0.000000, x0 0.000000",
           lon, lat);
  write_bench_jpeg(path, 4000, 3000, 75, 0, record);
  return path;
}

std::string synthetic_data(int n) {
  std::string path = "/tmp/vardel-bench-pipeline-" + std::to_string(getpid()) + ".dat";
  FILE *f = fopen(path.c_str(), "w");
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lat(43.0, 48.5), lon(5.0, 17.0), h(500, 4800);
  for (int i = 0; i < n; i++)
    fprintf(f, ",Peak %d,,%.6f,%.6f,%.0f\n", i, lat(rng), lon(rng), h(rng));
  fclose(f);
  return path;
}

// Whether an X display is there; opens it for the toolkit when it is.
bool have_display() {
  static const bool open = [] {
    if (fl_display)
      return true;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
      return false;
    fl_open_display(d);
    return true;
  }();
  return open;
}

// The session's setters, with the view's label placement, when there is a display, else the
// picture's panorama alone.
struct Steps {
  Session &session;
  bool labels = have_display();
  Panorama *pan() { return session.picture().panorama(); }
  void height_dist_ratio(double r) {
    labels ? session.set_height_dist_ratio(r) : pan()->set_height_dist_ratio(r);
  }
  void direction(double a) { labels ? session.set_direction(a) : pan()->set_direction(a); }
  void view_height(double h) { labels ? session.set_view_height(h) : pan()->set_view_height(h); }
  void view_lat(double l) { labels ? session.set_view_lat(l) : pan()->set_view_lat(l); }
};

// A loaded view: the picture, the data, the default visibility. Without a display the view is
// only the holder of its picture: loading goes through the picture model.
struct View {
  Session session{PreferencesProfileStore::user()};
  VardelWidget view{0, 0, 800, 600, session};
  Steps steps{session};
  View(int which) {
    const bool synthetic = which == 1;
    std::string picture = synthetic ? write_picture(46.5, 10.5) : write_picture(46.9, 10.9);
    Picture &pic = view.picture();
    if (steps.labels)
      session.load_image(picture.c_str(), VardelWidget::max_picture_bytes());
    else
      pic.load_image(picture.c_str());
    unlink(picture.c_str());
    const std::string data = synthetic ? synthetic_data(200000) : "";
    const char *world = getenv("VARDEL_BENCH_WORLD");
    const char *file = synthetic    ? data.c_str()
                       : which == 2 ? world
                                    : VARDEL_SOURCE_DIR "/data/vardel.dat";
    if (steps.labels)
      session.load_data(file);
    else
      pic.load_data(file);
    if (synthetic)
      unlink(data.c_str());
    steps.height_dist_ratio(0.07);
  }
};

// Argument 2 needs the world file.
bool usable(benchmark::State &state) {
  if (state.range(0) == 2 && !getenv("VARDEL_BENCH_WORLD")) {
    state.SkipWithError("VARDEL_BENCH_WORLD names no data file");
    return false;
  }
  return true;
}

void BM_SliderToFarEnd(benchmark::State &state) {
  if (!usable(state))
    return;
  View v(state.range(0));
  bool far = false;
  for (auto _ : state) {
    far = !far;
    v.steps.height_dist_ratio(far ? 0.01 : 0.0101);
  }
  state.counters["close"] = v.view.picture().panorama()->get_close_hills()->get_num();
  state.counters["visible"] = v.view.picture().visible_hills()->get_num();
  state.counters["labels"] = v.steps.labels;
}
BENCHMARK(BM_SliderToFarEnd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CentreAngleStep(benchmark::State &state) {
  if (!usable(state))
    return;
  View v(state.range(0));
  v.steps.height_dist_ratio(0.01);
  double a = 0;
  for (auto _ : state)
    v.steps.direction(a += 0.5);
  state.counters["visible"] = v.view.picture().visible_hills()->get_num();
  state.counters["labels"] = v.steps.labels;
}
BENCHMARK(BM_CentreAngleStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ViewpointChange(benchmark::State &state) {
  if (!usable(state))
    return;
  View v(state.range(0));
  double h = 3000;
  for (auto _ : state)
    v.steps.view_height(h += 0.5);
  state.counters["labels"] = v.steps.labels;
}
BENCHMARK(BM_ViewpointChange)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A drag of the viewpoint on the map: latitude steps of 0.0001° (11 m), which move every
// bearing a little and so reorder the list.
void BM_ViewpointMove(benchmark::State &state) {
  if (!usable(state))
    return;
  View v(state.range(0));
  double lat = v.view.picture().panorama()->get_view_lat();
  bool north = false;
  for (auto _ : state) {
    north = !north;
    v.steps.view_lat(lat + (north ? 0.0001 : 0.0));
    state.counters["labels"] = v.steps.labels;
  }
}
BENCHMARK(BM_ViewpointMove)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Speed of the image view: label placement over many visible hills (the toolkit measures the
// label font: it needs an X display and is skipped without one), and the parts of a hill export
// run on a 12-megapixel picture with the shipped data file (decoding, pipeline, export), which
// work on the picture model alone as the export does.

#include "Hill.h"
#include "Picture.h"
#include "PreferencesProfileStore.h"
#include "Session.h"
#include "VardelWidget.h"

#include <FL/x.H>

#include "BenchPicture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

struct VardelWidgetTestAccess {
  static void set_labels(VardelWidget &w, Hills *v) { w.set_labels(v); }
};

namespace {

// A 12-megapixel picture (4000 × 3000; the panorama's visible list is filled by hand) with 2000
// hills spread over it in bearing order, as the panorama would hand them, named after the
// shipped data file's peaks (real name lengths).
void BM_SetLabels2000(benchmark::State &state) {
  if (!fl_display) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
      state.SkipWithError("label placement needs an X display");
      return;
    }
    fl_open_display(d);
  }
  std::string path = "/tmp/vardel-bench-labels-" + std::to_string(getpid()) + ".jpg";
  write_bench_jpeg(path, 4000, 3000, 75, 0);
  Session session(PreferencesProfileStore::user());
  VardelWidget view(0, 0, 800, 600, session);
  session.load_image(path.c_str(), VardelWidget::max_picture_bytes());
  unlink(path.c_str());
  Hills names;
  names.load(VARDEL_SOURCE_DIR "/data/vardel.dat");
  Hills hills;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ux(-2000, 2000), uy(-1500, 1500);
  std::vector<double> xs;
  for (int i = 0; i < 2000; i++)
    xs.push_back(ux(rng));
  std::sort(xs.begin(), xs.end());
  for (int i = 0; i < 2000; i++) {
    Hill *m = new Hill(names.get(i % names.get_num())->name, 0, 0, 0);
    m->x = xs[i];
    m->y = uy(rng);
    hills.add(m);
  }
  for (auto _ : state)
    VardelWidgetTestAccess::set_labels(view, &hills);
  hills.clobber();
  names.clobber();
}
BENCHMARK(BM_SetLabels2000)->Unit(benchmark::kMillisecond);

// The parts of `vardel -E` on a 12-megapixel picture with a record (viewpoint near Wildspitze,
// looking north with a 24 mm lens) and the shipped data file.
struct ExportRun {
  std::string path = "/tmp/vardel-bench-export-" + std::to_string(getpid()) + ".jpg";
  ExportRun() {
    const char *record = "vardel: longitude 10.900000, latitude 46.850000, height 3000.000000, "
                         "direction 0.000000, nick 0.000000, tilt 0.000000, focal_length_35mm "
                         "24.000000, projection type 0, k0 0.000000, k1 0.000000, x0 0.000000";
    write_bench_jpeg(path, 4000, 3000, 90, 16, record); // noise: a photograph's file size
  }
  ~ExportRun() { unlink(path.c_str()); }
};

void BM_Export12MP_Decode(benchmark::State &state) {
  ExportRun run;
  for (auto _ : state) {
    Picture pic;
    pic.load_image(run.path.c_str());
  }
}
BENCHMARK(BM_Export12MP_Decode)->Unit(benchmark::kMillisecond);

void BM_Export12MP_Pipeline(benchmark::State &state) {
  // load_data and the visibility setter of a fresh picture holding the decoded pixels.
  ExportRun run;
  for (auto _ : state) {
    state.PauseTiming();
    Picture *v = new Picture();
    v->load_image(run.path.c_str());
    state.ResumeTiming();
    v->load_data(VARDEL_SOURCE_DIR "/data/vardel.dat");
    v->panorama()->set_height_dist_ratio(0.07);
    state.PauseTiming();
    delete v;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Export12MP_Pipeline)->Unit(benchmark::kMillisecond);

void BM_Export12MP_Export(benchmark::State &state) {
  ExportRun run;
  Picture pic;
  pic.load_image(run.path.c_str());
  pic.load_data(VARDEL_SOURCE_DIR "/data/vardel.dat");
  pic.panorama()->set_height_dist_ratio(0.07);
  FILE *devnull = fopen("/dev/null", "w");
  for (auto _ : state)
    pic.export_hills(nullptr, devnull);
  fclose(devnull);
  state.counters["visible"] = pic.visible_hills()->get_num();
}
BENCHMARK(BM_Export12MP_Export)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

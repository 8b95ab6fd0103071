// The stitcher: the direction grid of the cylindrical panorama and the first-picture-wins
// lookup of each direction.
//
// Notation: start, range in radians; step = range / w radians per column; R = w / range pixels
// per radian; column x has the bearing α = start + x · step, row y the elevation
// ε = atan((h/2 − y) / R) with h/2 = ⌊h / 2⌋. Colours are on the scale 0 … 65025.

#include "Stitch.h"

#include <FL/Fl_Group.H>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

Stitch::Stitch() : views(), num_pics(0), merged_image(nullptr) {}

Stitch::~Stitch() {
  for (int i = 0; i < max_pics && views[i]; i++)
    delete views[i];
}

int Stitch::load_image(const char *file) {
  int slot = 0;
  while (slot < max_pics && views[slot])
    slot++;
  if (slot == max_pics)
    return 0;
  // The view belongs to no window, whatever group is being built at the moment.
  Fl_Group *current = Fl_Group::current();
  Fl_Group::current(nullptr);
  VardelWidget *view = new VardelWidget(0, 0, 800, 600);
  Fl_Group::current(current);
  if (view->load_image(file) != 0) {
    delete view;
    return 0;
  }
  // An undecodable or missing file leaves an empty picture, which covers no direction.
  if (!view->img || view->img->w() <= 0 || view->img->h() <= 0)
    fprintf(stderr, "Could not load image %s\n", file);
  views[slot] = view;
  num_pics++;
  return 0;
}

OutputImage *Stitch::set_output(OutputImage *img) {
  OutputImage *old = merged_image;
  merged_image = img;
  return old;
}

namespace {

inline int clamp_component(int c) {
  return c < 0 ? 0 : (c > OutputImage::max_component ? OutputImage::max_component : c);
}

} // namespace

// Rows are computed in parallel in blocks of `block_rows`, by a pool of worker threads fixed for
// the call (the hardware's threads, or $VARDEL_THREADS), each taking the next row of the block;
// the calling thread hands the block's rows to the sink in order. So the sink protocol (set_pixel
// and next_line on the calling thread, in row order), the preview's event handling between rows
// and the output bytes are those of a single thread, and memory holds one block of rows.
// The views are only read while a block is computed (picture pixels, view parameters).

namespace {

const int block_rows = 32;

// Worker threads for the stitch: $VARDEL_THREADS when it is a positive number, else the
// hardware's thread count, at least 1.
int stitch_threads() {
  const char *env = getenv("VARDEL_THREADS");
  if (env && *env) {
    char *end;
    long n = strtol(env, &end, 10);
    if (*end == '\0' && n > 0)
      return static_cast<int>(std::min(n, 256L));
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

// One computed pixel: its colour, or not covered by any picture.
struct Sample {
  int r, g, b;
  bool covered;
};

} // namespace

int Stitch::resample(ScanImage::mode_t m, int w, int h, double view_start, double view_end) {
  const double deg2rad = 2.0 * asin(1.0) / 180.0;
  const double start = view_start * deg2rad;
  const double range = view_end * deg2rad - start;
  if (w <= 0 || h <= 0 || !std::isfinite(start) || !std::isfinite(range) || range == 0.0)
    return 1;
  const double step = range / w;
  const double R = w / range;

  // A sink that cannot be initialised is dropped for good; the panorama would go nowhere, so it
  // is not computed either.
  if (merged_image && merged_image->init(w, h) != 0) {
    merged_image = nullptr;
    return 1;
  }

  // Row y of the panorama into out[0 … w): the first picture, in loading order, that shows the
  // direction gives the colour.
  auto compute_row = [&](int y, Sample *out) {
    const double a_nick = atan((h / 2 - y) / R);
    for (int x = 0; x < w; x++) {
      const double a_alph = start + x * step;
      Sample s = {0, 0, 0, false};
      for (int i = 0; i < num_pics; i++) {
        if (views[i]->get_pixel(m, a_alph, a_nick, &s.r, &s.g, &s.b) == 0) {
          s.covered = true;
          break;
        }
      }
      out[x] = s;
    }
  };

  const int rows = std::min(block_rows, h);
  std::vector<Sample> block(static_cast<size_t>(rows) * w);
  const int threads = std::min(stitch_threads(), rows);

  // The pool: workers wait for a block (its first row and generation), take rows from `next`
  // until the block is done, and count themselves finished.
  std::mutex mutex;
  std::condition_variable work_ready, work_done;
  int generation = 0, block_start = 0, block_end = 0, finished = 0;
  bool quit = false;
  std::atomic<int> next(0);
  auto work = [&]() {
    while (true) {
      int y;
      while ((y = next.fetch_add(1)) < block_end)
        compute_row(y, &block[static_cast<size_t>(y - block_start) * w]);
      std::unique_lock<std::mutex> lock(mutex);
      int seen = generation;
      ++finished;
      work_done.notify_one();
      work_ready.wait(lock, [&] { return quit || generation != seen; });
      if (quit)
        return;
    }
  };
  std::vector<std::thread> pool;
  {
    // Workers start idle: the first block is announced below.
    std::unique_lock<std::mutex> lock(mutex);
    next = block_end = 0;
    finished = 0;
  }
  for (int i = 1; i < threads; i++)
    pool.emplace_back(work);
  // The calling thread works too, as the pool's first member.
  auto run_block = [&](int first, int end) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      block_start = first;
      block_end = end;
      next = first;
      finished = 1; // the calling thread counts itself when it is done below
      generation++;
    }
    work_ready.notify_all();
    int y;
    while ((y = next.fetch_add(1)) < end)
      compute_row(y, &block[static_cast<size_t>(y - first) * w]);
    std::unique_lock<std::mutex> lock(mutex);
    work_done.wait(lock, [&] { return finished == threads; });
  };
  if (threads > 1) {
    // Let every worker reach its first wait before the first block is announced.
    std::unique_lock<std::mutex> lock(mutex);
    work_done.wait(lock, [&] { return finished == threads - 1; });
  }

  bool stopped = false;
  for (int first = 0; first < h && !stopped; first += rows) {
    const int end = std::min(first + rows, h);
    run_block(first, end);
    for (int y = first; y < end; y++) {
      const Sample *row = &block[static_cast<size_t>(y - first) * w];
      if (merged_image)
        for (int x = 0; x < w; x++)
          if (row[x].covered)
            merged_image->set_pixel(x, clamp_component(row[x].r), clamp_component(row[x].g),
                                    clamp_component(row[x].b));
      // A row the sink refuses means that its output failed (it writes nothing more): finish
      // it now rather than computing the rest of the panorama for nothing.
      if (merged_image && merged_image->next_line() != 0) {
        stopped = true;
        break;
      }
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    quit = true;
  }
  work_ready.notify_all();
  for (std::thread &t : pool)
    t.join();

  int failed = 0;
  if (merged_image && merged_image->done() != 0)
    failed = 1;
  return failed;
}

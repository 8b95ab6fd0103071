// The stitcher: the direction grid of the cylindrical panorama and the first-picture-wins
// lookup of each direction.
//
// Notation: start, range in radians; step = range / w radians per column; R = w / range pixels
// per radian; column x has the bearing α = start + x · step, row y the elevation
// ε = atan((h/2 − y) / R) with h/2 = ⌊h / 2⌋. Colours are on the scale 0 … 65025.

#include "Stitch.h"

#include "Angles.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

Stitch::Stitch(ProfileStore *store) : pics(), num_pics(0), merged_image(nullptr), profiles(store) {}

Stitch::~Stitch() {
  for (int i = 0; i < num_pics; i++)
    delete pics[i];
}

int Stitch::load_image(const char *file) {
  if (num_pics == max_pics)
    return 0;
  Picture *pic = new Picture(profiles);
  // A missing or undecodable file is reported by the picture and stays unloaded: it covers no
  // direction.
  pic->load_image(file);
  pics[num_pics++] = pic;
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

// Rows are computed in parallel and handed to the sink in order, the sink's work (for JPEG and
// TIFF the encoding, for the preview its event handling every 10 rows) overlapping the
// computation of the rows after it.
//
// The rows form blocks of `block_rows`; a ring of `ring_blocks` block buffers holds computed
// rows, block b in slot b mod ring_blocks (row y at ring row y mod (ring_blocks · block_rows)).
// While the calling thread hands block b to the sink, the worker threads fill the blocks
// b + 1 … b + ring_blocks − 1: each takes the next row nobody has taken, in increasing order,
// as long as that row's block lies less than ring_blocks blocks ahead of the block being
// handed over, and otherwise waits until the sink has been given a block and its slot is free.
// When the block the calling thread needs next still has rows nobody has taken, it computes
// them itself instead of waiting.
//
// Hence:
// - init, set_pixel, next_line and done are called on the calling thread only, in row order:
//   the sink protocol and the preview's event handling are those of a single thread;
// - a row is the same function of its index (the pictures are only read: their pixels, their view
//   parameters) whichever thread computes it, so the output bytes do not depend on the number
//   of threads;
// - memory holds ring_blocks blocks of rows, whatever the panorama's height;
// - once the sink refuses a row no further row is taken: the computation is never more than
//   ring_blocks − 1 blocks ahead of the sink, and the workers finish the row they are on and
//   are joined before the sink is done.
//
// T threads ($VARDEL_THREADS, else the hardware's threads) are T − 1 workers plus the calling
// thread, which computes whenever its next block is not ready and otherwise serves the sink.
// With T = 1 there is no worker: the calling thread computes each block and then hands it over,
// the plain sequential order, without any other thread to coordinate with.

namespace {

const int block_rows = 32;
const int ring_blocks = 3;

// Threads for the stitch, the calling thread included: $VARDEL_THREADS when it is a positive
// number (at most 256), else the hardware's thread count, at least 1.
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

// One computed pixel: its colour components already limited to 0 … 65025, and whether any
// picture covers it.
struct Sample {
  uint16_t r, g, b;
  bool covered;
};

// The ring of `rows` rows of `w` samples each (all unset), or null when its size does not fit in
// size_t, exceeds the machine's physical memory or cannot be allocated. The bound by physical
// memory makes the answer the same whatever the system's overcommit policy: a ring larger than
// the memory could be granted as address space and then end the program when it is filled.
std::unique_ptr<Sample[]> allocate_ring(int rows, int w) {
  const size_t per_row = static_cast<size_t>(w);
  if (per_row > SIZE_MAX / sizeof(Sample) / static_cast<size_t>(rows))
    return nullptr;
  const size_t n = per_row * static_cast<size_t>(rows);
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0 &&
      n * sizeof(Sample) / static_cast<size_t>(page_size) >= static_cast<size_t>(pages))
    return nullptr;
  // A failed allocation gives null rather than an exception (which also leaves an address
  // sanitizer's allocator free to return null instead of ending the program).
  return std::unique_ptr<Sample[]>(new (std::nothrow) Sample[n]());
}

} // namespace

int Stitch::resample(ScanImage::mode_t m, int w, int h, double view_start, double view_end) {
  const double start = angles::deg2rad(view_start);
  const double range = angles::deg2rad(view_end) - start;
  if (w <= 0 || h <= 0 || !std::isfinite(start) || !std::isfinite(range) || range == 0.0)
    return 1;
  const double step = range / w;
  const double R = w / range;

  // The ring: ring_blocks · block_rows rows, or all h rows of a lower panorama. It is allocated
  // before the sink is initialised, so that a panorama too large for memory ends before the
  // sink creates its file.
  const int ring_rows = std::min(ring_blocks * block_rows, h);
  std::unique_ptr<Sample[]> ring = allocate_ring(ring_rows, w);
  if (!ring) {
    fprintf(stderr, "stitch: Not enough memory for a panorama of %d x %d pixels.\n", w, h);
    return 1;
  }
  auto ring_row = [&](int y) { return &ring[static_cast<size_t>(y % ring_rows) * w]; };

  // A sink that cannot be initialised is dropped for good; the panorama would go nowhere, so it
  // is not computed either.
  if (merged_image && merged_image->init(w, h) != 0) {
    merged_image = nullptr;
    return 1;
  }

  // Row y of the panorama into its ring row: the first picture, in loading order, that shows
  // the direction gives the colour.
  auto compute_row = [&](int y) {
    Sample *out = ring_row(y);
    const double a_nick = atan((h / 2 - y) / R);
    for (int x = 0; x < w; x++) {
      const double a_alph = start + x * step;
      Sample s = {0, 0, 0, false};
      int r, g, b;
      for (int i = 0; i < num_pics; i++) {
        if (pics[i]->get_pixel(m, a_alph, a_nick, &r, &g, &b) == 0) {
          s.r = static_cast<uint16_t>(clamp_component(r));
          s.g = static_cast<uint16_t>(clamp_component(g));
          s.b = static_cast<uint16_t>(clamp_component(b));
          s.covered = true;
          break;
        }
      }
      out[x] = s;
    }
  };
  // Block b covers the rows b · block_rows … block_end(b) − 1; there are num_blocks of them.
  // Written so that no intermediate exceeds h, which may be as large as an int goes.
  auto block_end = [&](int b) { return b * block_rows + std::min(block_rows, h - b * block_rows); };
  const int num_blocks = (h - 1) / block_rows + 1;

  // Shared by the workers and the calling thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable slot_free;   // a block was handed over, or the work ends
  std::condition_variable block_ready; // the block the calling thread waits for is complete
  int next_row = 0;                    // the first row nobody has taken
  int handed = 0;                      // blocks handed to the sink; their slots are free
  int computed[ring_blocks] = {};      // rows computed so far in the block of each slot
  bool stop = false;                   // no further row is to be taken

  auto work = [&]() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      slot_free.wait(lock, [&] {
        return stop || next_row >= h || next_row / block_rows < handed + ring_blocks;
      });
      if (stop || next_row >= h)
        return;
      const int y = next_row++;
      const int b = y / block_rows;
      lock.unlock();
      compute_row(y);
      lock.lock();
      if (++computed[b % ring_blocks] == block_end(b) - b * block_rows && b == handed)
        block_ready.notify_one();
    }
  };

  const int threads = std::min(stitch_threads(), h);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; i++) {
    // Without the resources for another thread, the ones running (at least the calling
    // thread) do the work.
    try {
      pool.emplace_back(work);
    } catch (const std::system_error &) {
      break;
    } catch (const std::bad_alloc &) {
      break;
    }
  }

  bool stopped = false;
  for (int b = 0; b < num_blocks && !stopped; b++) {
    const int first = b * block_rows, end = block_end(b);
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (computed[b % ring_blocks] < end - first) {
        if (next_row < end) {
          const int y = next_row++;
          lock.unlock();
          compute_row(y);
          lock.lock();
          ++computed[b % ring_blocks];
        } else {
          block_ready.wait(lock);
        }
      }
    }
    // The block's slot is the calling thread's alone until it is counted as handed over.
    for (int y = first; y < end; y++) {
      const Sample *row = ring_row(y);
      if (merged_image)
        for (int x = 0; x < w; x++)
          if (row[x].covered)
            merged_image->set_pixel(x, row[x].r, row[x].g, row[x].b);
      // A row the sink refuses means that its output failed (it writes nothing more): finish
      // it now rather than computing the rest of the panorama for nothing.
      if (merged_image && merged_image->next_line() != 0) {
        stopped = true;
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      computed[b % ring_blocks] = 0;
      handed = b + 1;
      stop = stopped;
    }
    slot_free.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  slot_free.notify_all();
  for (std::thread &t : pool)
    t.join();

  int failed = 0;
  if (merged_image && merged_image->done() != 0)
    failed = 1;
  return failed;
}

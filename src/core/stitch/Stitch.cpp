// The stitcher: the direction grid of the cylindrical panorama and the first-picture-wins
// lookup of each direction.
//
// Notation: start, range in radians; step = range / w radians per column; R = w / range pixels
// per radian; column x has the bearing α = start + x · step, row y the elevation
// ε = atan((h/2 − y) / R) with h/2 = ⌊h / 2⌋. Colours are on the scale 0 … 65025.

#include "Stitch.h"

#include "Angles.h"
#include "Projection.h"
#include "TaskPool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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

namespace {
int stitch_threads();
} // namespace

int Stitch::load_images(const char *const *files, int n) {
  n = std::max(0, std::min(n, max_pics - num_pics));
  // Every picture is decoded aside with its messages kept; the pictures then take their pixels
  // in order, each showing its decoder's messages first. Memory: the decoded pictures, which
  // the stitch keeps anyway.
  std::vector<PixelImage> decoded(static_cast<size_t>(n));
  std::vector<std::string> messages(static_cast<size_t>(n));
  {
    TaskPool pool(std::min(stitch_threads(), n));
    pool.run(n, [&](int i) {
      decode_jpeg_file(files[i], &decoded[i], max_decoded_bytes, &messages[i]);
    });
  }
  for (int i = 0; i < n; i++) {
    fputs(messages[i].c_str(), stderr);
    fflush(stderr);
    Picture *pic = new Picture(profiles);
    pic->load_image(files[i], &decoded[i]);
    pics[num_pics++] = pic;
  }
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

// Threads for the stitch, the calling thread included.
int stitch_threads() { return configured_threads(); }

// One computed pixel: its colour components already limited to 0 … 65025, and whether any
// picture covers it.
using Sample = OutputImage::RowPixel;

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

namespace {

// ---- the flat per-pixel path ---------------------------------------------------------------
//
// The lookup of a direction in a picture, Picture::get_pixel, costs a bearing fold, the sine and
// cosine of the bearing offset, the camera assembled per call and 16 pixel reads through a checked
// accessor. The stitcher computes the same values, bit for bit, with the work that repeats
// taken out of the pixel loop:
// - per picture: the camera's precomputed form, projection::Prepared (sin and cos of its nick
//   and tilt, the tangent of its nick);
// - per picture and column: whether the picture shows the column's bearing (its panorama's own
//   visibility test), the bearing offset Δ after the fold across north and, rectilinear, sin Δ
//   and cos Δ;
// - per row: sin, cos (rectilinear) or tan (cylindrical) of the row's elevation and the terms of
//   projection::Prepared::Row that do not depend on Δ. Prepared::position is the projection's
//   own formula (Projection.h), so every expression is evaluated with the same operands in the
//   same order as projection::project.
// The sampling reads the 4 × 4 block through one pointer into the picture's rows.
//
// Coverage bounds. The panorama is cut into cells of `cell` × `cell` pixels. For each picture
// the positions of the cell corners' directions are computed with the same formulas; a cell can
// only show the picture when the corners' bounding box, widened on every side by its own larger
// side plus the reach of the sampling (3 pixels), meets the picture (a corner that gives no
// finite position keeps the cell). Over a cell of at most `max_cell_angle` radians the
// projection is smooth up to where it is singular (F = 0, the fold across north), and there the
// corners lie far apart, so the widened box holds every position inside the cell. The rows of
// the cells that may show the picture give, per column of cells, the interval of rows
// lo ≤ y < hi in which the picture is tried; outside it the picture gives no colour. A
// direction is still tried on the candidates in loading order, so the first picture that shows
// it wins as before.

const int cell = 8;
const double max_cell_angle = 0.1;

// A picture prepared for the flat path.
struct FlatPicture {
  const Picture *pic = nullptr;
  bool flat = false; // a decoded RGB picture with a known model: the flat path applies
  bool cylindrical = false;
  const unsigned char *pixels = nullptr;
  int W = 0, H = 0;
  size_t stride = 0;
  double half_w = 0, half_h = 0;
  projection::Prepared camera;             // the picture's camera
  std::vector<unsigned char> visible;      // per column
  std::vector<double> delta, sin_d, cos_d; // per column
  std::vector<int> lo, hi;                 // per column of cells; empty: every row
};

using RowTerms = projection::Prepared::Row;

RowTerms row_terms(const FlatPicture &p, double sin_mn, double cos_mn, double tan_mn) {
  return p.camera.row(sin_mn, cos_mn, tan_mn);
}

// Picture position (pixel centres at whole numbers) of the direction with bearing offset
// `delta` (sin_d, cos_d its sine and cosine; unused by the cylindrical model) in the row of `t`.
inline void flat_position(const FlatPicture &p, const RowTerms &t, double delta, double sin_d,
                          double cos_d, double *px, double *py) {
  double x, y;
  p.camera.position(t, delta, sin_d, cos_d, &x, &y);
  *px = x + p.half_w;
  *py = y + p.half_h;
}

// The bearing `a_alph` folded once across north toward the picture's direction, as the
// projection does, minus the direction: Δ.
inline double bearing_offset(const FlatPicture &p, double a_alph) {
  return projection::fold_bearing(p.camera.a_direction, a_alph) - p.camera.a_direction;
}

// Keys' cubic (ScanImage.cpp).
inline double cubic(double p0, double p1, double p2, double p3, double t) {
  const double A = p3 - p2 - p0 + p1;
  return p1 + (p2 - p0) * t + (p0 - p1 - A) * t * t + A * t * t * t;
}

// ScanImage's sampling of a 3-channel picture at (x, y), with the same tests and arithmetic.
inline bool flat_sample(const FlatPicture &p, ScanImage::mode_t m, double x, double y, int *r,
                        int *g, int *b) {
  if (m != ScanImage::BICUBIC) {
    const double rx = nearbyint(x), ry = nearbyint(y);
    if (!(rx >= 0.0 && rx < p.W && ry >= 0.0 && ry < p.H))
      return false;
    const unsigned char *q =
        p.pixels + static_cast<size_t>(ry) * p.stride + static_cast<size_t>(rx) * 3;
    *r = q[0] * 255;
    *g = q[1] * 255;
    *b = q[2] * 255;
    return true;
  }
  const double fx = floor(x), fy = floor(y);
  if (!(fx >= 1.0 && fx <= p.W - 3.0 && fy >= 1.0 && fy <= p.H - 3.0))
    return false;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double dx = x - fx, dy = y - fy;
  const unsigned char *q =
      p.pixels + static_cast<size_t>(iy - 1) * p.stride + static_cast<size_t>(ix - 1) * 3;
  double rows[3][4];
  for (int j = 0; j < 4; j++, q += p.stride)
    for (int c = 0; c < 3; c++)
      rows[c][j] = cubic(q[c] * 255, q[3 + c] * 255, q[6 + c] * 255, q[9 + c] * 255, dx);
  *r = static_cast<int>(nearbyint(cubic(rows[0][0], rows[0][1], rows[0][2], rows[0][3], dy)));
  *g = static_cast<int>(nearbyint(cubic(rows[1][0], rows[1][1], rows[1][2], rows[1][3], dy)));
  *b = static_cast<int>(nearbyint(cubic(rows[2][0], rows[2][1], rows[2][2], rows[2][3], dy)));
  return true;
}

// Prepares picture `pic` for a panorama of w × h pixels over start + x · step, R pixels per
// radian. A picture that cannot take the flat path, or whose tables do not fit in memory, keeps
// flat = false and is looked up through Picture::get_pixel in every row; without bounds (lo
// empty) it is tried in every row.
void prepare(FlatPicture &p, Picture *pic, int w, double start, double step, double R) {
  p.pic = pic;
  if (!pic->loaded() || pic->pixels().channels != 3 || pic->pixels().empty() ||
      pic->pixels().data.size() / 3 / static_cast<size_t>(pic->pixels().width) !=
          static_cast<size_t>(pic->pixels().height))
    return;
  const Camera::Projection_t type = pic->panorama()->get_projection();
  if (type != Camera::PROJECTION_RECTILINEAR && type != Camera::PROJECTION_CYLINDRICAL)
    return;
  p.cylindrical = type == Camera::PROJECTION_CYLINDRICAL;
  p.pixels = pic->pixels().data.data();
  p.W = pic->pixels().width;
  p.H = pic->pixels().height;
  p.stride = static_cast<size_t>(p.W) * 3;
  p.half_w = p.W * 0.5;
  p.half_h = p.H * 0.5;
  p.camera = projection::Prepared(pic->panorama()->parms, type);
  try {
    p.visible.assign(static_cast<size_t>(w), 0);
    p.delta.assign(static_cast<size_t>(w), 0.0);
    if (!p.cylindrical) {
      p.sin_d.assign(static_cast<size_t>(w), 0.0);
      p.cos_d.assign(static_cast<size_t>(w), 0.0);
    }
  } catch (const std::bad_alloc &) {
    std::vector<unsigned char>().swap(p.visible);
    std::vector<double>().swap(p.delta);
    std::vector<double>().swap(p.sin_d);
    std::vector<double>().swap(p.cos_d);
    return;
  }
  for (int x = 0; x < w; x++) {
    const double a_alph = start + x * step;
    double px, py;
    p.visible[x] = pic->panorama()->get_coordinates(a_alph, 0.0, &px, &py) == 0;
    p.delta[x] = bearing_offset(p, a_alph);
    if (!p.cylindrical) {
      p.sin_d[x] = sin(p.delta[x]);
      p.cos_d[x] = cos(p.delta[x]);
    }
  }
  p.flat = true;

  // Coverage bounds, over cells small enough for the box test; bound_rows computes them.
  if (!(fabs(step) * cell <= max_cell_angle && cell / fabs(R) <= max_cell_angle))
    return;
  const int cols = (w - 1) / cell + 1;
  try {
    p.lo.assign(cols, INT_MAX);
    p.hi.assign(cols, INT_MIN);
  } catch (const std::bad_alloc &) {
    std::vector<int>().swap(p.lo);
    std::vector<int>().swap(p.hi);
  }
}

// The coverage bounds of the prepared picture `p` from the cell rows j0 … j1 − 1, merged into
// lo and hi (per column of cells: the least first row, the greatest end row of a cell kept).
// The bounds are the union over the cell rows, so the cell rows can be split among threads in
// any way and their results merged in any order. false when memory is short.
bool bound_rows(const FlatPicture &p, int w, int h, double start, double step, double R, int j0,
                int j1, std::vector<int> &lo, std::vector<int> &hi) {
  const int cols = (w - 1) / cell + 1;
  std::vector<double> nx[2], ny[2], node_d, node_s, node_c;
  try {
    for (int k = 0; k < 2; k++) {
      nx[k].resize(cols + 1);
      ny[k].resize(cols + 1);
    }
    node_d.resize(cols + 1);
    node_s.resize(cols + 1);
    node_c.resize(cols + 1);
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (int i = 0; i <= cols; i++) {
    node_d[i] = bearing_offset(p, start + static_cast<double>(i) * cell * step);
    node_s[i] = sin(node_d[i]);
    node_c[i] = cos(node_d[i]);
  }
  // Node row j lies on panorama row j · cell.
  auto node_row = [&](int j, int k) {
    const double a_nick = atan((h / 2 - static_cast<double>(j) * cell) / R);
    const RowTerms t = row_terms(p, sin(a_nick), cos(a_nick), tan(a_nick));
    for (int i = 0; i <= cols; i++)
      flat_position(p, t, node_d[i], node_s[i], node_c[i], &nx[k][i], &ny[k][i]);
  };
  const double reach = 3.0;
  node_row(j0, j0 % 2);
  for (int j = j0; j < j1; j++) {
    const int a = j % 2, b = 1 - a;
    node_row(j + 1, b);
    for (int i = 0; i < cols; i++) {
      const double xs[4] = {nx[a][i], nx[a][i + 1], nx[b][i], nx[b][i + 1]};
      const double ys[4] = {ny[a][i], ny[a][i + 1], ny[b][i], ny[b][i + 1]};
      bool keep = false;
      double x_min = xs[0], x_max = xs[0], y_min = ys[0], y_max = ys[0];
      for (int c = 0; c < 4; c++) {
        if (!std::isfinite(xs[c]) || !std::isfinite(ys[c]))
          keep = true;
        x_min = std::min(x_min, xs[c]);
        x_max = std::max(x_max, xs[c]);
        y_min = std::min(y_min, ys[c]);
        y_max = std::max(y_max, ys[c]);
      }
      if (!keep) {
        const double margin = std::max(x_max - x_min, y_max - y_min) + reach;
        keep = x_max + margin >= 0.0 && x_min - margin <= p.W && y_max + margin >= 0.0 &&
               y_min - margin <= p.H;
      }
      if (keep) {
        lo[i] = std::min(lo[i], j * cell);
        hi[i] = std::max(hi[i], std::min(h, (j + 1) * cell));
      }
    }
  }
  return true;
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

  // The pictures prepared for the flat path, in parallel: first their tables, one picture per
  // thread, then their coverage bounds in bands of `band` cell rows, each band into bounds of
  // its own, merged afterwards. A band short of memory leaves its picture without bounds.
  std::vector<FlatPicture> flats(static_cast<size_t>(num_pics));
  // One pool for the preparation and the rows: its workers are the rows' workers below.
  TaskPool pool(std::min(stitch_threads(), h));
  pool.run(num_pics, [&](int i) { prepare(flats[i], pics[i], w, start, step, R); });
  {
    const int band = 16, cell_rows = (h - 1) / cell + 1;
    const int bands = (cell_rows - 1) / band + 1;
    struct Bounds {
      std::vector<int> lo, hi;
      bool ok = false;
    };
    std::vector<Bounds> bounds;
    std::vector<int> task_pic;
    try {
      for (int i = 0; i < num_pics; i++)
        if (!flats[i].lo.empty())
          task_pic.insert(task_pic.end(), static_cast<size_t>(bands), i);
      bounds.resize(task_pic.size());
    } catch (const std::bad_alloc &) {
      // Without room for the bands every picture is tried in every row.
      for (FlatPicture &f : flats) {
        std::vector<int>().swap(f.lo);
        std::vector<int>().swap(f.hi);
      }
      task_pic.clear();
      bounds.clear();
    }
    pool.run(static_cast<int>(task_pic.size()), [&](int t) {
      const FlatPicture &f = flats[task_pic[t]];
      const int j0 = (t % bands) * band, j1 = std::min(cell_rows, j0 + band);
      try {
        bounds[t].lo.assign(f.lo.size(), INT_MAX);
        bounds[t].hi.assign(f.hi.size(), INT_MIN);
      } catch (const std::bad_alloc &) {
        return;
      }
      bounds[t].ok = bound_rows(f, w, h, start, step, R, j0, j1, bounds[t].lo, bounds[t].hi);
    });
    for (size_t t = 0; t < task_pic.size(); t++) {
      FlatPicture &f = flats[task_pic[t]];
      if (f.lo.empty())
        continue;
      if (!bounds[t].ok) {
        std::vector<int>().swap(f.lo);
        std::vector<int>().swap(f.hi);
        continue;
      }
      for (size_t i = 0; i < f.lo.size(); i++) {
        f.lo[i] = std::min(f.lo[i], bounds[t].lo[i]);
        f.hi[i] = std::max(f.hi[i], bounds[t].hi[i]);
      }
    }
  }

  // Row y of the panorama into its ring row: the first picture, in loading order, that shows
  // the direction gives the colour.
  auto compute_row = [&](int y) {
    Sample *out = ring_row(y);
    const double a_nick = atan((h / 2 - y) / R);
    const double sin_mn = sin(a_nick), cos_mn = cos(a_nick), tan_mn = tan(a_nick);
    RowTerms terms[max_pics];
    int tried[max_pics]; // the candidates of one column of cells, in loading order
    for (int i = 0; i < num_pics; i++)
      if (flats[i].flat)
        terms[i] = row_terms(flats[i], sin_mn, cos_mn, tan_mn);
    for (int x0 = 0; x0 < w; x0 += cell) {
      const int x_end = std::min(w, x0 + cell), col = x0 / cell;
      int n = 0;
      for (int i = 0; i < num_pics; i++) {
        const FlatPicture &p = flats[i];
        if (!p.pic->loaded() || (!p.lo.empty() && !(p.lo[col] <= y && y < p.hi[col])))
          continue;
        tried[n++] = i;
      }
      for (int x = x0; x < x_end; x++) {
        Sample s = {0, 0, 0, false};
        int r, g, b;
        for (int k = 0; k < n; k++) {
          const FlatPicture &p = flats[tried[k]];
          bool hit;
          if (p.flat) {
            if (!p.visible[x])
              continue;
            double px, py;
            if (p.cylindrical)
              flat_position(p, terms[tried[k]], p.delta[x], 0.0, 0.0, &px, &py);
            else
              flat_position(p, terms[tried[k]], p.delta[x], p.sin_d[x], p.cos_d[x], &px, &py);
            hit = flat_sample(p, m, px, py, &r, &g, &b);
          } else {
            hit = p.pic->get_pixel(m, start + x * step, a_nick, &r, &g, &b) == 0;
          }
          if (hit) {
            s.r = static_cast<uint16_t>(clamp_component(r));
            s.g = static_cast<uint16_t>(clamp_component(g));
            s.b = static_cast<uint16_t>(clamp_component(b));
            s.set = true;
            break;
          }
        }
        out[x] = s;
      }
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

  // One work loop per worker; without workers the calling thread computes every row.
  pool.start(pool.workers(), [&](int) { work(); });

  // The progress line: rows handed to the sink, in percent, every quarter of a second.
  const auto began = std::chrono::steady_clock::now();
  auto last_shown = began;
  bool shown = false;
  auto show_progress = [&](int rows_done) {
    const auto now = std::chrono::steady_clock::now();
    if (!progress || now - began < std::chrono::milliseconds(250) ||
        (shown && now - last_shown < std::chrono::milliseconds(250)))
      return;
    fprintf(progress, "\rstitching: %d %%", static_cast<int>(100.0 * rows_done / h));
    fflush(progress);
    last_shown = now;
    shown = true;
  };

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
        merged_image->set_row(row);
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
    show_progress(block_end(b));
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  slot_free.notify_all();
  pool.wait();

  int failed = 0;
  if (merged_image && merged_image->done() != 0)
    failed = 1;
  if (shown) {
    fputs(stopped || failed ? "\n" : "\rstitching: 100 %\n", progress);
    fflush(progress);
  }
  return failed;
}

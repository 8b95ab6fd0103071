// The TIFF sink: one deflate-compressed strip per row, written through libtiff into a temporary
// file that replaces the target when the picture is complete.
//
// Compression. libtiff's deflate codec compresses a whole strip in one call of
// libdeflate_zlib_compress at libdeflate level 7 (its mapping of zlib's default level 6), and
// writes the result as the strip. The sink does the same itself, in parallel: rows are gathered
// into jobs of up to `batch_rows` rows; a job goes to the sink's compression threads as soon as
// it is full, and the calling thread writes the compressed strips with TIFFWriteRawStrip in row
// order whenever the oldest job is ready (all libtiff calls stay on the calling thread). At most
// `slots` jobs are under way; when all are, the calling thread writes the oldest, compressing it
// itself if no thread has taken it yet. With one thread there is no compression thread and every
// row is compressed and written at its next_line. The strips' bytes are a function of the rows
// alone, so the file is the same for every thread count.
//
// Sample scales: components arrive as c = v × 255 with v an 8-bit value (0 … 65025). 8-bit
// samples store c / 255 = v; 16-bit samples store c × 257 / 255 = v × 257, the usual widening
// of 8-bit data (255 → 65535). The fourth sample is full (255 or 65535) for every pixel set.

#include "TIFFOutputImage.h"

#include "FileReplacement.h"
#include "TaskPool.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// libtiff's deflate codec: zlib's default level 6, raised by one for libdeflate.
const int deflate_level = 7;

} // namespace

struct TIFFOutputImage::Strips {
  // A job: `rows` rows starting at strip `first`, their samples and their compressed strips.
  struct Slot {
    std::vector<unsigned char> raw;  // batch_rows × row_bytes
    std::vector<unsigned char> pack; // batch_rows × bound
    std::vector<size_t> sizes;       // compressed bytes per row; 0: the compression failed
    int first = 0, rows = 0;
    bool done = false; // compressed, not yet written
  };

  size_t row_bytes = 0, bound = 0;
  int batch_rows = 1;
  std::vector<Slot> slots;
  libdeflate_compressor *own = nullptr; // the calling thread's compressor
  std::unique_ptr<TaskPool> pool;       // the compression threads, each running run(), or null
  int helpers = 0;                      // compression threads running

  // Jobs are numbered from 0; job k lives in slot k mod slots.size(). Under `mutex`: jobs
  // [written, filled) are handed over, [written, taken) taken by a thread (done when compressed).
  std::mutex mutex;
  std::condition_variable work;     // a job was handed over, or stop
  std::condition_variable finished; // a job was compressed
  long filled = 0, taken = 0, written = 0;
  bool stop = false;

  ~Strips() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    work.notify_all();
    pool.reset();
    libdeflate_free_compressor(own);
  }

  Slot &slot(long k) { return slots[static_cast<size_t>(k % static_cast<long>(slots.size()))]; }

  void compress(libdeflate_compressor *c, Slot &s) const {
    for (int i = 0; i < s.rows; i++)
      s.sizes[i] = libdeflate_zlib_compress(c, s.raw.data() + i * row_bytes, row_bytes,
                                            s.pack.data() + i * bound, bound);
  }

  void run() {
    libdeflate_compressor *c = libdeflate_alloc_compressor(deflate_level);
    // Without a compressor of its own this thread leaves the work to the others.
    std::unique_lock<std::mutex> lock(mutex);
    while (c) {
      work.wait(lock, [&] { return stop || taken < filled; });
      if (stop)
        break;
      Slot &s = slot(taken++);
      lock.unlock();
      compress(c, s);
      lock.lock();
      s.done = true;
      finished.notify_all();
    }
    lock.unlock();
    libdeflate_free_compressor(c);
  }

  // Rows × `row_size` bytes each, compressed on up to `threads` − 1 threads; null when memory
  // holds not even one job and the calling thread's compressor.
  static Strips *create(size_t row_size, int threads) {
    std::unique_ptr<Strips> st(new (std::nothrow) Strips);
    if (!st)
      return nullptr;
    st->own = libdeflate_alloc_compressor(deflate_level);
    if (!st->own)
      return nullptr;
    st->row_bytes = row_size;
    st->bound = libdeflate_zlib_compress_bound(st->own, row_size);
    // Jobs of about 1 MiB of samples, at least one row, at most 16; two jobs per thread.
    const size_t per_job = (size_t(1) << 20) / (row_size > 0 ? row_size : 1);
    st->batch_rows =
        threads > 1 ? static_cast<int>(per_job < 1 ? 1 : (per_job > 16 ? 16 : per_job)) : 1;
    const int wanted = threads > 1 ? 2 * threads : 1;
    try {
      for (int i = 0; i < wanted; i++) {
        Slot s;
        s.raw.resize(st->batch_rows * row_size);
        s.pack.resize(st->batch_rows * st->bound);
        s.sizes.resize(static_cast<size_t>(st->batch_rows));
        st->slots.push_back(std::move(s));
      }
    } catch (const std::bad_alloc &) {
      if (st->slots.empty())
        return nullptr;
    } catch (const std::length_error &) {
      if (st->slots.empty())
        return nullptr;
    }
    if (st->slots.size() > 1 && threads > 1) {
      try {
        st->pool.reset(new TaskPool(threads));
        st->helpers = st->pool->workers();
        if (st->helpers > 0)
          st->pool->start(st->helpers, [p = st.get()](int) { p->run(); });
      } catch (const std::bad_alloc &) {
        // Without them the calling thread compresses every job.
        st->pool.reset();
        st->helpers = 0;
      }
    }
    return st.release();
  }
};

TIFFOutputImage::TIFFOutputImage(const char *f, int b)
    : FileOutputImage(f), bitspersample(b == 16 ? 16 : 8), tiff(nullptr), strips(0) {}

TIFFOutputImage::~TIFFOutputImage() { close_stream(); }

size_t TIFFOutputImage::row_size() const {
  return (W > 0 ? static_cast<size_t>(W) : 0) * 4 * static_cast<size_t>(bitspersample / 8);
}

void TIFFOutputImage::close_stream() {
  strips_.reset(); // ends the compression threads
  if (tiff) {
    TIFFClose(tiff);
    tiff = nullptr;
  }
}

int TIFFOutputImage::init_internal() {
  strips = 0;
  if (open_file(4 * static_cast<size_t>(bitspersample / 8)) != 0)
    return 1;
  strips_.reset(Strips::create(row_size(), configured_threads()));
  if (!strips_) {
    fprintf(stderr, "can't write %s: not enough memory for a row of %d pixels\n", file, W);
    free(row);
    row = nullptr;
    return 1;
  }
  if (create_file() != 0)
    return 1;
  // libtiff names the file in its messages: the user's path, not the temporary one. The handle
  // owns the descriptor from here on (TIFFClose closes it), unless the opening fails.
  tiff = TIFFFdOpen(output->fd(), file, "w");
  if (!tiff) {
    fail();
    return 1;
  }
  output->release_descriptor();
  // Unassociated alpha: the colour samples are not premultiplied by the coverage.
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  const uint32_t width = static_cast<uint32_t>(W > 0 ? W : 0);
  const uint32_t height = static_cast<uint32_t>(H > 0 ? H : 0);
  if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) ||
      !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) ||
      !TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) ||
      !TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
      !TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
      !TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1)) ||
      !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitspersample)) ||
      !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(4)) ||
      !TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra)) {
    fail();
    return 1;
  }
  return 0;
}

int TIFFOutputImage::set_pixel_internal(int x, int r, int g, int b) {
  if (!row || failed)
    return 1;
  r = clamp_component(r);
  g = clamp_component(g);
  b = clamp_component(b);
  const size_t i = 4 * static_cast<size_t>(x);
  if (bitspersample == 16) {
    uint16_t *p = reinterpret_cast<uint16_t *>(row) + i;
    p[0] = static_cast<uint16_t>(r * 257 / 255);
    p[1] = static_cast<uint16_t>(g * 257 / 255);
    p[2] = static_cast<uint16_t>(b * 257 / 255);
    p[3] = 65535;
  } else {
    unsigned char *p = row + i;
    p[0] = static_cast<unsigned char>(r / 255);
    p[1] = static_cast<unsigned char>(g / 255);
    p[2] = static_cast<unsigned char>(b / 255);
    p[3] = 255;
  }
  return 0;
}

int TIFFOutputImage::set_row_internal(const RowPixel *px) {
  if (!row || failed)
    return 1;
  // The pixels one by one, without the virtual call for each.
  for (int x = 0; x < W; x++)
    if (px[x].set)
      TIFFOutputImage::set_pixel_internal(x, px[x].r, px[x].g, px[x].b);
  return 0;
}

int TIFFOutputImage::write_row() {
  Strips &st = *strips_;
  // The job being filled is job `filled`; its slot is free once the job before it in that slot
  // is written.
  if (st.filled - st.written == static_cast<long>(st.slots.size()) &&
      write_strips(st.written + 1) != 0)
    return 1;
  Strips::Slot &s = st.slot(st.filled);
  if (s.rows == 0)
    s.first = strips;
  memcpy(s.raw.data() + s.rows * st.row_bytes, row, st.row_bytes);
  s.rows++;
  strips++;
  if (s.rows == st.batch_rows)
    hand_over();
  return write_strips(st.written);
}

void TIFFOutputImage::hand_over() {
  Strips &st = *strips_;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.filled++;
  }
  st.work.notify_one();
}

int TIFFOutputImage::write_strips(long until) {
  Strips &st = *strips_;
  std::unique_lock<std::mutex> lock(st.mutex);
  while (st.written < st.filled) {
    Strips::Slot &s = st.slot(st.written);
    if (!s.done) {
      if (st.written >= until && !(st.helpers == 0 && st.taken == st.written))
        break;
      if (st.taken == st.written) {
        // Nobody has taken the oldest job: the calling thread compresses it.
        st.taken++;
        lock.unlock();
        st.compress(st.own, s);
        lock.lock();
        s.done = true;
      } else {
        st.finished.wait(lock);
      }
      continue;
    }
    lock.unlock();
    for (int i = 0; i < s.rows; i++)
      if (s.sizes[i] == 0 ||
          TIFFWriteRawStrip(tiff, static_cast<uint32_t>(s.first + i), s.pack.data() + i * st.bound,
                            static_cast<tmsize_t>(s.sizes[i])) < 0)
        return 1;
    lock.lock();
    s.done = false;
    s.rows = 0;
    st.written++;
  }
  return 0;
}

int TIFFOutputImage::next_line_internal() {
  if (failed || !tiff)
    return 1;
  if (write_row() != 0) {
    fail();
    return 1;
  }
  memset(row, 0, row_size());
  return 0;
}

int TIFFOutputImage::done_internal() {
  if (failed || !tiff)
    return 1;
  // Rows the caller never completed come out empty (all samples 0), so the file has every strip.
  memset(row, 0, row_size());
  while (strips < H) {
    if (write_row() != 0) {
      fail();
      return 1;
    }
  }
  if (strips_->slot(strips_->filled).rows > 0)
    hand_over();
  if (write_strips(strips_->filled) != 0) {
    fail();
    return 1;
  }
  // Writes the directory; then the data must be on disk before the rename.
  if (!TIFFFlush(tiff)) {
    fail();
    return 1;
  }
  TIFFClose(tiff);
  tiff = nullptr;
  if (output->sync() != 0) {
    fail();
    return 1;
  }
  return commit_file();
}

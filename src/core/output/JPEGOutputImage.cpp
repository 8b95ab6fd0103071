// The JPEG sink: the JPEG encoder fed one row at a time, into a temporary file that replaces
// the target when the picture is complete.
//
// The compression thread. Rows go through a ring of `slots` row buffers: next_line swaps the
// filled row with the buffer of the ring's next slot (waiting until the thread has compressed
// the row that slot held) and returns; the thread compresses the slots in order. libjpeg is
// only ever called by one thread at a time: start by the calling thread in init, write_row by
// the compression thread while it runs, finish and abort by the calling thread after it has been
// joined. The encoder's error jump is set by each encoder call on its own thread.

#include "JPEGOutputImage.h"

#include "FileReplacement.h"
#include "TaskPool.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

struct JPEGOutputImage::Rows {
  std::vector<unsigned char *> slot; // row buffers, calloc'd, owned
  std::unique_ptr<TaskPool> pool;    // one worker, running run() while the output lasts
  // Under `mutex`: rows [compressed, handed) wait in the slots (row k in slot k mod size).
  std::mutex mutex;
  std::condition_variable more; // a row was handed over, or stop
  std::condition_variable less; // a row was compressed, or the compression failed
  long handed = 0, compressed = 0;
  bool stop = false, failed = false;

  ~Rows() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    more.notify_all();
    pool.reset();
    for (unsigned char *p : slot)
      free(p);
  }

  void run(JpegEncoder *compressor) {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      more.wait(lock, [&] { return stop || compressed < handed; });
      // Stopped: every row was compressed (finish_rows waits for that) or the output is given up.
      if (stop)
        return;
      const unsigned char *next =
          slot[static_cast<size_t>(compressed % static_cast<long>(slot.size()))];
      lock.unlock();
      const int bad = compressor->write_row(next);
      lock.lock();
      if (bad) {
        failed = true;
        less.notify_all();
        return;
      }
      compressed++;
      less.notify_all();
    }
  }

  // About 4 MiB of rows of `bytes` each, at least 2 and at most 64; null when memory holds not
  // two of them or the thread cannot be started.
  static Rows *create(size_t bytes, JpegEncoder *compressor) {
    std::unique_ptr<Rows> r(new (std::nothrow) Rows);
    if (!r)
      return nullptr;
    const size_t n = (size_t(4) << 20) / (bytes > 0 ? bytes : 1);
    const size_t count = n < 2 ? 2 : (n > 64 ? 64 : n);
    try {
      for (size_t i = 0; i < count; i++) {
        unsigned char *p = static_cast<unsigned char *>(calloc(bytes > 0 ? bytes : 1, 1));
        if (!p)
          break;
        r->slot.push_back(p);
      }
      if (r->slot.size() < 2)
        return nullptr;
      r->pool.reset(new TaskPool(2));
      if (r->pool->workers() == 0)
        return nullptr;
      r->pool->start(1, [p = r.get(), compressor](int) { p->run(compressor); });
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    return r.release();
  }
};

JPEGOutputImage::JPEGOutputImage(const char *f, int q) : FileOutputImage(f), quality(q) {}

JPEGOutputImage::~JPEGOutputImage() { close_stream(); }

void JPEGOutputImage::close_stream() {
  rows_.reset();
  encoder.abort();
}

int JPEGOutputImage::init_internal() {
  rows_handed = 0;
  if (open_file(3) != 0 || create_file() != 0)
    return 1;
  FILE *fp = output->stream();
  if (!fp) {
    fail();
    return 1;
  }
  JpegEncoder::Settings settings;
  settings.quality = quality;
  if (encoder.start(fp, W, H, settings) != 0) {
    fail();
    return 1;
  }
  // Without the memory or a thread for it, the calling thread compresses.
  if (configured_threads() > 1)
    rows_.reset(Rows::create(static_cast<size_t>(W) * 3, &encoder));
  return 0;
}

int JPEGOutputImage::set_pixel_internal(int x, int r, int g, int b) {
  if (!row || failed)
    return 1;
  unsigned char *p = row + 3 * static_cast<size_t>(x);
  p[0] = static_cast<unsigned char>(clamp_component(r) / 255);
  p[1] = static_cast<unsigned char>(clamp_component(g) / 255);
  p[2] = static_cast<unsigned char>(clamp_component(b) / 255);
  return 0;
}

int JPEGOutputImage::set_row_internal(const RowPixel *px) {
  if (!row || failed)
    return 1;
  // The pixels one by one, without the virtual call for each.
  for (int x = 0; x < W; x++)
    if (px[x].set)
      JPEGOutputImage::set_pixel_internal(x, px[x].r, px[x].g, px[x].b);
  return 0;
}

int JPEGOutputImage::hand_over() {
  if (!rows_) {
    if (encoder.write_row(row) != 0)
      return 1;
  } else {
    Rows &r = *rows_;
    std::unique_lock<std::mutex> lock(r.mutex);
    // The slot of this row is free once the row it held is compressed.
    r.less.wait(lock, [&] {
      return r.failed || r.handed - r.compressed < static_cast<long>(r.slot.size());
    });
    if (r.failed)
      return 1;
    std::swap(row, r.slot[static_cast<size_t>(r.handed % static_cast<long>(r.slot.size()))]);
    r.handed++;
    lock.unlock();
    r.more.notify_one();
  }
  rows_handed++;
  memset(row, 0, static_cast<size_t>(W) * 3);
  return 0;
}

int JPEGOutputImage::finish_rows() {
  if (!rows_)
    return 0;
  bool bad;
  {
    Rows &r = *rows_;
    std::unique_lock<std::mutex> lock(r.mutex);
    r.less.wait(lock, [&] { return r.failed || r.compressed == r.handed; });
    bad = r.failed;
  }
  rows_.reset();
  return bad ? 1 : 0;
}

int JPEGOutputImage::next_line_internal() {
  if (failed || !output)
    return 1;
  if (hand_over() != 0) {
    fail();
    return 1;
  }
  return 0;
}

int JPEGOutputImage::done_internal() {
  if (failed || !output)
    return 1;
  // Rows the caller never completed come out black, so the file has the size announced in init.
  memset(row, 0, static_cast<size_t>(W) * 3);
  while (rows_handed < H) {
    if (hand_over() != 0) {
      fail();
      return 1;
    }
  }
  if (finish_rows() != 0) {
    fail();
    return 1;
  }
  // Writes the rest of the data and flushes the file; a write error is libjpeg's.
  if (encoder.finish() != 0) {
    fail();
    return 1;
  }
  int bad = output->sync();
  if (output->close() != 0 && !bad) {
    perror("write");
    bad = 1;
  }
  if (bad) {
    fail();
    return 1;
  }
  return commit_file();
}

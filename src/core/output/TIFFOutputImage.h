// TIFFOutputImage: an image sink that writes an RGB TIFF file with a coverage sample, one strip
// per row.

#ifndef VARDEL_TIFFOUTPUTIMAGE_H
#define VARDEL_TIFFOUTPUTIMAGE_H

#include "FileOutputImage.h"

#include <memory>
#include <tiffio.h>

/// Four samples per pixel, deflate-compressed (compression 8), one row per strip: red, green,
/// blue and an unassociated alpha sample (ExtraSamples 2) that is full for every pixel the
/// caller set and 0 for the others, so it marks which pixels the picture covers. With 8 bits a
/// component c becomes c / 255 (truncating); with 16 bits c × 257 / 255, so that 65025 (white,
/// full coverage) is stored as 65535. The file is written to a temporary file beside the path
/// and renamed onto it by done(); a libtiff error (reported by libtiff, then "can't write
/// <path>") makes this and every later call fail and leaves the path as it was. init allocates
/// the row before it creates the temporary file: a row that memory cannot hold fails init with
/// "can't write <path>: not enough memory for a row of <W> pixels" and creates nothing.
///
/// The strips are compressed with libdeflate at the level libtiff's deflate codec gives it by
/// default (zlib level 6 → libdeflate 7), so the file holds the bytes libtiff would write, and
/// the compression runs on up to configured_threads() − 1 threads of the sink while the caller
/// goes on with the next rows; strips are written in row order on the calling thread, so the
/// bytes do not depend on the number of threads.
class TIFFOutputImage : public FileOutputImage {
public:
  /// Keeps a copy of the path `f`; 16 bits per sample when `b` is 16, else 8.
  TIFFOutputImage(const char *f, int b);
  /// Releases the row and the path. An output not finished with done() is given up: its
  /// temporary file is removed.
  ~TIFFOutputImage() override;

protected:
  int init_internal() override;
  int set_pixel_internal(int x, int r, int g, int b) override;
  int set_row_internal(const RowPixel *px) override;
  int next_line_internal() override;
  int done_internal() override;

  /// Ends the compression threads and closes the TIFF handle, if any.
  void close_stream() override;

private:
  /// Bytes of one row: W × 4 samples × bitspersample / 8.
  size_t row_size() const;
  /// Hands the row to the compression as the next strip and writes the strips compressed so
  /// far. 0 on success.
  int write_row();
  /// Hands the job being filled to the compression.
  void hand_over();
  /// Writes the compressed jobs in order, from the oldest: every job numbered below `until`,
  /// waiting for (or doing) its compression, then those ready. 0 on success.
  int write_strips(long until);

  int bitspersample; ///< 8 or 16
  // The row holds row_size() bytes, 16-bit samples in machine order.
  TIFF *tiff; ///< the open libtiff handle, or null; it owns the file's descriptor
  struct Strips;
  std::unique_ptr<Strips> strips_; ///< the compression of the strips, or null before init
  int strips;                      ///< strips handed to the compression so far
};

#endif

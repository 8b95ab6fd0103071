// JPEGOutputImage: an image sink that writes a baseline RGB JPEG file row by row.

#ifndef VARDEL_JPEGOUTPUTIMAGE_H
#define VARDEL_JPEGOUTPUTIMAGE_H

#include "FileOutputImage.h"
#include "JpegEncoder.h"

#include <memory>

/// Holds one row of W × 3 bytes; components are divided by 255 (truncating) into bytes, and a
/// pixel not set in a row is black. The file is written to a temporary file beside the path and
/// renamed onto it by done(), so a failed or abandoned output leaves the path as it was. A
/// libjpeg error (a full disk, an image size libjpeg refuses) is reported with libjpeg's message
/// and "can't write <path>" on standard error and makes this and every later call fail. init
/// allocates the row before it creates the temporary file: a row that memory cannot hold fails
/// init with "can't write <path>: not enough memory for a row of <W> pixels" and creates nothing.
///
/// With more than one thread (configured_threads()) libjpeg compresses on a thread of the sink:
/// next_line hands the row over and returns while the rows before it are being compressed, in
/// row order, so the bytes are those of the calling thread compressing each row at its
/// next_line. A libjpeg error there is reported by libjpeg at once and by "can't write <path>"
/// at the next call, which fails; so does every later one.
class JPEGOutputImage : public FileOutputImage {
public:
  /// Keeps a copy of the path `f` and the quality `q` (0 … 100). Nothing is opened yet.
  JPEGOutputImage(const char *f, int q);
  /// Releases the row and the path. An output that was not finished with done() is given up:
  /// its temporary file is removed.
  ~JPEGOutputImage() override;

protected:
  int init_internal() override;
  int set_pixel_internal(int x, int r, int g, int b) override;
  int set_row_internal(const RowPixel *px) override;
  int next_line_internal() override;
  int done_internal() override;

  /// Ends the compression thread and gives up libjpeg's stream.
  void close_stream() override;

private:
  /// Hands the current row to the compression; 0 when it is accepted.
  int hand_over();
  /// Ends the compression thread, if any, once it has compressed every row handed over (or
  /// failed); 0 when every row was compressed.
  int finish_rows();

  struct Rows;
  std::unique_ptr<Rows> rows_; ///< the compression thread and its rows, or null
  int rows_handed = 0;         ///< rows handed to the compression

  JpegEncoder encoder;
  int quality;
};

#endif

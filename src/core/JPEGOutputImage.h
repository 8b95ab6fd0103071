// JPEGOutputImage: an image sink that writes a baseline RGB JPEG file row by row.

#ifndef VARDEL_JPEGOUTPUTIMAGE_H
#define VARDEL_JPEGOUTPUTIMAGE_H

#include "FileReplacement.h"
#include "JpegEncoder.h"
#include "OutputImage.h"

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
class JPEGOutputImage : public OutputImage {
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

private:
  /// Reports the failure, gives up the stream and the temporary file, releases the row. Every
  /// later operation then fails.
  void fail();
  /// Hands the current row to the compression; 0 when it is accepted.
  int hand_over();
  /// Ends the compression thread, if any, once it has compressed every row handed over (or
  /// failed); 0 when every row was compressed.
  int finish_rows();

  struct Rows;
  std::unique_ptr<Rows> rows_; ///< the compression thread and its rows, or null
  int rows_handed = 0;         ///< rows handed to the compression

  unsigned char *row;      ///< the current row, W × 3 bytes, owned
  char *file;              ///< owned copy of the output path
  FileReplacement *output; ///< the file being written, owned, or null
  JpegEncoder encoder;
  int quality;
  bool failed; ///< a libjpeg or file error ended this output
};

#endif

// JPEGOutputImage: an image sink that writes a baseline RGB JPEG file row by row.

#ifndef VARDEL_JPEGOUTPUTIMAGE_H
#define VARDEL_JPEGOUTPUTIMAGE_H

#include "FileReplacement.h"
#include "JpegEncoder.h"
#include "OutputImage.h"

/// Holds one row of W × 3 bytes; components are divided by 255 (truncating) into bytes, and a
/// pixel not set in a row is black. The file is written to a temporary file beside the path and
/// renamed onto it by done(), so a failed or abandoned output leaves the path as it was. A
/// libjpeg error (a full disk, an image size libjpeg refuses) is reported with libjpeg's message
/// and "can't write <path>" on standard error and makes this and every later call fail. init
/// allocates the row before it creates the temporary file: a row that memory cannot hold fails
/// init with "can't write <path>: not enough memory for a row of <W> pixels" and creates nothing.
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
  int next_line_internal() override;
  int done_internal() override;

private:
  /// Reports the failure, gives up the stream and the temporary file, releases the row. Every
  /// later operation then fails.
  void fail();

  unsigned char *row;      ///< the current row, W × 3 bytes, owned
  char *file;              ///< owned copy of the output path
  FileReplacement *output; ///< the file being written, owned, or null
  JpegEncoder encoder;
  int quality;
  bool failed; ///< a libjpeg or file error ended this output
};

#endif

// JpegEncoder: the program's one way of compressing pixels into a JPEG stream through libjpeg,
// row by row, with errors that are reported and returned instead of ending the program.

#ifndef VARDEL_JPEGENCODER_H
#define VARDEL_JPEGENCODER_H

#include <csetjmp>
#include <cstddef>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>

/// One JPEG stream at a time: start(), one write_row() per row from the top, finish(). The
/// compression uses libjpeg's defaults for the colour space, then jpeg_set_quality(quality,
/// baseline) and the settings below, so equal settings and pixels give equal bytes. A libjpeg
/// error (a write error of the file, a size libjpeg refuses) is reported on standard error as
/// "<message_prefix><libjpeg's message>" and a line break, ends the stream and makes that call
/// and every later one until the next start() return 1. Calls return 0 on success.
class JpegEncoder {
public:
  struct Settings {
    int quality = 75;             ///< 0 … 100, libjpeg's quality scale (75 is libjpeg's default)
    bool optimize_coding = false; ///< two passes for optimal Huffman tables (smaller files)
    /// Written as one comment segment (COM) right after the stream's headers when not null;
    /// `comment_length` bytes, at most 65533.
    const char *comment = nullptr;
    size_t comment_length = 0;
    /// Put before libjpeg's message on standard error ("" gives libjpeg's own output).
    const char *message_prefix = "";
  };

  JpegEncoder();
  /// Gives up an unfinished stream (as abort()).
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder &) = delete;
  JpegEncoder &operator=(const JpegEncoder &) = delete;

  /// Starts a `width` × `height` picture written to `file`, which stays owned by the caller
  /// and open. An unfinished earlier stream is given up first.
  int start(FILE *file, int width, int height, const Settings &settings);
  /// Compresses the next row: width × 3 bytes (red, green, blue), not kept.
  int write_row(const unsigned char *row);
  /// Rows compressed so far.
  int rows_written() const { return active_ ? static_cast<int>(cinfo_.next_scanline) : 0; }
  /// Writes the end of the stream and flushes the file. Every row must have been written.
  int finish();
  /// Ends the stream without finishing it; what was written to the file stays there.
  void abort();

private:
  // libjpeg's standard error manager with a way back: error_exit reports the message and
  // jumps to the setjmp of the encoder call that called libjpeg.
  struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    const char *prefix;
  };
  static void error_exit(j_common_ptr cinfo);

  jpeg_compress_struct cinfo_;
  ErrorManager err_;
  bool active_; ///< the compression object exists
};

/// Compresses the `width` × `height` picture `pixels` (rows from the top, width × 3 bytes
/// each: red, green, blue) into `file` in one go. 0 on success, 1 after a reported libjpeg error.
int encode_jpeg(FILE *file, const unsigned char *pixels, int width, int height,
                const JpegEncoder::Settings &settings);

#endif

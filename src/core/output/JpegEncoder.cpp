// The JPEG compressor. libjpeg reports a fatal error through error_exit, which must not
// return: ours prints the message and longjmps back into the encoder call that called libjpeg.
// Each such call sets its jump point right before its first libjpeg call and keeps only C calls
// (no objects with destructors) between that point and its return, so the jump skips nothing
// but libjpeg's own frames. The compression object lives in the encoder, so nothing the jump
// could leave half-changed is a local variable.

#include "JpegEncoder.h"

JpegEncoder::JpegEncoder() : cinfo_(), err_(), active_(false) {}

JpegEncoder::~JpegEncoder() { abort(); }

void JpegEncoder::error_exit(j_common_ptr cinfo) {
  ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  fprintf(stderr, "%s%s\n", err->prefix, message);
  longjmp(err->jump, 1);
}

void JpegEncoder::abort() {
  if (active_) {
    jpeg_destroy_compress(&cinfo_);
    active_ = false;
  }
}

int JpegEncoder::start(FILE *file, int width, int height, const Settings &settings) {
  abort();
  cinfo_.err = jpeg_std_error(&err_.pub);
  err_.pub.error_exit = error_exit;
  err_.prefix = settings.message_prefix ? settings.message_prefix : "";
  if (setjmp(err_.jump)) {
    abort();
    return 1;
  }
  jpeg_create_compress(&cinfo_);
  active_ = true;
  jpeg_stdio_dest(&cinfo_, file);
  cinfo_.image_width = static_cast<JDIMENSION>(width > 0 ? width : 0);
  cinfo_.image_height = static_cast<JDIMENSION>(height > 0 ? height : 0);
  cinfo_.input_components = 3;
  cinfo_.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo_);
  jpeg_set_quality(&cinfo_, settings.quality, TRUE);
  if (settings.optimize_coding)
    cinfo_.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo_, TRUE);
  if (settings.comment)
    jpeg_write_marker(&cinfo_, JPEG_COM, reinterpret_cast<const JOCTET *>(settings.comment),
                      static_cast<unsigned>(settings.comment_length));
  return 0;
}

int JpegEncoder::write_row(const unsigned char *row) {
  if (!active_)
    return 1;
  // libjpeg only reads the row; its interface is not const-correct.
  JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
  if (setjmp(err_.jump)) {
    abort();
    return 1;
  }
  jpeg_write_scanlines(&cinfo_, rows, 1);
  return 0;
}

int JpegEncoder::finish() {
  if (!active_)
    return 1;
  if (setjmp(err_.jump)) {
    abort();
    return 1;
  }
  // Writes the rest of the data and flushes the file; a write error ends in error_exit.
  jpeg_finish_compress(&cinfo_);
  abort();
  return 0;
}

int encode_jpeg(FILE *file, const unsigned char *pixels, int width, int height,
                const JpegEncoder::Settings &settings) {
  JpegEncoder encoder;
  if (encoder.start(file, width, height, settings) != 0)
    return 1;
  const size_t row = static_cast<size_t>(width > 0 ? width : 0) * 3;
  for (int y = 0; y < height; y++)
    if (encoder.write_row(pixels + row * static_cast<size_t>(y)) != 0)
      return 1;
  return encoder.finish();
}

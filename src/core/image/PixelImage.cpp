// The JPEG decoder of PixelImage: libjpeg with an error manager that returns to the decoder
// instead of ending the program.
//
// The decoder keeps the toolkit reader's settings and its error path, so that a file gives the
// same pixels and the same messages whichever of the two reads it: RGB output of every picture,
// no colour quantisation, libjpeg's messages suppressed; after an error the reader finishes the
// decompression (at most 10 times, each failing attempt reporting once more) and destroys it.

#include "PixelImage.h"

#include "InputFile.h"

#include <cinttypes>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include <jpeglib.h>

void PixelImage::clear() {
  width = height = channels = 0;
  std::vector<unsigned char>().swap(data);
}

bool decoded_size_fits(unsigned long width, unsigned long height, unsigned channels, size_t limit) {
  if (width == 0 || height == 0 || channels == 0)
    return true;
  // w · h · c ≤ L  ⇔  w ≤ ⌊⌊L / c⌋ / h⌋ for positive integers.
  return width <= limit / channels / height;
}

namespace {

// libjpeg's error manager with the place to return to on an error.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void error_exit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings and traces are not shown.
void output_message(j_common_ptr) {}

// Reports a file that does not decode, as the toolkit's warning does (its text, then a line
// break of the warning handler's own).
// A message line: to `messages` when given, else to standard error at once.
void say(std::string *messages, const char *text) {
  if (messages) {
    messages->append(text);
  } else {
    fputs(text, stderr);
    fflush(stderr);
  }
}

void report(const char *file, std::string *messages) {
  const std::string text =
      std::string("JPEG file \"") + file + "\" is too large or contains errors!\n\n";
  say(messages, text.c_str());
}

// The decoding proper. Everything changed after setjmp lives behind `out` or is volatile, so
// that it keeps its value when libjpeg returns here through longjmp; no object with a
// destructor is created between setjmp and a longjmp.
int decode(const char *file, FILE *fp, PixelImage *out, size_t max_bytes, std::string *messages,
           bool size_only) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.output_message = output_message;
  volatile int finish_attempts = 10, destroy_attempts = 10;
  volatile bool allocated = false;

  if (setjmp(err.jump)) {
    report(file, messages);
    if (finish_attempts-- > 0 && allocated)
      jpeg_finish_decompress(&cinfo);
    if (destroy_attempts-- > 0)
      jpeg_destroy_decompress(&cinfo);
    out->clear();
    return 1;
  }

  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, fp);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.quantize_colors = FALSE;
  cinfo.out_color_space = JCS_RGB;
  cinfo.out_color_components = 3;
  cinfo.output_components = 3;
  jpeg_calc_output_dimensions(&cinfo);

  // The size the header declares, refused before any buffer exists. libjpeg's own buffers stay
  // within a small multiple of it: only pictures of 1 or 3 components convert to RGB (the
  // others fail before libjpeg allocates its image buffers), each component at most the
  // picture's size, 2 bytes per coefficient in the whole-picture buffer of progressive files.
  if (!decoded_size_fits(cinfo.output_width, cinfo.output_height, cinfo.output_components,
                         max_bytes)) {
    char text[512];
    snprintf(text, sizeof(text),
             "\" is too large: %u x %u pixels need %" PRIu64 " bytes, more than %zu.\n",
             static_cast<unsigned>(cinfo.output_width), static_cast<unsigned>(cinfo.output_height),
             static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height *
                 static_cast<unsigned>(cinfo.output_components),
             max_bytes);
    say(messages, (std::string("JPEG file \"") + file + text).c_str());
    jpeg_destroy_decompress(&cinfo);
    out->clear();
    return 1;
  }

  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->channels = cinfo.output_components;
  if (size_only) {
    // Up to the start of decompression, where the colour conversion is set up (and fails for
    // what cannot become RGB, as it would before decoding), then no further.
    allocated = true;
    jpeg_start_decompress(&cinfo);
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  bool fits = true;
  try {
    out->data.assign(row_bytes * cinfo.output_height, 0);
  } catch (const std::bad_alloc &) {
    fits = false;
  }
  if (!fits)
    longjmp(err.jump, 1);
  allocated = true;

  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->data.data() + cinfo.output_scanline * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

} // namespace

int decode_jpeg_file(const char *file, PixelImage *out, size_t max_bytes, std::string *messages) {
  out->clear();
  // Only a regular file is decoded; other files are refused quietly like missing ones (the
  // metadata reading names them).
  FILE *fp = open_input_file(file, "rb", true, nullptr);
  if (!fp)
    return 1;
  int ret = decode(file, fp, out, max_bytes, messages, false);
  fclose(fp);
  return ret == 0 && !out->empty() ? 0 : 1;
}

int read_jpeg_size(const char *file, PixelImage *out, size_t max_bytes, std::string *messages) {
  out->clear();
  FILE *fp = open_input_file(file, "rb", true, nullptr);
  if (!fp)
    return 1;
  int ret = decode(file, fp, out, max_bytes, messages, true);
  fclose(fp);
  if (ret != 0 || out->empty()) {
    out->clear();
    return 1;
  }
  return 0;
}

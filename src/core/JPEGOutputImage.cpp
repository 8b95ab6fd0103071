// The JPEG sink: libjpeg's compressor fed one scanline per row, into a temporary file that
// replaces the target when the picture is complete.
//
// libjpeg reports a fatal error through error_exit, which must not return. Ours prints the
// message and longjmps back into the sink operation that called libjpeg; each such operation
// sets its jump point right before its first libjpeg call and keeps only C calls (no objects
// with destructors) between that point and its return, so the jump skips nothing but libjpeg's
// own frames. The compression object lives in the sink, so nothing the jump could leave
// half-changed is a local variable.

#include "JPEGOutputImage.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

JPEGOutputImage::JPEGOutputImage(const char *f, int q)
    : row(nullptr), file(strdup(f)), cinfo(), jerr(), fp(nullptr), quality(q),
      tmp_file(nullptr), compressing(false), failed(false) {}

JPEGOutputImage::~JPEGOutputImage() {
  close_output();
  remove_temporary(tmp_file);
  free(tmp_file);
  free(row);
  free(file);
}

void JPEGOutputImage::error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void JPEGOutputImage::close_output() {
  if (compressing) {
    jpeg_destroy_compress(&cinfo);
    compressing = false;
  }
  if (fp) {
    fclose(fp);
    fp = nullptr;
  }
}

void JPEGOutputImage::fail() {
  fprintf(stderr, "can't write %s\n", file ? file : "(no name)");
  close_output();
  remove_temporary(tmp_file);
  free(tmp_file);
  tmp_file = nullptr;
  free(row);
  row = nullptr;
  failed = true;
}

int JPEGOutputImage::init_internal() {
  free(row);
  row = nullptr;
  failed = false;
  // A new picture gives up an unfinished one.
  close_output();
  remove_temporary(tmp_file);
  free(tmp_file);
  tmp_file = nullptr;
  if (!file) {
    perror("strdup");
    return 1;
  }
  row = static_cast<unsigned char *>(calloc(W > 0 ? static_cast<size_t>(W) * 3 : 1, 1));
  if (!row) {
    perror("calloc");
    return 1;
  }
  int fd = open_output_file(file, &tmp_file);
  if (fd < 0) {
    free(row);
    row = nullptr;
    return 1;
  }
  fp = fdopen(fd, "wb");
  if (!fp) {
    perror("fdopen");
    close(fd);
    fail();
    return 1;
  }

  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = error_exit;
  if (setjmp(jerr.jump)) {
    fail();
    return 1;
  }
  jpeg_create_compress(&cinfo);
  compressing = true;
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = static_cast<JDIMENSION>(W > 0 ? W : 0);
  cinfo.image_height = static_cast<JDIMENSION>(H > 0 ? H : 0);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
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

int JPEGOutputImage::next_line_internal() {
  if (failed || !compressing)
    return 1;
  JSAMPROW rows[1] = {row};
  if (setjmp(jerr.jump)) {
    fail();
    return 1;
  }
  jpeg_write_scanlines(&cinfo, rows, 1);
  memset(row, 0, static_cast<size_t>(W) * 3);
  return 0;
}

int JPEGOutputImage::done_internal() {
  if (failed || !compressing)
    return 1;
  JSAMPROW rows[1] = {row};
  if (setjmp(jerr.jump)) {
    fail();
    return 1;
  }
  // Rows the caller never completed come out black, so the file has the size announced in init.
  memset(row, 0, static_cast<size_t>(W) * 3);
  while (cinfo.next_scanline < cinfo.image_height)
    jpeg_write_scanlines(&cinfo, rows, 1);
  // Writes the rest of the data and flushes the file; a write error ends in error_exit.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  compressing = false;

  int bad = sync_output_file(fileno(fp), tmp_file);
  if (fclose(fp) != 0 && !bad) {
    perror("write");
    bad = 1;
  }
  fp = nullptr;
  if (bad) {
    fail();
    return 1;
  }
  free(row);
  row = nullptr;
  bad = replace_target(tmp_file, file);
  free(tmp_file);
  tmp_file = nullptr;
  if (bad) {
    fprintf(stderr, "can't write %s\n", file);
    failed = true;
    return 1;
  }
  return 0;
}

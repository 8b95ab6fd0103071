// Picture files. GPS coordinates go into EXIF as degrees, minutes and seconds, the seconds as
// a rational with denominator 10⁶, from the coordinate rounded to whole microseconds of arc
// (3·10⁻⁸ m on the ground), so a reader that combines d + m/60 + s/3600 gets the coordinate
// back to better than a millimetre. The altitude is a rational in millimetres.

#include "PictureFile.h"

#include "ImageMetaData.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir_of(const std::string &path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? std::string(".") : path.substr(0, s == 0 ? 1 : s);
}

// A temporary file beside `path`, created exclusively; its name goes to `name`. -1 on failure.
int make_temp(const char *path, std::string *name) {
  std::string tmpl = dir_of(path) + "/.vardel-render.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) {
    perror("mkstemp");
    return -1;
  }
  *name = buf.data();
  return fd;
}

// Gives the finished temporary file the usual permission bits and renames it onto `path`.
int finish_temp(const std::string &tmp, const char *path) {
  mode_t mask = umask(0);
  umask(mask);
  if (chmod(tmp.c_str(), 0666 & ~mask) != 0 || rename(tmp.c_str(), path) != 0) {
    perror("rename");
    unlink(tmp.c_str());
    return 1;
  }
  return 0;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpeg_error_exit(j_common_ptr cinfo) {
  JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
  char msg[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, msg);
  fprintf(stderr, "JPEG: %s\n", msg);
  longjmp(err->jump, 1);
}

// Encodes the picture into the open file `f`. Only plain data lives in this frame, so the
// jump back from libjpeg's error handler skips no destructor.
int encode(FILE *f, const unsigned char *rgb, int width, int height, int quality) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

// "d/1 m/1 s/1000000" for |v| degrees.
std::string dms(double v) {
  long long us = llround(fabs(v) * 3600.0 * 1e6); // microseconds of arc
  long long d = us / 3600000000LL, m = us / 60000000LL % 60, s = us % 60000000LL;
  char buf[96];
  snprintf(buf, sizeof buf, "%lld/1 %lld/1 %lld/1000000", d, m, s);
  return buf;
}

int add_exif(const std::string &file, const ExifTags &t) {
  try {
    auto image = Exiv2::ImageFactory::open(file);
    image->readMetadata();
    Exiv2::ExifData &ed = image->exifData();
    char buf[64];
    ed["Exif.Image.Make"] = t.make;
    ed["Exif.Image.Model"] = t.model;
    snprintf(buf, sizeof buf, "%lld/100", llround(t.focal_length * 100.0));
    ed["Exif.Photo.FocalLength"] = std::string(buf);
    snprintf(buf, sizeof buf, "%d", t.focal_length_35mm);
    ed["Exif.Photo.FocalLengthIn35mmFilm"] = std::string(buf);
    ed["Exif.GPSInfo.GPSVersionID"] = std::string("2 3 0 0");
    ed["Exif.GPSInfo.GPSLatitudeRef"] = std::string(t.latitude < 0 ? "S" : "N");
    ed["Exif.GPSInfo.GPSLatitude"] = dms(t.latitude);
    ed["Exif.GPSInfo.GPSLongitudeRef"] = std::string(t.longitude < 0 ? "W" : "E");
    ed["Exif.GPSInfo.GPSLongitude"] = dms(t.longitude);
    ed["Exif.GPSInfo.GPSAltitudeRef"] = std::string(t.altitude < 0 ? "1" : "0");
    snprintf(buf, sizeof buf, "%lld/1000", llround(fabs(t.altitude) * 1000.0));
    ed["Exif.GPSInfo.GPSAltitude"] = std::string(buf);
    image->writeMetadata();
  } catch (Exiv2::AnyError &e) {
    fprintf(stderr, "Error writing metadata\n");
    return 1;
  }
  return 0;
}

} // namespace

int write_jpeg(const char *path, const std::vector<unsigned char> &rgb, int width, int height,
               int quality, const ExifTags *exif, const ImageMetaData *record) {
  std::string tmp;
  int fd = make_temp(path, &tmp);
  if (fd < 0)
    return 1;
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    perror("fdopen");
    close(fd);
    unlink(tmp.c_str());
    return 1;
  }
  int bad = encode(f, rgb.data(), width, height, quality);
  if (fflush(f) != 0 || ferror(f))
    bad = 1;
  if (fclose(f) != 0)
    bad = 1;
  if (!bad && exif)
    bad = add_exif(tmp, *exif);
  if (bad) {
    fprintf(stderr, "Could not write picture %s\n", path);
    unlink(tmp.c_str());
    return 1;
  }
  if (record) {
    // The record goes in as the program writes it: into a copy, renamed onto the output.
    int r = record->save_image(tmp.c_str(), path);
    unlink(tmp.c_str());
    return r;
  }
  return finish_temp(tmp, path);
}

int write_pgm(const char *path, const std::vector<unsigned char> &gray, int width, int height) {
  std::string tmp;
  int fd = make_temp(path, &tmp);
  if (fd < 0)
    return 1;
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    perror("fdopen");
    close(fd);
    unlink(tmp.c_str());
    return 1;
  }
  fprintf(f, "P5\n%d %d\n255\n", width, height);
  fwrite(gray.data(), 1, gray.size(), f);
  bool ok = fflush(f) == 0 && !ferror(f);
  if (fclose(f) != 0)
    ok = false;
  if (!ok) {
    fprintf(stderr, "Could not write mask %s\n", path);
    unlink(tmp.c_str());
    return 1;
  }
  return finish_temp(tmp, path);
}

// Picture files. GPS coordinates go into EXIF as degrees, minutes and seconds, the seconds as
// a rational with denominator 10⁶, from the coordinate rounded to whole microseconds of arc
// (3·10⁻⁸ m on the ground), so a reader that combines d + m/60 + s/3600 gets the coordinate
// back to better than a millimetre. The altitude is a rational in millimetres.

#include "PictureFile.h"

#include "FileReplacement.h"
#include "ImageMetaData.h"
#include "JpegEncoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exiv2/exiv2.hpp>

namespace {

// The renderer's temporary files are "<folder>/.vardel-render.XXXXXX".
FileReplacement::Options render_options() {
  FileReplacement::Options options;
  options.temporary_prefix = ".vardel-render.";
  return options;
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
  FileReplacement output(path, render_options());
  if (output.create() != 0)
    return 1;
  FILE *f = output.stream();
  if (!f)
    return 1;
  JpegEncoder::Settings settings;
  settings.quality = quality;
  settings.optimize_coding = true;
  settings.message_prefix = "JPEG: ";
  int bad = encode_jpeg(f, rgb.data(), width, height, settings);
  if (fflush(f) != 0 || ferror(f))
    bad = 1;
  if (output.close() != 0)
    bad = 1;
  if (!bad && exif)
    bad = add_exif(output.temporary_path(), *exif);
  if (bad) {
    fprintf(stderr, "Could not write picture %s\n", path);
    return 1;
  }
  if (record) {
    // The record goes in as the program writes it: into a copy, which replaces the output;
    // this temporary file goes when `output` does.
    return record->save_image(output.temporary_path(), path);
  }
  if (output.sync() != 0)
    return 1;
  return output.commit();
}

int write_pgm(const char *path, const std::vector<unsigned char> &gray, int width, int height) {
  FileReplacement output(path, render_options());
  if (output.create() != 0)
    return 1;
  FILE *f = output.stream();
  if (!f)
    return 1;
  fprintf(f, "P5\n%d %d\n255\n", width, height);
  fwrite(gray.data(), 1, gray.size(), f);
  bool ok = fflush(f) == 0 && !ferror(f);
  if (output.close() != 0)
    ok = false;
  if (!ok) {
    fprintf(stderr, "Could not write mask %s\n", path);
    return 1;
  }
  if (output.sync() != 0)
    return 1;
  return output.commit();
}

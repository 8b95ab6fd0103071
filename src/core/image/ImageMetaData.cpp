// ImageMetaData: the parameter record in the JPEG comment and the EXIF lookups, both through
// exiv2. The program never parses or builds JPEG segments itself.
//
// Units: degrees for angles and coordinates, metres for heights, millimetres for focal lengths.
// EXIF GPS coordinates are unsigned degrees, minutes and seconds with a reference tag ("N"/"S",
// "E"/"W"; altitude reference 0 above, 1 below sea level) that gives the sign. They count only
// when stored as rationals (three for a coordinate, one for the altitude) with nonzero
// denominators and in range (latitude ≤ 90°, longitude ≤ 180°); the make and model only when
// stored as text.

#include "ImageMetaData.h"

#include "Angles.h"
#include "Camera.h"
#include "FileReplacement.h"
#include "InputFile.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The record as written and as read. Blanks in the reading format match any white space.
static const char vardel_format_prnt[] =
    "vardel: longitude %f, latitude %f, height %f, direction %f, nick %f, tilt %f, "
    "focal_length_35mm %f, projection type %d, k0 %f, k1 %f, x0 %f";
static const char vardel_format_scan[] =
    "vardel: longitude %lf, latitude %lf, height %lf, direction %lf, nick %lf, tilt %lf, "
    "focal_length_35mm %lf, projection type %d, k0 %lf, k1 %lf, x0 %lf";

static const double absent = NAN;

typedef std::unique_ptr<Exiv2::Image> ImagePtr;

// Opens `path` as a local file and reads its metadata. A FileIo is given to the factory, so a
// name like "http://..." or "-" is a file name and never a download or standard input. Throws
// exiv2's errors; returns null when exiv2 does not know the file's type. exiv2's own warnings
// and errors are muted: every failure is reported once, by the caller, in the program's words.
static ImagePtr open_image(const char *path) {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  // exiv2 0.27 hands its objects out in std::auto_ptr, which C++17 marks deprecated; the
  // image is moved into a unique_ptr at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
  ImagePtr image(Exiv2::ImageFactory::open(io).release());
#pragma GCC diagnostic pop
  if (image)
    image->readMetadata();
  return image;
}

// Opens the picture held in `bytes` (a copy goes into exiv2's memory I/O) and reads its
// metadata; as open_image, but every write of exiv2's goes to memory, never to a file.
static ImagePtr open_bytes(const std::string &bytes) {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ImagePtr image(Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.data()),
                                           static_cast<long>(bytes.size()))
                     .release());
#pragma GCC diagnostic pop
  if (image)
    image->readMetadata();
  return image;
}

// The file exiv2 holds in memory for `image` (opened by open_bytes), as written by its last
// writeMetadata. False when it cannot be read back.
static bool image_bytes(Exiv2::Image &image, std::string *bytes) {
  Exiv2::BasicIo &io = image.io();
  if (io.open() != 0)
    return false;
  const long n = io.size();
  bytes->assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  const bool ok = n >= 0 && io.seek(0, Exiv2::BasicIo::beg) == 0 &&
                  (n == 0 || io.read(reinterpret_cast<Exiv2::byte *>(&(*bytes)[0]), n) == n);
  io.close();
  return ok;
}

ImageMetaData::ImageMetaData() : _manufacturer(nullptr), _model(nullptr) { clear(); }

ImageMetaData::~ImageMetaData() {
  free(_manufacturer);
  free(_model);
}

void ImageMetaData::clear() {
  free(_manufacturer);
  free(_model);
  _manufacturer = nullptr;
  _model = nullptr;
  _projection_type = Camera::PROJECTION_RECTILINEAR;
  _longitude = _latitude = _height = absent;
  _direction = _nick = _tilt = absent;
  _k0 = _k1 = _x0 = absent;
  _focal_length = _focal_length_35mm = absent;
}

void ImageMetaData::distortion_params(double *k0, double *k1, double *x0) const {
  *k0 = _k0;
  *k1 = _k1;
  *x0 = _x0;
}

void ImageMetaData::distortion_params(double k0, double k1, double x0) {
  _k0 = k0;
  _k1 = k1;
  _x0 = x0;
}

void ImageMetaData::camera(const Camera &c, double focal_length_35mm) {
  _longitude = c.lon;
  _latitude = c.lat;
  _height = c.height;
  _direction = angles::rad2deg(c.view.a_direction);
  _nick = angles::rad2deg(c.view.a_nick);
  _tilt = angles::rad2deg(c.view.a_tilt);
  _focal_length_35mm = focal_length_35mm;
  _projection_type = c.projection;
  distortion_params(c.view.k0, c.view.k1, c.view.x0);
}

int ImageMetaData::load_image(const char *name) {
  clear();
  // exiv2 opens the file by name: a FIFO would block it and a device feed it without end.
  if (check_input_file(name) != 0)
    return 1;
  load_image_jpgcom(name);
  load_image_exif(name);
  return 0;
}

int ImageMetaData::save_image(const char *in_img, const char *out_img,
                              bool orientation_tags) const {
  return save_image_jpgcom(in_img, out_img, orientation_tags);
}

// ---------------------------------------------------------------------------------------------
// The parameter record.

// The physical range of each record value. Only what cannot describe a real picture is
// refused; a refused value is absent, as if the record had not held it:
//   longitude        finite, |λ| ≤ 360° (the program keeps a data file's longitude as it is,
//                    so a record may hold one beyond ±180° that still names a real place)
//   latitude         finite, |φ| ≤ 90°
//   height           finite, −11000 … 100000 m (below the deepest sea floor, or above the
//                    edge of space, no picture is taken)
//   direction, nick, tilt   finite (any angle is a direction)
//   focal_length_35mm       0.1 … 100000 mm: 0.1 mm is a rectilinear angle of view of 179.4°
//                    (a cylindrical panorama of 5.28 mm already spans 380°), 100 m one of about
//                    0.02°, beyond any lens; zero, negative, subnormal and non-finite values go
//                    with them, and no value in range rounds out of it in the record's decimals
//   projection type  a Camera::Projection_t value; refused: the default, rectilinear
//   k0, k1           finite; either refused: no distortion (k0 alone is no model either)
//   x0               finite; refused: 0, as when the record leaves it out
static bool within(double v, double lo, double hi) { return v >= lo && v <= hi; } // false: NaN

// Reports that the value of `key` (as the record spells it) is out of its range.
static void report_invalid(const char *key, const char *name) {
  fprintf(stderr, "invalid value for %s in %s\n", key, name ? name : "the record");
}

// `v` when `ok`, else NaN after reporting `key`.
static double checked(double v, bool ok, const char *key, const char *name) {
  if (ok)
    return v;
  report_invalid(key, name);
  return absent;
}

int ImageMetaData::read_record(const char *text, const char *name) {
  double lon = absent, lat = absent, h = absent, dir = absent, nick = absent, tilt = absent;
  double f35 = absent, k0 = absent, k1 = absent, x0 = 0.0;
  int proj = 0;
  int n = sscanf(text, vardel_format_scan, &lon, &lat, &h, &dir, &nick, &tilt, &f35, &proj, &k0,
                 &k1, &x0);
  if (n < 8) // also EOF for an empty text
    return 1;
  // A value the record writes as "nan" is absent and stays so without a word; every other value
  // must lie in its range.
  _longitude = std::isnan(lon) ? lon : checked(lon, within(lon, -360.0, 360.0), "longitude", name);
  _latitude = std::isnan(lat) ? lat : checked(lat, within(lat, -90.0, 90.0), "latitude", name);
  _height = std::isnan(h) ? h : checked(h, within(h, -11000.0, 100000.0), "height", name);
  _direction = std::isnan(dir) ? dir : checked(dir, std::isfinite(dir), "direction", name);
  _nick = std::isnan(nick) ? nick : checked(nick, std::isfinite(nick), "nick", name);
  _tilt = std::isnan(tilt) ? tilt : checked(tilt, std::isfinite(tilt), "tilt", name);
  _focal_length_35mm =
      std::isnan(f35) ? f35 : checked(f35, within(f35, 0.1, 100000.0), "focal_length_35mm", name);
  if (proj == Camera::PROJECTION_RECTILINEAR || proj == Camera::PROJECTION_CYLINDRICAL) {
    _projection_type = proj;
  } else {
    report_invalid("projection type", name);
    _projection_type = Camera::PROJECTION_RECTILINEAR;
  }
  // k0 alone is no distortion model: only with k1 are the three stored (x0 0 when missing).
  if (n >= 10) {
    bool ok = true;
    if (!std::isfinite(k0)) {
      report_invalid("k0", name);
      ok = false;
    }
    if (!std::isfinite(k1)) {
      report_invalid("k1", name);
      ok = false;
    }
    if (!std::isfinite(x0)) {
      report_invalid("x0", name);
      x0 = 0.0;
    }
    if (ok) {
      _k0 = k0;
      _k1 = k1;
      _x0 = x0;
    }
  }
  return 0;
}

void ImageMetaData::write_record(char *buf, size_t size) const {
  snprintf(buf, size, vardel_format_prnt, _longitude, _latitude, _height, _direction, _nick, _tilt,
           _focal_length_35mm, _projection_type, _k0, _k1, _x0);
}

int ImageMetaData::load_image_jpgcom(const char *name) {
  std::string comment;
  try {
    ImagePtr image = open_image(name);
    if (!image) {
      fputs("Error reading metadata\n", stderr);
      return 1;
    }
    comment = image->comment();
  } catch (const Exiv2::AnyError &) {
    fputs("Error reading metadata\n", stderr);
    return 1;
  } catch (const std::exception &) { // e.g. out of memory on a damaged length field
    fputs("Error reading metadata\n", stderr);
    return 1;
  }
  // The comment may hold zero bytes; the record ends at the first of them.
  return read_record(comment.c_str(), name);
}

// ---------------------------------------------------------------------------------------------
// Saving: the picture's bytes are read into memory, exiv2 writes the new comment and tags there,
// and the finished file is written once into a new file beside the output, read back, and
// renamed onto it. FileReplacement does the file handling. Nothing is written by name, so the
// new file has no name until its rename (where the file system allows unnamed files).

// The whole file `path` into *bytes. 0 on success; 1 after reporting ("open" or "read").
static int read_file(const char *path, std::string *bytes) {
  FILE *in = fopen(path, "rb");
  if (!in) {
    perror("open");
    return 1;
  }
  bytes->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0)
    bytes->append(buf, n);
  const bool bad = ferror(in) != 0;
  fclose(in);
  if (bad) {
    perror("read");
    return 1;
  }
  return 0;
}

// Whether the file open as `fd` holds exactly `bytes`: its size, then its content read back
// from the start. A file the disk did not take whole (a write lost without an error, a file
// system that ran out of room after the write returned) fails here, before it can replace
// the picture. 0 when it holds them; 1 after reporting.
static int check_written(int fd, const std::string &bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    perror("stat");
    return 1;
  }
  bool same = static_cast<unsigned long long>(st.st_size) == bytes.size();
  char buf[65536];
  for (size_t at = 0; same && at < bytes.size();) {
    const size_t want = std::min(sizeof(buf), bytes.size() - at);
    const ssize_t n = pread(fd, buf, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      perror("read");
      return 1;
    }
    same = n > 0 && memcmp(buf, bytes.data() + at, static_cast<size_t>(n)) == 0;
    at += static_cast<size_t>(n);
  }
  if (!same) {
    fputs("write: the new file does not read back as written\n", stderr);
    return 1;
  }
  return 0;
}

// Drops the first comment segment of the picture in `bytes` and, when `text` is not null,
// writes `text` as a new comment, keeping all other metadata. False when exiv2 does not know
// the picture's type.
static bool rewrite_comment(std::string *bytes, const char *text) {
  ImagePtr image = open_bytes(*bytes);
  if (!image)
    return false;
  image->clearComment();
  if (text)
    image->setComment(text);
  image->writeMetadata();
  return image_bytes(*image, bytes);
}

// At most this many comment segments are dropped from a picture before its save is given up.
static const int max_comment_rounds = 64;

// Makes `text` the comment of the picture in `bytes`, keeping its other metadata. exiv2 reads
// the first comment segment that is not empty but drops only the first segment when it
// writes, so in a picture with several comments an old one would still be read instead of the
// record: those are dropped one write at a time until the record is what reads back.
static int write_comment(std::string *bytes, const char *text) {
  try {
    if (rewrite_comment(bytes, text)) {
      for (int round = 0; round < max_comment_rounds; round++) {
        ImagePtr image = open_bytes(*bytes);
        if (!image)
          break;
        const std::string comment = image->comment();
        image.reset();
        if (comment == text)
          return 0;
        // Nothing non-empty left that hides the record: write it; else drop one more.
        if (!rewrite_comment(bytes, comment.empty() ? text : nullptr))
          break;
      }
    }
  } catch (const Exiv2::AnyError &) {
  } catch (const std::exception &) {
  }
  fputs("Error writing metadata\n", stderr);
  return 1;
}

static double exif_coordinate(Exiv2::ExifData *exifData, const char *name, double limit);
static double exif_altitude(Exiv2::ExifData *exifData);
static const Exiv2::Exifdatum *exif_find(Exiv2::ExifData *exifData, const char *name);

// ---------------------------------------------------------------------------------------------
// The orientation tags other programs read, written beside the record.
//
//   Exif.GPSInfo.GPSImgDirection     bearing of the picture centre, degrees in [0, 360) from
//                                    true north toward east, an unsigned rational in 1/100 °,
//                                    with GPSImgDirectionRef "T" (true north)
//   Exif.GPSInfo.GPSLatitude/...     the viewpoint, only when the file has no position: three
//                                    rationals d/1, m/1, s·10000/10000 with the reference "N"/"S",
//                                    "E"/"W" (longitude folded into ±180°); the altitude in
//                                    1/100 m with reference 0 (above) or 1 (below sea level),
//                                    only when the file has none; GPSVersionID 2.3.0.0 and
//                                    GPSMapDatum "WGS-84" when missing
//   Xmp.GPano.PoseHeadingDegrees     the bearing as above
//   Xmp.GPano.PosePitchDegrees       nick, degrees above the horizon
//   Xmp.GPano.PoseRollDegrees        tilt: positive turns the horizon counterclockwise in the
//                                    picture, as the record's tilt does
// and for a cylindrical picture the panorama fields: ProjectionType "cylindrical",
// UsePanoramaViewer, FullPanoWidthPixels = round(2π · s) with s = w · focal_length_35mm / 35
// pixels per radian, CroppedAreaImageWidth/HeightPixels the picture's size,
// CroppedAreaLeftPixels = round((full width − w) / 2) so that the full panorama's centre is the
// picture's, FullPanoHeightPixels the picture's height and CroppedAreaTopPixels 0 (a cylinder
// has no finite full height). Every other entry stays as it was.

// Degrees, minutes and seconds of |v| as three rationals (seconds in 1/10000).
static Exiv2::URationalValue dms_value(double v) {
  v = std::fabs(v);
  double d = std::floor(v);
  double m = std::floor((v - d) * 60.0);
  double sec = std::round(((v - d) * 60.0 - m) * 60.0 * 10000.0);
  if (sec >= 600000.0) { // rounded up to a whole minute
    sec -= 600000.0;
    m += 1.0;
  }
  if (m >= 60.0) {
    m -= 60.0;
    d += 1.0;
  }
  Exiv2::URationalValue value;
  value.value_.push_back({static_cast<uint32_t>(d), 1});
  value.value_.push_back({static_cast<uint32_t>(m), 1});
  value.value_.push_back({static_cast<uint32_t>(sec), 10000});
  return value;
}

// An unsigned rational of |v| in 1/`den`.
static Exiv2::URationalValue rational_value(double v, uint32_t den) {
  Exiv2::URationalValue value;
  value.value_.push_back({static_cast<uint32_t>(std::round(std::fabs(v) * den)), den});
  return value;
}

static std::string degrees_text(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.2f", v);
  return buf;
}

// The keys of the EXIF entries of `exif`, in order.
static std::vector<std::string> exif_keys(const Exiv2::ExifData &exif) {
  std::vector<std::string> keys;
  for (const Exiv2::Exifdatum &d : exif)
    keys.push_back(d.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

int ImageMetaData::write_orientation_tags(std::string *bytes) const {
  if (!std::isfinite(_direction))
    return 0; // not calibrated: nothing to tell
  try {
    double heading = std::fmod(_direction, 360.0);
    if (heading < 0.0)
      heading += 360.0;
    if (std::round(heading * 100.0) >= 36000.0)
      heading = 0.0;

    // EXIF first. exiv2 encodes the EXIF block anew when an entry is added, and drops what it
    // cannot encode again (a damaged maker note): the picture's bytes are kept aside, and when
    // an entry went missing they are put back and only the XMP tags are written.
    const std::string before_bytes = *bytes;
    ImagePtr image = open_bytes(*bytes);
    if (!image)
      return 1;
    Exiv2::ExifData &exif = image->exifData();
    const std::vector<std::string> keys_before = exif_keys(exif);
    exif["Exif.GPSInfo.GPSImgDirectionRef"] = "T";
    exif["Exif.GPSInfo.GPSImgDirection"] = rational_value(heading, 100);
    const bool has_position =
        !std::isnan(exif_coordinate(&exif, "Exif.GPSInfo.GPSLatitude", 90.0)) &&
        !std::isnan(exif_coordinate(&exif, "Exif.GPSInfo.GPSLongitude", 180.0));
    if (!has_position && std::isfinite(_latitude) && std::isfinite(_longitude)) {
      const double lon = std::remainder(_longitude, 360.0);
      exif["Exif.GPSInfo.GPSLatitudeRef"] = _latitude < 0.0 ? "S" : "N";
      exif["Exif.GPSInfo.GPSLatitude"] = dms_value(_latitude);
      exif["Exif.GPSInfo.GPSLongitudeRef"] = lon < 0.0 ? "W" : "E";
      exif["Exif.GPSInfo.GPSLongitude"] = dms_value(lon);
      if (std::isfinite(_height) && std::isnan(exif_altitude(&exif))) {
        Exiv2::DataValue ref(Exiv2::unsignedByte);
        ref.read(_height < 0.0 ? "1" : "0");
        exif["Exif.GPSInfo.GPSAltitudeRef"] = ref;
        exif["Exif.GPSInfo.GPSAltitude"] = rational_value(_height, 100);
      }
      if (!exif_find(&exif, "Exif.GPSInfo.GPSVersionID")) {
        Exiv2::DataValue version(Exiv2::unsignedByte);
        version.read("2 3 0 0");
        exif["Exif.GPSInfo.GPSVersionID"] = version;
      }
      if (!exif_find(&exif, "Exif.GPSInfo.GPSMapDatum"))
        exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
    }
    image->writeMetadata();
    if (!image_bytes(*image, bytes))
      return 1;
    image = open_bytes(*bytes);
    if (!image)
      return 1;
    const std::vector<std::string> keys_after = exif_keys(image->exifData());
    if (!std::includes(keys_after.begin(), keys_after.end(), keys_before.begin(),
                       keys_before.end())) {
      *bytes = before_bytes;
      image = open_bytes(*bytes);
      if (!image)
        return 1;
    }

    Exiv2::XmpData &xmp = image->xmpData();
    xmp["Xmp.GPano.PoseHeadingDegrees"] = degrees_text(heading);
    if (std::isfinite(_nick))
      xmp["Xmp.GPano.PosePitchDegrees"] = degrees_text(_nick);
    if (std::isfinite(_tilt))
      xmp["Xmp.GPano.PoseRollDegrees"] = degrees_text(_tilt);
    const int w = image->pixelWidth(), h = image->pixelHeight();
    if (_projection_type == Camera::PROJECTION_CYLINDRICAL && w > 0 && h > 0 &&
        std::isfinite(_focal_length_35mm) && _focal_length_35mm > 0.0) {
      const double scale = w * _focal_length_35mm / 35.0;
      const double full = std::round(2.0 * M_PI * scale);
      if (full >= w && full < 1e9) {
        xmp["Xmp.GPano.ProjectionType"] = "cylindrical";
        xmp["Xmp.GPano.UsePanoramaViewer"] = "True";
        xmp["Xmp.GPano.CroppedAreaImageWidthPixels"] = std::to_string(w);
        xmp["Xmp.GPano.CroppedAreaImageHeightPixels"] = std::to_string(h);
        xmp["Xmp.GPano.FullPanoWidthPixels"] = std::to_string(static_cast<long>(full));
        xmp["Xmp.GPano.FullPanoHeightPixels"] = std::to_string(h);
        xmp["Xmp.GPano.CroppedAreaLeftPixels"] =
            std::to_string(static_cast<long>(std::round((full - w) / 2.0)));
        xmp["Xmp.GPano.CroppedAreaTopPixels"] = "0";
      }
    }
    image->writeMetadata();
    return image_bytes(*image, bytes) ? 0 : 1;
  } catch (const Exiv2::AnyError &) {
  } catch (const std::exception &) {
  }
  return 1;
}

int ImageMetaData::save_image_jpgcom(const char *in_img, const char *out_img,
                                     bool orientation_tags) const {
  std::string bytes;
  if (read_file(in_img, &bytes) != 0)
    return 1;
  char record[record_size];
  write_record(record, sizeof(record));
  if (write_comment(&bytes, record) != 0)
    return 1;
  if (orientation_tags && write_orientation_tags(&bytes) != 0) {
    fputs("Error writing metadata\n", stderr);
    return 1;
  }
  // The new file is "<directory of out_img>/.vardelXXXXXX" (unnamed until the rename where
  // the file system allows), with the permission bits out_img will have.
  FileReplacement output(out_img);
  if (output.create() != 0)
    return 1;
  if (output.write(bytes.data(), bytes.size()) != 0) {
    perror("write");
    return 1; // the new file goes with `output`; out_img is as it was
  }
  if (output.sync() != 0 || check_written(output.fd(), bytes) != 0)
    return 1;
  return output.commit();
}

// ---------------------------------------------------------------------------------------------
// EXIF.

// Component `n` of `datum` when it is a rational, signed or unsigned, with a nonzero
// denominator, divided in double precision (exiv2's toFloat would round decimal degrees to
// float, about 0.4 m on the ground); else NaN.
static double exif_rational(const Exiv2::Exifdatum &datum, long n) {
  if (n < 0 || n >= datum.count())
    return absent;
  const Exiv2::Value &value = datum.value();
  if (const Exiv2::URationalValue *u = dynamic_cast<const Exiv2::URationalValue *>(&value)) {
    const Exiv2::URational &r = u->value_.at(n);
    return r.second == 0 ? absent : static_cast<double>(r.first) / r.second;
  }
  if (const Exiv2::RationalValue *s = dynamic_cast<const Exiv2::RationalValue *>(&value)) {
    const Exiv2::Rational &r = s->value_.at(n);
    return r.second == 0 ? absent : static_cast<double>(r.first) / r.second;
  }
  return absent;
}

// Whether `datum` is stored as numbers. The text types are not: exiv2's toFloat(n) of a text
// is the code of its n-th character ("46.858" would read as 52).
static bool exif_is_number(const Exiv2::Exifdatum &datum) {
  switch (datum.typeId()) {
  case Exiv2::unsignedByte:
  case Exiv2::unsignedShort:
  case Exiv2::unsignedLong:
  case Exiv2::unsignedRational:
  case Exiv2::signedByte:
  case Exiv2::signedShort:
  case Exiv2::signedLong:
  case Exiv2::signedRational:
  case Exiv2::tiffFloat:
  case Exiv2::tiffDouble: return true;
  default: return false;
  }
}

// Component `n` of `datum` as a number, or NaN when it has no such component or it is no number
// (a text, or a rational with denominator 0).
static double exif_component(const Exiv2::Exifdatum &datum, long n) {
  if (n < 0 || n >= datum.count() || !exif_is_number(datum))
    return absent;
  const Exiv2::Value &value = datum.value();
  if (datum.typeId() == Exiv2::unsignedRational || datum.typeId() == Exiv2::signedRational)
    return exif_rational(datum, n);
  float f = value.toFloat(n);
  return value.ok() ? static_cast<double>(f) : absent;
}

// The entry of key `name`, or null when it is missing or has no components.
static const Exiv2::Exifdatum *exif_find(Exiv2::ExifData *exifData, const char *name) {
  Exiv2::ExifData::const_iterator it = exifData->findKey(Exiv2::ExifKey(name));
  if (it == exifData->end() || it->count() == 0)
    return nullptr;
  return &*it;
}

// Stores the first component of key `name` in *destVal when it is a number of at least 0.
static void exifSetValue(double *destVal, Exiv2::ExifData *exifData, const char *name) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, name);
  if (!datum)
    return;
  double v = exif_component(*datum, 0);
  if (v >= 0.0) // false for NaN
    *destVal = v;
}

// The GPS coordinate of key `name` in unsigned decimal degrees: three rationals (degrees,
// minutes, seconds), each with a nonzero denominator and not negative, whose sum
// d + m/60 + s/3600 is at most `limit` (90 for a latitude, 180 for a longitude). NaN when the
// entry is missing, of another type or count, or out of range.
static double exif_coordinate(Exiv2::ExifData *exifData, const char *name, double limit) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, name);
  if (!datum || datum->count() != 3)
    return absent;
  double deg = exif_rational(*datum, 0);
  double min = exif_rational(*datum, 1);
  double sec = exif_rational(*datum, 2);
  if (!(deg >= 0.0 && min >= 0.0 && sec >= 0.0)) // false also for NaN
    return absent;
  double v = deg + min / 60.0 + sec / 3600.0;
  return v <= limit ? v : absent;
}

// The GPS altitude in metres, not signed: one rational with a nonzero denominator, at least 0.
// NaN when the entry is missing, of another type or count, or negative.
static double exif_altitude(Exiv2::ExifData *exifData) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, "Exif.GPSInfo.GPSAltitude");
  if (!datum || datum->count() != 1)
    return absent;
  double v = exif_rational(*datum, 0);
  return v >= 0.0 ? v : absent;
}

// True when the text of key `name` begins with the letter `c` (either case).
static bool exif_ref_is(Exiv2::ExifData *exifData, const char *name, char c) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, name);
  if (!datum)
    return false;
  std::string s = datum->toString();
  size_t i = s.find_first_not_of(' ');
  return i != std::string::npos && (s[i] == c || s[i] == c + ('a' - 'A'));
}

// True when the altitude reference says below sea level (value 1).
static bool exif_below_sea_level(Exiv2::ExifData *exifData) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, "Exif.GPSInfo.GPSAltitudeRef");
  return datum && exif_component(*datum, 0) == 1.0;
}

// A heap copy of the text of key `name` when it is stored as text (Ascii), or null when it is
// missing, empty of components or of another type: the text form of numbers (a damaged camera
// file's make can be a list of hundreds of them) names no camera.
static char *exif_text(Exiv2::ExifData *exifData, const char *name) {
  const Exiv2::Exifdatum *datum = exif_find(exifData, name);
  if (!datum || datum->typeId() != Exiv2::asciiString)
    return nullptr;
  return strdup(datum->toString().c_str());
}

int ImageMetaData::load_image_exif(const char *name) {
  try {
    ImagePtr image = open_image(name);
    if (!image) {
      fputs("Error reading metadata\n", stderr);
      return 1;
    }
    Exiv2::ExifData &exifData = image->exifData();
    if (exifData.empty()) {
      fprintf(stderr, "%s: No Exif data found in the file", name);
      return 1;
    }
    if (!_manufacturer)
      _manufacturer = exif_text(&exifData, "Exif.Image.Make");
    if (!_model)
      _model = exif_text(&exifData, "Exif.Image.Model");
    if (std::isnan(_focal_length))
      exifSetValue(&_focal_length, &exifData, "Exif.Photo.FocalLength");
    if (std::isnan(_focal_length_35mm))
      exifSetValue(&_focal_length_35mm, &exifData, "Exif.Photo.FocalLengthIn35mmFilm");
    // The reference tags give the signs, applied only to values taken from EXIF just now.
    if (std::isnan(_longitude)) {
      _longitude = exif_coordinate(&exifData, "Exif.GPSInfo.GPSLongitude", 180.0);
      if (exif_ref_is(&exifData, "Exif.GPSInfo.GPSLongitudeRef", 'W'))
        _longitude = -_longitude;
    }
    if (std::isnan(_latitude)) {
      _latitude = exif_coordinate(&exifData, "Exif.GPSInfo.GPSLatitude", 90.0);
      if (exif_ref_is(&exifData, "Exif.GPSInfo.GPSLatitudeRef", 'S'))
        _latitude = -_latitude;
    }
    if (std::isnan(_height)) {
      _height = exif_altitude(&exifData);
      if (exif_below_sea_level(&exifData))
        _height = -_height;
    }
    return 0;
  } catch (const Exiv2::AnyError &) {
  } catch (const std::exception &) {
  }
  fputs("Error reading metadata\n", stderr);
  return 1;
}

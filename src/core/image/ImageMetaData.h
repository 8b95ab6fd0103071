// ImageMetaData: what is known about one picture file apart from its pixels: camera, viewpoint,
// view angles, projection and lens distortion, read from the parameter record in the JPEG comment
// and from EXIF, and the calibration written back into the comment.

#ifndef VARDEL_IMAGEMETADATA_H
#define VARDEL_IMAGEMETADATA_H

#include "Camera.h"

#include <cstddef>
#include <string>

/// The metadata of one picture. Absent numbers are quiet NaN (test with std::isnan), absent texts
/// null. Angles and coordinates are in degrees (latitude north positive, longitude east positive,
/// direction the bearing of the picture centre from north toward growing longitude), heights in
/// metres above sea level, focal lengths in millimetres.
///
/// The parameter record is one line at the very start of the comment:
/// "vardel: longitude %f, latitude %f, height %f, direction %f, nick %f, tilt %f,
/// focal_length_35mm %f, projection type %d, k0 %f, k1 %f, x0 %f" (without the line break).
class ImageMetaData {
public:
  /// Size in bytes, terminating zero included, of the buffer a record is formatted into.
  static const size_t record_size = 1024;

  /// An empty object: every field absent, projection type 0.
  ImageMetaData();
  ~ImageMetaData();
  ImageMetaData(const ImageMetaData &) = delete;
  ImageMetaData &operator=(const ImageMetaData &) = delete;

  /// Empties the object, then reads the record from the comment of the file `name` and fills
  /// what it left absent from EXIF. Failures are reported on standard error; the caller learns
  /// what was found by testing the fields. Returns 0, or 1 when `name` is not a regular file
  /// (a FIFO, a device, a directory: "<name> is not a regular file."), which is not read.
  int load_image(const char *name);
  /// Writes the record fields into a copy of `in_img` and moves the copy onto `out_img` by a
  /// rename; the two may name the same file. With `orientation_tags` and a direction it also
  /// writes the orientation tags other programs read (write_orientation_tags). The new file
  /// keeps the pixels and every other EXIF and XMP entry of `in_img` and the permission bits of the
  /// file it replaces (0666 less the umask for a new file). The new picture is made in memory and
  /// written once; it replaces `out_img` only after every write succeeded, it is on disk, and it
  /// reads back whole, so a full disk or a file size limit leaves `out_img` untouched. 0 on
  /// success; 1 on failure, reported on standard error ("write: No space left on device"), with
  /// `in_img` and `out_img` as they were and no temporary file left. The object is not changed.
  int save_image(const char *in_img, const char *out_img, bool orientation_tags = false) const;

  /// Takes the record from the start of the comment text `text`. With fewer than eight values
  /// (up to the projection type) it is no record: returns 1 and changes nothing. Else it stores
  /// the first eight values, and k0, k1 and x0 when k0 and k1 were read (x0 0 when it is
  /// missing), and returns 0. Text after the last value read is ignored. A value outside its
  /// physical range (listed in ImageMetaData.cpp: e.g. |latitude| ≤ 90, focal_length_35mm
  /// 0.1 … 100000, k0 finite) is reported on standard error as "invalid value for <key> in
  /// <name>" (<key> as the record spells it; "the record" when `name` is null) and stored as
  /// absent: NaN, projection type 0, no distortion for k0 or k1, x0 0. "nan" for one of the
  /// first seven values is absent without a word.
  int read_record(const char *text, const char *name = nullptr);
  /// Formats the record of the current fields into `buf` of `size` bytes (record_size for the
  /// comment), with six decimals per number, cut to size − 1 characters.
  void write_record(char *buf, size_t size) const;

  /// Camera make and model from EXIF, or null. Owned by the object.
  const char *manufacturer() const { return _manufacturer; }
  const char *model() const { return _model; }
  double longitude() const { return _longitude; }
  double latitude() const { return _latitude; }
  double height() const { return _height; }
  /// Bearing of the picture centre, degrees from north toward growing longitude.
  double direction() const { return _direction; }
  /// Pitch of the picture centre, degrees, up positive.
  double nick() const { return _nick; }
  double tilt() const { return _tilt; }
  /// Focal length as the camera recorded it (EXIF only; never stored in the record).
  double focal_length() const { return _focal_length; }
  /// Focal length for 35 mm film.
  double focal_length_35mm() const { return _focal_length_35mm; }
  /// A Camera::Projection_t value; 0 unless something set it.
  int projection_type() const { return _projection_type; }
  /// Copies the three lens distortion parameters out (NaN when absent).
  void distortion_params(double *k0, double *k1, double *x0) const;

  // Setters store the values unchecked.
  void longitude(double v) { _longitude = v; }
  void latitude(double v) { _latitude = v; }
  void height(double v) { _height = v; }
  void direction(double v) { _direction = v; }
  void nick(double v) { _nick = v; }
  void tilt(double v) { _tilt = v; }
  void focal_length_35mm(double v) { _focal_length_35mm = v; }
  void projection_type(int v) { _projection_type = v; }
  void distortion_params(double k0, double k1, double x0);
  /// Sets the record's camera fields from `c` whole: its viewpoint (degrees, metres), direction,
  /// nick and tilt (radians, stored in degrees), projection and distortion, with
  /// `focal_length_35mm` (millimetres, which the record stores instead of the scale).
  void camera(const Camera &c, double focal_length_35mm);

private:
  /// Frees the texts and makes every field absent, the projection type 0.
  void clear();
  /// Reads the record from the file's comment: 0 when one was taken, 1 when not (no record, or
  /// the file could not be read: "Error reading metadata" on standard error).
  int load_image_jpgcom(const char *name);
  /// The body of save_image.
  int save_image_jpgcom(const char *in_img, const char *out_img, bool orientation_tags) const;
  /// Writes the orientation tags of a calibrated picture (GPS image direction, the position
  /// when the file has none, the XMP pose, and the panorama fields of a cylindrical picture;
  /// listed in ImageMetaData.cpp) into the picture file held in `bytes`, keeping every other
  /// entry. Nothing without a direction. 0 on success, 1 when exiv2 could not read or write it
  /// (*bytes then undefined).
  int write_orientation_tags(std::string *bytes) const;
  /// Fills absent fields from the file's EXIF data. 0 when it had EXIF data, 1 when the file
  /// could not be read or holds none (reported on standard error).
  int load_image_exif(const char *name);

  char *_manufacturer; // strdup copy, or null
  char *_model;        // strdup copy, or null
  double _longitude;
  double _latitude;
  double _height;
  double _direction;
  double _nick;
  double _tilt;
  double _k0;
  double _k1;
  double _x0;
  double _focal_length;
  double _focal_length_35mm;
  int _projection_type;
};

#endif

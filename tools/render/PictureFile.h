// PictureFile: writing a rendered picture: JPEG through libjpeg with EXIF through exiv2 and,
// when asked, the program's parameter record in the comment; and the ground mask as PGM.

#ifndef VARDEL_RENDER_PICTUREFILE_H
#define VARDEL_RENDER_PICTUREFILE_H

#include <string>
#include <vector>

class ImageMetaData;

/// The EXIF entries a rendered picture carries, as a camera would write them.
struct ExifTags {
  std::string make = "vardel-render"; ///< Exif.Image.Make
  std::string model = "synthetic";    ///< Exif.Image.Model
  double focal_length = 0;   ///< Exif.Photo.FocalLength, millimetres (a rational, 1/100 mm)
  int focal_length_35mm = 0; ///< Exif.Photo.FocalLengthIn35mmFilm, whole millimetres
  double latitude = 0, longitude = 0; ///< degrees, north and east positive (with their Ref tags)
  double altitude = 0;                ///< metres above sea level (GPSAltitudeRef 1 below)
};

/// Writes the `width` × `height` RGB picture `rgb` (rows from the top) as the JPEG file `path`
/// at `quality` (1…100), with the EXIF entries `exif` (none when null) and, when `record` is
/// not null, its parameter record as the comment (through ImageMetaData::save_image). The
/// file is made beside `path`, put on disk and renamed onto it (FileReplacement), with the
/// permission bits of the file it replaces, else 0666 less the umask. 0 on success; 1 on
/// failure, reported on standard error, with `path` unchanged.
int write_jpeg(const char *path, const std::vector<unsigned char> &rgb, int width, int height,
               int quality, const ExifTags *exif, const ImageMetaData *record);

/// Writes `gray` (width × height bytes, rows from the top) as a binary PGM file (P5, maxval
/// 255) at `path`, through a temporary file and a rename as write_jpeg. 0 on success, 1 on
/// failure (reported on standard error).
int write_pgm(const char *path, const std::vector<unsigned char> &gray, int width, int height);

#endif

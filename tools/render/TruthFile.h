// TruthFile: the text file beside a rendered picture with its true camera and the true picture
// position of every peak it shows.

#ifndef VARDEL_RENDER_TRUTHFILE_H
#define VARDEL_RENDER_TRUTHFILE_H

#include <string>
#include <vector>

/// One peak of the data file that the picture shows and no ground hides.
struct TruthPeak {
  std::string name;
  double latitude = 0, longitude = 0; ///< degrees, as in the data file
  double height = 0;                  ///< metres, as in the data file
  double x = 0, y = 0; ///< picture position, pixels from the centre (x right, y down)
  double distance = 0; ///< geodesic distance from the camera on the WGS-84 ellipsoid, metres
  int skyline = 0;     ///< 1 when no ground beyond the peak rises above it: seen against the sky
};

/// The contents of a truth file. Angles in degrees (bearings from north toward growing
/// longitude), lengths in metres, picture positions in pixels from the picture centre.
struct Truth {
  std::string picture;                                 ///< file name of the picture, without folder
  int width = 0, height = 0;                           ///< picture size, pixels
  int projection = 0;                                  ///< 0 rectilinear, 1 cylindrical
  double latitude = 0, longitude = 0, view_height = 0; ///< the camera: degrees, metres
  double direction = 0, nick = 0, tilt = 0;            ///< degrees
  double focal_length_35mm = 0; ///< millimetres; the scale is width × this / 35
  double scale = 0;             ///< pixels (per radian of bearing for the cylindrical model)
  double k0 = 0, k1 = 0, x0 = 0;
  std::string terrain;          ///< how the ground was made
  std::string data;             ///< file name of the data file, without folder
  std::vector<TruthPeak> peaks; ///< ordered by x, then by name
};

/// Writes `t` to `path` through a temporary file beside it, put on disk and renamed onto it
/// (FileReplacement: the permission bits of the file it replaces, else 0666 less the umask).
/// 0 on success, 1 on failure (reported on standard error), with `path` unchanged.
int write_truth(const char *path, const Truth &t);
/// Reads a truth file written by write_truth. 0 on success, 1 when the file cannot be read or
/// a line is not understood (reported on standard error).
int read_truth(const char *path, Truth *t);

#endif

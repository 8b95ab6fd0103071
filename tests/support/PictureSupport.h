// Helpers for tests on picture files: decoding pixels with libjpeg, reading and writing comments
// and EXIF entries with exiv2, JPEG comment segments added byte by byte, copies of the camera
// fixtures, and a snapshot of a folder to prove that nothing in it changed.

#ifndef VARDEL_PICTURE_SUPPORT_H
#define VARDEL_PICTURE_SUPPORT_H

#include "Hill.h"
#include "Panorama.h"
#include "TestSupport.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vt {

/// Path of a camera picture among the test fixtures (tests/fixtures/camera-jpegs/<name>).
std::string camera_jpeg(const std::string &name);

/// A decoded picture: width, height, components per pixel and the rows top to bottom.
struct Pixels {
  int width = 0, height = 0, components = 0;
  std::vector<unsigned char> data;
  bool operator==(const Pixels &o) const {
    return width == o.width && height == o.height && components == o.components && data == o.data;
  }
};
/// Decodes the JPEG file `path` with libjpeg; fails the current test on error.
Pixels decode_jpeg(const std::string &path);

/// Writes a baseline RGB JPEG of `width` × `height` pixels (quality 90) whose pixel (x, y)
/// has the colour `colour(x, y)` = 0xRRGGBB; fails the current test on error.
void write_jpeg(const std::string &path, int width, int height,
                const std::function<unsigned(int, int)> &colour);

/// A TIFF file read back with libtiff: its tags and its samples, and every warning or error
/// libtiff reported while reading it.
struct TiffPicture {
  int width = 0, height = 0, bits = 0, samples = 0;
  int compression = 0, photometric = 0, planar = 0, rows_per_strip = 0;
  std::vector<int> extra_samples; ///< ExtraSamples values (empty when the tag is absent)
  std::vector<unsigned> data;     ///< width × height × samples, rows top to bottom
  std::string messages;           ///< libtiff's warnings and errors, one per line
  unsigned at(int x, int y, int s) const {
    return data[(static_cast<size_t>(y) * width + x) * samples + s];
  }
};
/// Reads the contiguous 8- or 16-bit TIFF file `path`; fails the current test when libtiff
/// cannot open or read it.
TiffPicture read_tiff(const std::string &path);

/// The comment exiv2 reads from the picture (the whole text, zero bytes included).
std::string comment_of(const std::string &path);
/// Replaces the picture's comment with `text` through exiv2.
void set_comment(const std::string &path, const std::string &text);
/// Every EXIF entry of the picture as key → value text, except exiv2's raw maker-note block,
/// whose internal offsets exiv2 lays out anew on every write (its decoded entries are kept).
std::map<std::string, std::string> exif_of(const std::string &path);
/// Sets EXIF entries through exiv2: each value text is read in the type exiv2 gives the key
/// ("33/1 51/1 2156/100" for an unsigned rational GPS coordinate, "S", "1"). An empty value
/// text stores an ASCII entry with no components at all.
void set_exif(const std::string &path,
              const std::vector<std::pair<std::string, std::string>> &entries);

/// Inserts a JPEG comment segment holding `text` (at most 65533 bytes) right after the start
/// of image marker of the JPEG bytes `jpeg`, ahead of every other segment.
std::string with_comment_segment(const std::string &jpeg, const std::string &text);
/// The number of comment segments in the JPEG bytes `jpeg`, counted up to the start of scan.
int comment_segments(const std::string &jpeg);

/// Permission bits of `path` (0 if it does not exist).
unsigned mode_of(const std::string &path);
/// Everything below the folder `dir`: relative path → type, permission bits and, for files,
/// the contents. Two equal snapshots mean that nothing was added, removed or changed.
std::map<std::string, std::string> snapshot(const std::string &dir);

/// What a function run in a child process left: its result (-1 if the child did not end
/// normally) and everything it wrote to standard error.
struct ChildResult {
  int status = -1;
  std::string err;
};
/// Runs `fn` in a child process and returns its result. With `unprivileged` the child first
/// becomes the user and group "nobody" (65534) when the tests run as root, so that permission
/// bits apply to it; with `file_size_limit` > 0 it may write files of at most that many bytes
/// (writes beyond fail with EFBIG).
ChildResult in_child(const std::function<int()> &fn, bool unprivileged = false,
                     long file_size_limit = 0);

/// Collects what is written to standard error (file descriptor 2) while the object lives.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;
  /// Everything written so far; ends the capture.
  std::string text();

private:
  int saved_fd_ = -1;
  std::string path_;
};

/// The parameter record as the program writes it (degrees, metres, millimetres); `values` 8
/// cuts it before k0, leaving the distortion out.
std::string record(double lon, double lat, double height, double dir, double nick, double tilt,
                   double f35, int proj, double k0 = 0, double k1 = 0, double x0 = 0,
                   int values = 11);

/// A picture of w × h pixels written as `dir`/`name` with the colour function `colour` (grey by
/// default), the comment `comment` (none if empty) and the EXIF entries `exif`; its path.
std::string picture(
    const TempDir &dir, const std::string &name, int w, int h, const std::string &comment = "",
    const std::vector<std::pair<std::string, std::string>> &exif = {},
    const std::function<unsigned(int, int)> &colour = [](int, int) { return 0x808080u; });

/// Pseudo-random colours 0xRRGGBB, a fixed function of the position: every pixel differs from
/// its neighbours, so a lookup or a grid that is one pixel off cannot match.
unsigned noise(int x, int y);

/// Hills owned by a test and shared with a panorama (give); taken back out of the panorama and
/// destroyed at the end of the test.
struct SharedHills {
  Hills list;
  Panorama *pan = nullptr;
  /// A hill at `lat`, `lon` (degrees) and `h` metres, kept in the list.
  Hill *make(const char *name, double lat, double lon, double h);
  /// Adds the list's hills to `p`'s data.
  void give(Panorama *p);
  ~SharedHills();
};

} // namespace vt

#endif

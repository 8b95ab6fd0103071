// Stitch: resamples calibrated pictures taken from one point onto a cylindrical panorama and
// writes it row by row into an output sink.

#ifndef VARDEL_STITCH_H
#define VARDEL_STITCH_H

#include "OutputImage.h"
#include "Picture.h"
#include "ProfileStore.h"
#include "ScanImage.h"

#include <cstdio>

/// The panorama of w × h pixels over the bearings start … start + range (radians from north
/// toward growing longitude) has its columns equally spaced in bearing and its rows equally
/// spaced in the tangent of the elevation:
///   step = range / w (radians per column), R = w / range (pixels per radian),
///   column x looks at the bearing start + x · step,
///   row y at the elevation atan((h/2 − y) / R), h/2 the integer half (row h/2 on the horizon).
/// Each pixel takes its colour from the first picture, in loading order, that shows its
/// direction; a pixel no picture shows is left unset (black, or no coverage in TIFF).
class Stitch {
public:
  /// At most this many pictures take part; further ones are ignored.
  static const int max_pics = 256;

  /// The pictures take their distortion from `profiles` when their record has none (not owned;
  /// null: no profiles).
  explicit Stitch(ProfileStore *profiles = nullptr);
  /// Destroys the pictures; the sink stays the caller's.
  ~Stitch();
  Stitch(const Stitch &) = delete;
  Stitch &operator=(const Stitch &) = delete;

  /// Loads the picture `file` with its view parameters (a picture without a record takes the
  /// defaults: direction 0, no nick or tilt, 35 mm) as a picture of its own. A picture
  /// that does not decode is reported on standard error ("Could not load image <file>") and
  /// covers no direction; with max_pics pictures loaded nothing happens. Returns 0.
  int load_image(const char *file);
  /// load_image of the `n` pictures `files` in this order, decoded in parallel (as many at once
  /// as the stitch has threads); the messages of each come in the order of the files, as from
  /// one load_image after the other. Returns 0.
  int load_images(const char *const *files, int n);
  /// Number of pictures loaded.
  int get_num_pics() const { return num_pics; }
  /// Makes `img` the sink (the caller keeps it) and returns the previous one.
  OutputImage *set_output(OutputImage *img);
  /// With `fp` (not owned; null: none, the default), resample shows its progress there as
  /// "\rstitching: <percent> %", at most 4 times a second and only once it has run for a
  /// quarter of a second, ending with a newline; a short stitch shows nothing.
  void set_progress(FILE *fp) { progress = fp; }
  /// Computes the panorama of `w` × `h` pixels over the bearings `view_start` … `view_end`
  /// (degrees) with the sampling `m` and writes it into the sink: init, then set_pixel for the
  /// covered pixels and next_line for each row, then done. A sink whose init fails is dropped
  /// and nothing is computed; one that fails while writing is finished at once. Without a
  /// sink the panorama is computed and goes nowhere. The rows being computed are allocated
  /// before the sink's init, so a panorama too large for memory (96 rows, or all h when fewer,
  /// of w samples of 8 bytes, beyond the physical memory or refused by the allocator) is
  /// reported ("stitch: Not enough memory for a panorama of <w> x <h> pixels.") without
  /// touching the sink. 0 on success; 1 when the sink could not be initialised or finished, when
  /// memory is short, or when w or h is not positive or the range is empty or not finite (the
  /// sink is then not touched).
  int resample(ScanImage::mode_t m, int w, int h, double view_start, double view_end);

private:
  Picture *pics[max_pics];   ///< the loaded pictures, owned, from index 0
  int num_pics;              ///< number of loaded pictures
  OutputImage *merged_image; ///< the sink, not owned, or null
  ProfileStore *profiles;    ///< not owned, or null
  FILE *progress = nullptr;  ///< where resample shows its progress, not owned, or null
};

#endif

// The batch modes: position export, hill export and the stitch into a JPEG or TIFF file.

#include "BatchModes.h"

#include "Angles.h"
#include "ImageMetaData.h"
#include "JPEGOutputImage.h"
#include "Picture.h"
#include "Stitch.h"
#include "TIFFOutputImage.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

// Runs the modes that work without a window and returns exit statuses, 0 for success and 1 for
// failures detected here, with the reasons on standard error. Position export reads only the
// picture's metadata, while hill export builds a full picture with its data file and view
// settings. The stitch checks its arguments first, then lets the stitcher push rows into a JPEG or
// TIFF sink.
int export_position(const char *image) {
  ImageMetaData md;
  if (!image) {
    fputs("export: No image file given.\n", stderr);
    return 1;
  }
  if (md.load_image(image) != 0)
    return 1;
  double lat = md.latitude(), lon = md.longitude(), height = md.height();
  if (std::isnan(lat) || std::isnan(lon)) {
    fprintf(stderr, "export: No position stored in %s.\n", image);
    return 1;
  }
  if (std::isnan(height)) {
    fprintf(stderr, "export: No altitude stored in %s.\n", image);
    return 1;
  }
  // Metres to the nearest integer, halves to even (the default rounding mode).
  double metres = std::nearbyint(height);
  // The range test is written positively and then negated so that an infinite altitude also fails
  // it. It must precede the cast to int below, which is undefined for values outside the int
  // range.
  if (!std::isfinite(lat) || !std::isfinite(lon) || !(metres >= INT_MIN && metres <= INT_MAX)) {
    fprintf(stderr, "export: Position stored in %s is out of range.\n", image);
    return 1;
  }
  printf(",%s,,%f,%f,%d\n", image, lat, lon, static_cast<int>(metres));
  if (fflush(stdout) != 0) {
    perror("write");
    return 1;
  }
  return 0;
}

int export_hills(const char *image, const char *data_file, const char *file, double visibility,
                 ProfileStore *profiles) {
  Picture *pic = new Picture(profiles);
  pic->load_image(image);
  pic->load_data(data_file);
  pic->pan->set_height_dist_ratio(visibility);
  int ret = pic->export_hills(file, stdout);
  delete pic;
  // Buffered output can fail as late as this flush, so a failure here overrides the status in ret.
  if (fflush(stdout) != 0) {
    perror("write");
    return 1;
  }
  return ret;
}

int check_stitch_arguments(char *const *images, int num_images, int width, int height, double from,
                           double to, const char *output_file) {
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "stitch: Width and height must be positive (got %d x %d).\n", width, height);
    return 1;
  }
  // The range as the stitcher computes it, in radians.
  if (!std::isfinite(from) || !std::isfinite(to) ||
      !std::isfinite(angles::deg2rad(to) - angles::deg2rad(from))) {
    fprintf(stderr, "stitch: The range %g,%g is not finite.\n", from, to);
    return 1;
  }
  // Compared after conversion, because resample() refuses a range that is zero in radians.
  if (angles::deg2rad(to) - angles::deg2rad(from) == 0.0) {
    fprintf(stderr, "stitch: The range %g,%g is empty.\n", from, to);
    return 1;
  }

  // The panorama must not replace one of its own pictures (the same file under any name).
  struct stat out_st;
  // An output that does not exist yet fails stat and cannot clash. Device and inode together
  // identify a file, so links and differing paths are caught too.
  if (output_file && stat(output_file, &out_st) == 0) {
    for (int i = 0; i < num_images; i++) {
      struct stat in_st;
      if (stat(images[i], &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
          in_st.st_ino == out_st.st_ino) {
        fprintf(stderr, "stitch: The output %s is one of the pictures.\n", output_file);
        return 1;
      }
    }
  }
  return 0;
}

int stitch_to_file(char *const *images, int num_images, ScanImage::mode_t mode, int width,
                   int height, double from, double to, const char *output_file, int jpeg,
                   int tiff_16bit, ProfileStore *profiles) {
  // Must come before the sink is created, so that refused arguments never reach the output file.
  if (check_stitch_arguments(images, num_images, width, height, from, to, output_file) != 0)
    return 1;
  Stitch *st = new Stitch(profiles);
  // Loading order matters: where pictures overlap, the one loaded first gives the colour.
  for (int i = 0; i < num_images; i++)
    st->load_image(images[i]);
  OutputImage *out;
  if (jpeg)
    out = new JPEGOutputImage(output_file, 90);
  else
    out = new TIFFOutputImage(output_file, tiff_16bit ? 16 : 8);
  st->set_output(out);
  int status = st->resample(mode, width, height, from, to);
  // The stitcher does not own its sink and its destructor leaves it alone, so the sink is deleted
  // here, once resample() has finished with it.
  delete out;
  delete st;
  return status;
}

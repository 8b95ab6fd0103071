// The batch modes: position export, hill export, the orientation from the skyline, the
// labelled pictures and the stitch into a JPEG or TIFF file.

#include "BatchModes.h"

#include "Angles.h"
#include "ImageMetaData.h"
#include "InputFile.h"
#include "JPEGOutputImage.h"
#include "LineOfSight.h"
#include "Orientation.h"
#include "Picture.h"
#include "Stitch.h"
#include "TIFFOutputImage.h"
#include "TerrainView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int export_position(const char *image, const ElevationModel *terrain) {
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
  // The terrain gives the height of a camera held 2 m above the ground where the picture has
  // none, or one below the ground.
  const double ground = ground_eye_height(terrain, angles::deg2rad(lat), angles::deg2rad(lon));
  if (!std::isnan(ground) && !(height >= ground)) {
    fprintf(stderr, "export: Height of %s taken from the terrain.\n", image);
    height = ground;
  }
  if (std::isnan(height)) {
    fprintf(stderr, "export: No altitude stored in %s.\n", image);
    return 1;
  }
  // Metres to the nearest integer, halves to even (the default rounding mode).
  double metres = std::nearbyint(height);
  if (!std::isfinite(lat) || !std::isfinite(lon) || !(metres >= INT_MIN && metres <= INT_MAX)) {
    fprintf(stderr, "export: Position stored in %s is out of range.\n", image);
    return 1;
  }
  // The name field holds no comma, CR or LF (each becomes a space): the line has six fields
  // whatever the file is called, as the data-file reader needs.
  std::string name(image);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
  printf(",%s,,%f,%f,%d\n", name.c_str(), lat, lon, static_cast<int>(metres));
  if (fflush(stdout) != 0) {
    perror("write");
    return 1;
  }
  return 0;
}

int export_hills(const char *image, const char *data_file, const char *file, double visibility,
                 ProfileStore *profiles, ExportFormat format,
                 std::shared_ptr<const ElevationModel> terrain) {
  // An input that is not a regular file (a FIFO, a device, a directory) ends the export before
  // anything is read; a missing one is reported by its reader as before.
  for (const char *input : {image, data_file, file})
    if (input && check_input_file(input) != 0)
      return 1;
  Picture *pic = new Picture(profiles);
  // A picture without pixels has no size to place hills in: exporting them would put each at
  // (0, 0). Its load reports it. Only the size is needed, from the picture's markers.
  if (pic->load_image_size(image) != 0) {
    delete pic;
    return 1;
  }
  pic->load_data(data_file);
  pic->panorama()->set_height_dist_ratio(visibility);
  if (terrain) {
    if (pic->set_terrain(terrain))
      fprintf(stderr, "export: Height of %s taken from the terrain.\n", image);
  }
  int ret = pic->export_hills(file, stdout, format);
  delete pic;
  if (fflush(stdout) != 0) {
    perror("write");
    return 1;
  }
  return ret;
}

int label_pictures(char *const *images, int num_images, const char *data_file, double visibility,
                   ProfileStore *profiles, std::shared_ptr<const ElevationModel> terrain,
                   const char *pattern, const LabelOptions &options, LabelTextSource text) {
  if (num_images <= 0) {
    fputs("labels: No image file given.\n", stderr);
    return 1;
  }
  const std::string pat(pattern);
  if (num_images > 1 && pat.find("%n") == std::string::npos) {
    fprintf(stderr, "labels: -o %s names one file for %d pictures: put %%n in it.\n", pattern,
            num_images);
    return 1;
  }
  if (label_format(label_output_path(pat, images[0])) == LabelFormat::none) {
    fprintf(stderr, "labels: -o %s: the name must end in .jpg, .jpeg, .png or .svg.\n", pattern);
    return 1;
  }
  if (check_input_file(data_file) != 0)
    return 1;
  LabelText *library = nullptr;
  int status = 0;
  for (int i = 0; i < num_images; i++) {
    const char *image = images[i];
    const std::string output = label_output_path(pat, image);
    if (check_input_file(image) != 0) {
      status = 1;
      continue;
    }
    // The output must not replace a picture of the run (under any name).
    struct stat out_st;
    bool clash = false;
    if (stat(output.c_str(), &out_st) == 0)
      for (int k = 0; k < num_images; k++) {
        struct stat in_st;
        if (stat(images[k], &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
            in_st.st_ino == out_st.st_ino)
          clash = true;
      }
    if (clash) {
      fprintf(stderr, "labels: The output %s is one of the pictures; nothing written.\n",
              output.c_str());
      status = 1;
      continue;
    }
    // An SVG refers to the photo and needs only its size; the other formats draw into it.
    std::unique_ptr<Picture> pic(new Picture(profiles));
    const bool svg = label_format(output) == LabelFormat::svg;
    if ((svg ? pic->load_image_size(image) : pic->load_image(image)) != 0) {
      status = 1;
      continue;
    }
    if (!pic->has_vardel_info()) {
      fprintf(stderr, "labels: %s has no parameters; nothing written.\n", image);
      status = 1;
      continue;
    }
    pic->load_data(data_file);
    pic->panorama()->set_height_dist_ratio(visibility);
    if (terrain) {
      if (pic->set_terrain(terrain))
        fprintf(stderr, "labels: Height of %s taken from the terrain.\n", image);
    }
    if (!library) {
      library = text();
      if (!library)
        return 1;
    }
    if (write_labelled_picture(*pic, output.c_str(), library, options) != 0)
      status = 1;
  }
  delete library;
  return status;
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
  if (angles::deg2rad(to) - angles::deg2rad(from) == 0.0) {
    fprintf(stderr, "stitch: The range %g,%g is empty.\n", from, to);
    return 1;
  }

  // A picture that is not a regular file would block the stitch (a FIFO) or feed it without
  // end (a device); a missing picture is reported when it is loaded and covers nothing.
  for (int i = 0; i < num_images; i++)
    if (check_input_file(images[i]) != 0)
      return 1;

  // The panorama must not replace one of its own pictures (the same file under any name).
  struct stat out_st;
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
  if (check_stitch_arguments(images, num_images, width, height, from, to, output_file) != 0)
    return 1;
  // The stitcher reports a panorama too large for memory before the sink creates its file. An
  // allocation that fails anywhere else ends the stitch the same way: the sink, destroyed
  // unfinished, removes its temporary file and the target stays as it was.
  try {
    std::unique_ptr<Stitch> st(new Stitch(profiles));
    st->load_images(images, num_images);
    std::unique_ptr<OutputImage> out;
    if (jpeg)
      out.reset(new JPEGOutputImage(output_file, 90));
    else
      out.reset(new TIFFOutputImage(output_file, tiff_16bit ? 16 : 8));
    st->set_output(out.get());
    // A long stitch shows its progress to a person watching, never into a file or a pipe.
    if (isatty(fileno(stderr)))
      st->set_progress(stderr);
    return st->resample(mode, width, height, from, to);
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "stitch: Not enough memory for a panorama of %d x %d pixels.\n", width, height);
    return 1;
  }
}

int orient_pictures(char *const *images, int num_images,
                    std::shared_ptr<const ElevationModel> terrain, ProfileStore *profiles) {
  if (!terrain) {
    fputs("orient: -A needs an elevation model (-T <file>).\n", stderr);
    return 1;
  }
  if (num_images <= 0) {
    fputs("orient: No image file given.\n", stderr);
    return 1;
  }
  int status = 0;
  for (int i = 0; i < num_images; i++) {
    const char *image = images[i];
    if (check_input_file(image) != 0) {
      status = 1;
      continue;
    }
    std::unique_ptr<Picture> pic(new Picture(profiles));
    if (pic->load_image(image) != 0) {
      status = 1;
      continue;
    }
    // The focal length is known from the record or from EXIF; Picture::load_image takes
    // 35 mm otherwise, which is then only a start of the search.
    const double f35 = pic->metadata().focal_length_35mm();
    const bool focal_known = pic->has_vardel_info() || (std::isfinite(f35) && f35 > 0);
    pic->set_terrain(terrain);
    const OrientResult r = orient(pic.get(), focal_known);
    if (!r.ok) {
      fprintf(stderr, "orient: %s not oriented: %s.\n", image, r.reason.c_str());
      status = 1;
      continue;
    }
    apply_orientation(pic.get(), r);
    if (pic->save_image(image) != 0) {
      fprintf(stderr, "orient: %s not oriented: it could not be saved.\n", image);
      status = 1;
      continue;
    }
    char record[ImageMetaData::record_size];
    pic->metadata().write_record(record, sizeof(record));
    printf("%s\n", record);
    if (fflush(stdout) != 0) {
      perror("write");
      return 1;
    }
    fprintf(stderr, "orient: %s: direction %.2f, nick %.2f, tilt %.2f degrees, confidence %.2f.\n",
            image, r.direction, r.nick, r.tilt, r.confidence);
  }
  return status;
}

// vardel's main program: parses the command line, finds the mountain data file and runs one of
// the four modes (stitch, hill export, position export, interactive).

#include "vardel.h"

#include "ControlWindow.h"
#include "ImageMetaData.h"
#include "JPEGOutputImage.h"
#include "PreferencesProfileStore.h"
#include "PreviewOutputImage.h"
#include "Stitch.h"
#include "TIFFOutputImage.h"
#include "VardelWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/filename.H>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <unistd.h>
#include <vector>

#ifndef VARDEL_DATA_DIR
#define VARDEL_DATA_DIR "/usr/local/share/vardel"
#endif

// The mountain data file: -d, or found by lookup. The folder of the program and the current
// image are program-wide state of the interactive mode (ControlWindow.h).
static char *data_file = nullptr;

void usage() {
  fputs("usage: vardel [-v <viewpoint>] [-d <file>]\n"
        "          [-s] [-j <file>] [-t <dir] [-w <width>] [-h <height>]\n"
        "          [-e <file>] [-E] [-p]\n"
        "          [<image(s)>]\n"
        "   -v <viewpoint>  Set point from which the picture was taken.\n"
        "                   This must be a string that unambiguously \n"
        "                   matches the name of an entry in the data file.\n"
        "   -d <file>       Use <file> for GPS data.\n"
        "   -V <visibility> Set initial visibility.\n"
        "   -u <k0>,<k1>    Use distortion correction values k0,k1.\n"
        "   -s              Stitch mode.\n"
        "   -4              Create 16bit output (only with TIFF stitching).\n"
        "   -r <from>,<to>  Stitch range in degrees (e.g. 100.0,200.0).\n"
        "   -b              Use bicubic interpolation for stitching.\n"
        "   -w <width>      Width of result image.\n"
        "   -h <height>     Height of result image.\n"
        "   -j <file>       JPEG output file in Stitch mode.\n"
        "   -t <file>       TIFF output file in Stitch mode.\n"
        "   -p              Export position of image to stdout.\n"
        "   -e <file>       Export positions of hills from <file> on image.\n"
        "   -E              Export hills from default data file.\n"
        "      <image(s)>   JPEG file(s) to use.\n",
        stderr);
}

// Position export: prints the camera position of the picture `image` as one line of the
// mountain data file, ",<image>,,<latitude>,<longitude>,<height>", so that it can be appended
// to a data file. A picture without a complete, finite position prints nothing and names the
// file on standard error: a line of "nan" in a data file would spoil it. Returns the status.
static int export_position(const char *image) {
  ImageMetaData md;
  if (!image) {
    fputs("export: No image file given.\n", stderr);
    return 1;
  }
  if (md.load_image(image) != 0)
    return 1;
  double lat = md.latitude(), lon = md.longitude(), height = md.height();
  if (std::isnan(lat) || std::isnan(lon) || std::isnan(height)) {
    fprintf(stderr, "export: No position stored in %s.\n", image);
    return 1;
  }
  // Metres to the nearest integer, halves to even (the default rounding mode).
  double metres = std::nearbyint(height);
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

// Stitch mode: the pictures `images` (`num_images` of them, in command-line order) resampled
// onto a cylindrical panorama of width × height pixels over the bearings from … to (degrees)
// with `mode`. With `output_file` the panorama goes to a JPEG file (quality 90) when `jpeg` is
// set, else to a TIFF file (16 bits with `tiff_16bit`); without one it is shown in a preview
// window until the window is closed. Returns the exit status: 1 when the arguments describe no
// picture, when the output file is one of the pictures, when the output could not be made or
// finished, else 0.
static int stitch(char **images, int num_images, ScanImage::mode_t mode, int width, int height,
                  double from, double to, const char *output_file, int jpeg, int tiff_16bit) {
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "stitch: Width and height must be positive (got %d x %d).\n", width, height);
    return 1;
  }
  // The range as the stitcher computes it, in radians.
  const double deg2rad = 2.0 * asin(1.0) / 180.0;
  if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(to * deg2rad - from * deg2rad)) {
    fprintf(stderr, "stitch: The range %g,%g is not finite.\n", from, to);
    return 1;
  }
  if (to * deg2rad - from * deg2rad == 0.0) {
    fprintf(stderr, "stitch: The range %g,%g is empty.\n", from, to);
    return 1;
  }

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

  Stitch *st = new Stitch(PreferencesProfileStore::user());
  for (int i = 0; i < num_images; i++)
    st->load_image(images[i]);

  int status = 0;
  if (output_file) {
    OutputImage *out;
    if (jpeg)
      out = new JPEGOutputImage(output_file, 90);
    else
      out = new TIFFOutputImage(output_file, tiff_16bit ? 16 : 8);
    st->set_output(out);
    status = st->resample(mode, width, height, from, to);
    delete out;
    delete st;
    return status;
  }

  Fl_Window *win = new Fl_Window(0, 0, width, height);
  Fl_Scroll *scroll = new Fl_Scroll(0, 0, width, height);
  PreviewOutputImage *preview = new PreviewOutputImage(0, 0, width, height);
  scroll->end();
  win->resizable(scroll);
  win->end();
  // The window is titled with the file name of the first picture, or the program's name
  // without one. The title is set here: FLTK 1.3's argument-taking show titles an untitled
  // window with its default class name ("FLTK"), and with an argument count of 0 it stores a
  // command property of length -1, which the X server refuses with an error that ends the
  // program.
  win->label(num_images > 0 ? fl_filename_name(images[0]) : "vardel");
  win->show();
  st->set_output(preview);
  if (st->resample(mode, width, height, from, to) != 0) {
    fprintf(stderr, "stitch: Could not make a preview of %d x %d pixels.\n", width, height);
    status = 1;
  } else {
    preview->redraw();
    Fl::run();
  }
  delete win;
  delete st;
  return status;
}

// Hill export: the hills the calibrated picture `image` shows (those of the data file, or with
// `file` the points of that file), on standard output. The export's result is the status.
static int export_hills(const char *image, const char *file, double visibility) {
  VardelWidget *view = new VardelWidget(0, 0, 800, 600);
  view->load_image(image);
  view->load_data(data_file);
  view->set_height_dist_ratio(visibility);
  int ret = view->export_hills(file, stdout);
  delete view;
  if (fflush(stdout) != 0) {
    perror("write");
    return 1;
  }
  return ret;
}

// Interactive mode: both windows, the picture and the data file in the view, the viewpoint
// (named, or asked for when the picture carries no position), then the toolkit's event loop.
// The program normally ends in quit_cb; if the loop returns, its result is the status.
static int run_interactive(char *program, const char *view_point, double visibility,
                           const std::vector<double> &distortion) {
  Fl::get_system_colors();
  // With FLTK_SCHEME set, the toolkit chooses the scheme from it when the first window shows.
  if (!getenv("FLTK_SCHEME"))
    Fl::scheme("plastic");
  create_windows(data_file, visibility, distortion.empty() ? nullptr : distortion.data());

  // The program name is the only toolkit argument: no options are taken from the command
  // line. A window without a title is titled with the program's file name, also its window
  // class (the toolkit's own default for both would be "FLTK").
  const char *name = fl_filename_name(program);
  for (Fl_Window *w : {view_win, control_win}) {
    w->xclass(name);
    if (!w->label())
      w->copy_label(name);
  }
  // The message, question and input dialogs carry the program's name as their title.
  fl_message_title_default(name);
  char *args[] = {program, nullptr};
  view_win->show(1, args);
  control_win->show(1, args);

  if (view_point) {
    view->set_viewpoint(view_point);
    set_values();
  } else if (img_file && (std::isnan(view->get_view_lat()) || std::isnan(view->get_view_long()))) {
    viewpoint_cb(nullptr, nullptr);
  }
  return Fl::run();
}

int main(int argc, char **argv) {
  // Settings of the options, with their defaults.
  const char *view_point = nullptr;
  double visibility = 0.07;
  int use_distortion = 0;
  double k0 = 0.0, k1 = 0.0, x0 = 0.0;
  int stitch_mode = 0;
  int tiff_16bit = 0;
  double from = 0.0, to = 380.0;
  int bicubic = 0;
  int width = 2000, height = 500;
  const char *output_file = nullptr;
  int jpeg_output = 0;
  int position_export = 0;
  int hill_export = 0;
  const char *export_file = nullptr;
  int missing_argument = 0;

  int c;
  opterr = 0;
  while ((c = getopt(argc, argv, ":?d:v:sw:h:j:t:u:br:4e:V:pE")) != -1) {
    switch (c) {
    case 'd': data_file = optarg; break;
    case 'v': view_point = optarg; break;
    case 's': stitch_mode = 1; break;
    case 'w': width = atoi(optarg); break;
    case 'h': height = atoi(optarg); break;
    case 'j':
      output_file = optarg;
      jpeg_output = 1;
      break;
    case 't':
      output_file = optarg;
      break;
    case 'u': {
      use_distortion = 1;
      k0 = k1 = x0 = 0.0;
      if (strcmp(optarg, ":") != 0) {
        k0 = atof(optarg);
        const char *comma = strchr(optarg, ',');
        if (comma) {
          k1 = atof(comma + 1);
          comma = strchr(comma + 1, ',');
          if (comma)
            x0 = atof(comma + 1);
        }
      }
      break;
    }
    case 'b': bicubic = 1; break;
    case 'r': {
      stitch_mode = 1;
      if (strcmp(optarg, ":") != 0) {
        from = atof(optarg);
        const char *comma = strchr(optarg, ',');
        if (comma)
          to = atof(comma + 1);
      }
      break;
    }
    case '4': tiff_16bit = 1; break;
    case 'e':
      export_file = optarg;
      hill_export = 1;
      break;
    case 'E': hill_export = 1; break;
    case 'V': visibility = atof(optarg); break;
    case 'p': position_export = 1; break;
    case ':': missing_argument = 1; break;
    case '?':
    default:
      usage();
      exit(0);
    }
  }

  // The folder of the program, for the lookup of files beside it.
  char *argv0 = strdup(argv[0]);
  run_dir = strdup(dirname(argv0));
  free(argv0);

  if (optind < argc)
    img_file = strdup(argv[optind]);

  if (!data_file)
    data_file = file_installed_or_local(VARDEL_DATA_DIR, "vardel.dat");

  if (!data_file || missing_argument) {
    usage();
    exit(1);
  }

  // -j and -t share the output path; -j anywhere makes it a JPEG file, else it is a TIFF file.
  if (stitch_mode)
    return stitch(argv + optind, argc - optind,
                  bicubic ? ScanImage::BICUBIC : ScanImage::NEAREST, width, height, from, to,
                  output_file, jpeg_output, tiff_16bit);

  if (hill_export) {
    if (!img_file) {
      fputs("export: No image file given.\n", stderr);
      return 1;
    }
    return export_hills(img_file, export_file, visibility);
  }

  if (position_export)
    return export_position(img_file);

  return run_interactive(argv[0], view_point, visibility,
                         use_distortion ? std::vector<double>{k0, k1, x0} : std::vector<double>{});
}

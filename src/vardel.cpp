// vardel's main program: parses the command line, finds the mountain data file and runs one of
// the four modes (stitch, hill export, position export, interactive).

#include "vardel.h"

#include "ControlWindow.h"
#include "ImageMetaData.h"
#include "VardelWidget.h"

#include <FL/Fl.H>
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

// A mode whose parts are not built yet: one line on standard error and status 1.
static int mode_not_available(const char *mode) {
  fprintf(stderr, "vardel: %s mode is not available in this build.\n", mode);
  return 1;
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
  int jpeg_output = 0, tiff_output = 0;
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
      tiff_output = 1;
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

  // Settings the stitch mode uses once it is built.
  (void)tiff_16bit;
  (void)bicubic;
  (void)width;
  (void)height;
  (void)from;
  (void)to;
  (void)output_file;
  (void)jpeg_output;
  (void)tiff_output;

  if (stitch_mode)
    return mode_not_available("stitch");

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

// vardel's main program: parses the command line, finds the mountain data file and runs one of
// the modes (stitch, hill export, position export, orientation, interactive).

#include "vardel.h"

#include "BatchModes.h"
#include "ControlWindow.h"
#include "HillExport.h"
#include "HuginProject.h"
#include "PreferencesProfileStore.h"
#include "PreviewOutputImage.h"
#include "Stitch.h"
#include "VardelWidget.h"
#include "Version.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <libgen.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef VARDEL_DATA_DIR
#define VARDEL_DATA_DIR "/usr/local/share/vardel"
#endif

// The mountain data file: -d, or found by lookup.
static char *data_file = nullptr;

// The usage text to `fp`: standard error for a mistake, standard output for --help.
static void usage_to(FILE *fp);

void usage() { usage_to(stderr); }

static void usage_to(FILE *fp) {
  fputs("usage: vardel [-v <viewpoint>] [-d <file>]\n"
        "          [-s] [-j <file>] [-t <dir] [-w <width>] [-h <height>]\n"
        "          [-e <file>] [-E] [-f <format>] [-p] [-P <file.pto>] [-T <file>]\n"
        "          [-A]\n"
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
        "   -f <format>     Format of -e and -E: tsv (default), geojson, kml, csv.\n"
        "   -P <file.pto>   Write a Hugin project of the stitch (-w, -h, -r).\n"
        "   -T <file>       Use the elevation model <file> for the line of sight\n"
        "                   and heights from the ground.\n"
        "   -A              Orient the image(s) from the skyline (needs -T)\n"
        "                   and save them.\n"
        "      <image(s)>   JPEG file(s) to use.\n",
        fp);
}

// The largest width or height of a panorama that the command line takes: the sizes are ints in
// the stitcher, the sinks and the preview, and libtiff stores them in 32 bits. Any size up to
// it is tried; what limits a stitch in practice is memory (the stitcher checks that before
// anything is written) and the format (libjpeg takes at most 65500 pixels a side).
static const long max_panorama_side = INT_MAX;

// *value from the text of -w or -h: a whole decimal number, digits only, from 1 to
// max_panorama_side. 0 on success; 1 for any other text (*value is then unchanged).
static int parse_panorama_side(const char *text, int *value) {
  if (*text < '0' || *text > '9')
    return 1; // strtol would also take blanks, a sign or nothing at all
  errno = 0;
  char *end;
  const long v = strtol(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 1 || v > max_panorama_side)
    return 1;
  *value = static_cast<int>(v);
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
  // The modes without a window only read the profiles: nothing is written to the preferences.
  ProfileStore *profiles = PreferencesProfileStore::user_read_only();
  if (output_file)
    return stitch_to_file(images, num_images, mode, width, height, from, to, output_file, jpeg,
                          tiff_16bit, profiles);
  if (check_stitch_arguments(images, num_images, width, height, from, to, nullptr) != 0)
    return 1;

  Stitch *st = new Stitch(profiles);
  for (int i = 0; i < num_images; i++)
    st->load_image(images[i]);

  int status = 0;
  Fl_Window *win = new Fl_Window(0, 0, width, height);
  Fl_Scroll *preview_scroll = new Fl_Scroll(0, 0, width, height);
  PreviewOutputImage *preview = new PreviewOutputImage(0, 0, width, height);
  preview_scroll->end();
  win->resizable(preview_scroll);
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

// Interactive mode: both windows, the picture `image` (or none) and the data file in the view,
// the viewpoint (named, or asked for when the picture carries no position), then the toolkit's
// event loop. `run_dir` is the folder of the program; `terrain_file` the elevation model of -T,
// or null for the one last loaded from the menu. The program normally ends in quit_cb; if the
// loop returns, its result is the status.
static int run_interactive(char *program, const char *run_dir, const char *image,
                           const char *view_point, double visibility,
                           const std::vector<double> &distortion, const char *terrain_file) {
  Fl::get_system_colors();
  // With FLTK_SCHEME set, the toolkit chooses the scheme from it when the first window shows.
  if (!getenv("FLTK_SCHEME"))
    Fl::scheme("plastic");
  Interactive *ui = create_windows(run_dir, image, data_file, visibility,
                                   distortion.empty() ? nullptr : distortion.data());
  load_start_terrain(ui, terrain_file);

  // The program name is the only toolkit argument: no options are taken from the command
  // line. A window without a title is titled with the program's file name, also its window
  // class (the toolkit's own default for both would be "FLTK").
  const char *name = fl_filename_name(program);
  for (Fl_Window *w : {ui->view_win, ui->control_win}) {
    w->xclass(name);
    if (!w->label())
      w->copy_label(name);
  }
  // The message, question and input dialogs carry the program's name as their title.
  fl_message_title_default(name);
  char *args[] = {program, nullptr};
  ui->view_win->show(1, args);
  ui->control_win->show(1, args);
  settle_windows(ui);

  if (view_point) {
    ui->view->set_viewpoint(view_point);
    ui->set_values();
  } else if (ui->image_path() &&
             (std::isnan(ui->view->get_view_lat()) || std::isnan(ui->view->get_view_long()))) {
    ui->status(false, "The picture carries no position: choose the viewpoint it was taken from.");
    Fl::flush();
    viewpoint_cb(nullptr, ui);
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
  int orient_mode = 0;
  int hill_export = 0;
  const char *export_file = nullptr;
  ExportFormat export_format = ExportFormat::tsv;
  int bad_format = 0;
  const char *project_file = nullptr;
  const char *terrain_file = nullptr;
  int missing_argument = 0;
  // The text of the last -w or -h when it was not a valid size, else null.
  const char *bad_width = nullptr, *bad_height = nullptr;

  // The long options: --help (the usage text on standard output) and --version.
  enum { OPT_HELP = 256, OPT_VERSION };
  static const struct option long_options[] = {{"help", no_argument, nullptr, OPT_HELP},
                                               {"version", no_argument, nullptr, OPT_VERSION},
                                               {nullptr, 0, nullptr, 0}};
  int c;
  opterr = 0;
  while ((c = getopt_long(argc, argv, ":?d:v:sw:h:j:t:u:br:4e:V:pEf:P:T:A", long_options,
                          nullptr)) != -1) {
    switch (c) {
    case OPT_HELP: usage_to(stdout); exit(0);
    case OPT_VERSION: printf("vardel %s\n", vardel_version); exit(0);
    case 'd': data_file = optarg; break;
    case 'v': view_point = optarg; break;
    case 's': stitch_mode = 1; break;
    case 'w': bad_width = parse_panorama_side(optarg, &width) == 0 ? nullptr : optarg; break;
    case 'h': bad_height = parse_panorama_side(optarg, &height) == 0 ? nullptr : optarg; break;
    case 'j':
      output_file = optarg;
      jpeg_output = 1;
      break;
    case 't': output_file = optarg; break;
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
    case 'f': bad_format = !parse_export_format(optarg, &export_format); break;
    case 'P': project_file = optarg; break;
    case 'V': visibility = atof(optarg); break;
    case 'p': position_export = 1; break;
    case 'T': terrain_file = optarg; break;
    case 'A': orient_mode = 1; break;
    case ':': missing_argument = 1; break;
    case '?':
    default: usage(); exit(0);
    }
  }

  // The folder of the program, for the lookup of files beside it.
  char *argv0 = strdup(argv[0]);
  const std::string run_dir = dirname(argv0);
  free(argv0);

  // The picture: the first argument after the options, or none.
  const char *img_file = optind < argc ? argv[optind] : nullptr;

  if (!data_file)
    data_file = file_installed_or_local(run_dir.c_str(), VARDEL_DATA_DIR, "vardel.dat");

  if (!data_file || missing_argument || bad_format) {
    usage();
    exit(1);
  }

  // -j and -t share the output path; -j anywhere makes it a JPEG file, else it is a TIFF file.
  // With -P the stitch is written as a Hugin project instead.
  if (stitch_mode || project_file) {
    // The sizes matter to the stitch only; the other modes ignore -w and -h.
    for (const auto &bad :
         {std::make_pair("width", bad_width), std::make_pair("height", bad_height)})
      if (bad.second) {
        fprintf(stderr, "stitch: Invalid %s %s (a whole number from 1 to %ld).\n", bad.first,
                bad.second, max_panorama_side);
        return 1;
      }
    if (project_file)
      return check_stitch_arguments(argv + optind, argc - optind, width, height, from, to,
                                    project_file) != 0
                 ? 1
                 : write_hugin_project(project_file, argv + optind, argc - optind, width, height,
                                       from, to, PreferencesProfileStore::user_read_only());
    return stitch(argv + optind, argc - optind, bicubic ? ScanImage::BICUBIC : ScanImage::NEAREST,
                  width, height, from, to, output_file, jpeg_output, tiff_16bit);
  }

  // The elevation model of -T for the exports (the interactive mode loads its own; the stitch
  // uses none). One that cannot be used is reported and the mode goes on without it.
  std::shared_ptr<const ElevationModel> terrain;
  if (terrain_file && (hill_export || position_export || orient_mode))
    terrain = load_terrain(terrain_file);

  if (orient_mode)
    return orient_pictures(argv + optind, argc - optind, terrain,
                           PreferencesProfileStore::user_read_only());

  if (hill_export) {
    if (!img_file) {
      fputs("export: No image file given.\n", stderr);
      return 1;
    }
    return export_hills(img_file, data_file, export_file, visibility,
                        PreferencesProfileStore::user_read_only(), export_format, terrain);
  }

  if (position_export)
    return export_position(img_file, terrain.get());

  return run_interactive(argv[0], run_dir.c_str(), img_file, view_point, visibility,
                         use_distortion ? std::vector<double>{k0, k1, x0} : std::vector<double>{},
                         terrain_file);
}

// vardel's main program: parses the command line, finds the mountain data file and runs one of
// the modes (stitch, panorama project, hill export, position export, orientation, labelled
// pictures, interactive).

#include "vardel.h"

#include "BatchModes.h"
#include "DataStore.h"
#include "FileLookup.h"
#include "HillExport.h"
#include "HuginProject.h"
#include "InteractiveModule.h"
#include "LabelText.h"
#include "ProfileStore.h"
#include "Stitch.h"
#include "Version.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <getopt.h>
#include <libgen.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
        "          [-A] [-o <file>] [-S <size>] [-H]\n"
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
        "   -o <file>       Write the labelled picture to <file> (.jpg, .png\n"
        "                   or .svg; %n: the picture's name, for several).\n"
        "   -S <size>       Text size of -o in pixels (default: the\n"
        "                   picture's smaller side / 65).\n"
        "   -H              Label hidden hills too with -o.\n"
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

// The interactive module (InteractiveModule.h): the library that holds the window toolkit's
// part of the program, opened on its first use so that the modes without a window start without
// the toolkit, X11 and the font libraries. It is looked for beside the program first, as
// <dir of the program>/VARDEL_MODULE_RELATIVE (the same layout in the build tree and below any
// installation prefix), then in VARDEL_MODULE_DIR, the folder it is installed to.
#ifndef VARDEL_MODULE_DIR
#define VARDEL_MODULE_DIR "/usr/local/lib/vardel"
#endif
#ifndef VARDEL_MODULE_RELATIVE
#define VARDEL_MODULE_RELATIVE "../lib/vardel"
#endif
static const char module_name[] = "vardel-interactive.so";
// The text library's module (LabelText.h), found in the same places: pango, cairo and
// fontconfig are loaded only for a labelled picture.
static const char text_module_name[] = "vardel-text.so";

// The path of the module `name`: the first of the two places where the file exists, else the
// installed one (for the message).
static std::string module_path(const char *name) {
  std::string beside;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = '\0';
    beside = std::string(dirname(exe)) + "/" + VARDEL_MODULE_RELATIVE + "/" + name;
  }
  struct stat st;
  if (!beside.empty() && stat(beside.c_str(), &st) == 0)
    return beside;
  return std::string(VARDEL_MODULE_DIR) + "/" + name;
}

// The table that the function `entry` of the module `name` returns, when the module loads and is
// of this program's version; null after a message that calls the module `what` ("the window
// toolkit's part").
template <class Table>
static const Table *open_module(const char *name, const char *entry, const char *what) {
  const std::string path = module_path(name);
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "vardel: Could not load %s of the program: %s\n", what, dlerror());
    return nullptr;
  }
  const auto table = reinterpret_cast<const Table *(*)()>(dlsym(library, entry));
  const Table *found = table ? table() : nullptr;
  if (!found || strcmp(found->version, vardel_version) != 0) {
    fprintf(stderr, "vardel: %s is not %s of vardel %s.\n", path.c_str(), what, vardel_version);
    return nullptr;
  }
  return found;
}

// The text library for labelled pictures, from its module; null after a message.
static LabelText *label_text() {
  const LabelTextModule *found = open_module<LabelTextModule>(
      text_module_name, "vardel_label_text_module", "the text library's part");
  if (!found)
    return nullptr;
  std::string error;
  LabelText *text = found->create(&error);
  if (!text)
    fprintf(stderr, "labels: %s.\n", error.c_str());
  return text;
}

// The text library for the interactive mode's labelled picture (File/Screen Dump), opened on
// the first call and kept for the program's life; null with the reason in *error.
static LabelText *interactive_label_text(std::string *error) {
  static bool tried = false;
  static LabelText *text = nullptr;
  static std::string why;
  if (!tried) {
    tried = true;
    const LabelTextModule *found = open_module<LabelTextModule>(
        text_module_name, "vardel_label_text_module", "the text library's part");
    if (!found)
      why =
          std::string("the program's text library (") + text_module_name + ") could not be loaded";
    else
      text = found->create(&why);
  }
  if (!text && error)
    *error = why;
  return text;
}

// The module's table, opened on the first call; null (after a message on standard error, given
// once) when the module cannot be loaded or is of another version than the program.
static const InteractiveModule *interactive_module() {
  static bool tried = false;
  static const InteractiveModule *module = nullptr;
  if (tried)
    return module;
  tried = true;
  module = open_module<InteractiveModule>(module_name, "vardel_interactive_module",
                                          "the window toolkit's part");
  return module;
}

// The distortion profiles in the user's preferences for the modes without a window, read only:
// the store of the interactive module, opened on the first look-up. Without a preferences file
// ($HOME/.fltk/vardel/vardel/DistortionProfiles.prefs, where the toolkit keeps the profiles
// for a set HOME) there is no profile and the module is not opened at all. Setting a profile
// is refused (1), as the read-only store refuses it.
class UserProfiles : public ProfileStore {
public:
  int get(const char *profile, const char *entry, double *value) override {
    ProfileStore *s = store();
    return s ? s->get(profile, entry, value) : 0;
  }
  int set(const char *, const char *, double) override { return 1; }
  bool has(const char *profile, const char *entry) override {
    ProfileStore *s = store();
    return s ? s->has(profile, entry) : false;
  }

private:
  ProfileStore *store() {
    if (!opened) {
      opened = true;
      if (may_have_profiles()) {
        const InteractiveModule *module = interactive_module();
        real = module ? module->profiles_read_only() : nullptr;
      }
    }
    return real;
  }
  // False when HOME names a folder and the preferences file is certainly missing there.
  static bool may_have_profiles() {
    const char *home = getenv("HOME");
    if (!home || home[0] != '/')
      return true;
    const std::string path = std::string(home) + "/.fltk/vardel/vardel/DistortionProfiles.prefs";
    struct stat st;
    return stat(path.c_str(), &st) == 0 || errno != ENOENT;
  }

  bool opened = false;
  ProfileStore *real = nullptr;
};

// The one store of the modes without a window.
static ProfileStore *user_profiles() {
  static UserProfiles profiles;
  return &profiles;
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
  if (output_file)
    return stitch_to_file(images, num_images, mode, width, height, from, to, output_file, jpeg,
                          tiff_16bit, user_profiles());
  if (check_stitch_arguments(images, num_images, width, height, from, to, nullptr) != 0)
    return 1;
  const InteractiveModule *module = interactive_module();
  if (!module)
    return 1;
  return module->stitch_preview(images, num_images, mode == ScanImage::BICUBIC, width, height, from,
                                to);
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
  const char *label_output = nullptr;
  LabelOptions label_options;
  const char *bad_text_size = nullptr;
  // The text of the last -w or -h when it was not a valid size, else null.
  const char *bad_width = nullptr, *bad_height = nullptr;

  // The long options: --help (the usage text on standard output) and --version.
  enum { OPT_HELP = 256, OPT_VERSION };
  static const struct option long_options[] = {{"help", no_argument, nullptr, OPT_HELP},
                                               {"version", no_argument, nullptr, OPT_VERSION},
                                               {nullptr, 0, nullptr, 0}};
  int c;
  opterr = 0;
  while ((c = getopt_long(argc, argv, ":?d:v:sw:h:j:t:u:br:4e:V:pEf:P:T:Ao:S:H", long_options,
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
    case 'o': label_output = optarg; break;
    case 'S': {
      char *end;
      errno = 0;
      const double v = strtod(optarg, &end);
      bad_text_size = (*end != '\0' || end == optarg || errno == ERANGE || !(v >= 1 && v <= 1000))
                          ? optarg
                          : nullptr;
      if (!bad_text_size)
        label_options.text_size = v;
      break;
    }
    case 'H': label_options.with_hidden = true; break;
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

  const bool data_given = data_file != nullptr;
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
                                       from, to, user_profiles());
    return stitch(argv + optind, argc - optind, bicubic ? ScanImage::BICUBIC : ScanImage::NEAREST,
                  width, height, from, to, output_file, jpeg_output, tiff_16bit);
  }

  // Without -T or -d, the modes without a window take what vardel-fetch stored for the
  // picture's position, where it covers it (the interactive mode keeps its own choice).
  const bool batch = hill_export || position_export || orient_mode || label_output;
  const StoredData stored =
      batch ? stored_data_for_picture(img_file, !terrain_file, !data_given) : StoredData();
  if (!stored.terrain.empty())
    terrain_file = stored.terrain.c_str();
  if (!stored.peaks.empty()) {
    free(data_file);
    data_file = strdup(stored.peaks.c_str());
  }

  // The elevation model of -T for the exports (the interactive mode loads its own; the stitch
  // uses none). One that cannot be used is reported and the mode goes on without it.
  std::shared_ptr<const ElevationModel> terrain;
  if (terrain_file && (hill_export || position_export || orient_mode || label_output))
    terrain = load_terrain(terrain_file);

  if (bad_text_size) {
    fprintf(stderr, "labels: Invalid text size %s (pixels, from 1 to 1000).\n", bad_text_size);
    return 1;
  }

  // -A with -o: the pictures are oriented and saved, then labelled with their new records.
  if (orient_mode) {
    const int oriented = orient_pictures(argv + optind, argc - optind, terrain, user_profiles());
    if (!label_output)
      return oriented;
    const int labelled =
        label_pictures(argv + optind, argc - optind, data_file, visibility, user_profiles(),
                       terrain, label_output, label_options, label_text);
    return oriented != 0 ? oriented : labelled;
  }

  if (label_output)
    return label_pictures(argv + optind, argc - optind, data_file, visibility, user_profiles(),
                          terrain, label_output, label_options, label_text);

  if (hill_export) {
    if (!img_file) {
      fputs("export: No image file given.\n", stderr);
      return 1;
    }
    return export_hills(img_file, data_file, export_file, visibility, user_profiles(),
                        export_format, terrain);
  }

  if (position_export)
    return export_position(img_file, terrain.get());

  const InteractiveModule *module = interactive_module();
  if (!module)
    return 1;
  const double distortion[3] = {k0, k1, x0};
  return module->run_interactive(argv[0], run_dir.c_str(), img_file, data_file, view_point,
                                 visibility, use_distortion ? distortion : nullptr, terrain_file,
                                 interactive_label_text);
}

// vardel-render: renders a photograph of mountain terrain from a viewpoint through a camera
// whose parameters are known exactly, with a truth file of where each peak appears.

#include "PictureFile.h"
#include "Scene.h"
#include "TerrainFile.h"

#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Turns the command line into a RenderOptions, has a Scene render it, and writes the results.
// Option values are checked while parsing, so a malformed one ends the program before any file is
// written. The scene must be set up before it can render or give its truth, record and terrain.
// The picture is written first, then the mask, the truth file and the terrain model; the first
// failure ends the run with status 1 and leaves the files already finished in place.
const char usage_text[] =
    "usage: vardel-render -o <picture.jpg> -d <datafile> (-v <name> | --lat <deg> --lon <deg>)\n"
    "                     --direction <deg> [options]\n"
    "viewpoint:\n"
    "  -v, --viewpoint <name>   a peak of the data file: the camera at its summit\n"
    "      --lat <deg>, --lon <deg>  the viewpoint by position (north, east positive)\n"
    "      --height <m>         camera height above sea level (default: the peak's height,\n"
    "                           or 2 m above the ground at --lat/--lon)\n"
    "camera:\n"
    "      --size <w>x<h>       picture size in pixels (1600x1067)\n"
    "  -p, --projection <p>     rectilinear or 0 (default), cylindrical or 1\n"
    "      --direction <deg>    bearing of the picture centre, from north toward east\n"
    "      --nick <deg>         pitch, up positive (0)\n"
    "      --tilt <deg>         roll (0)\n"
    "      --focal35 <mm>       focal length for 35 mm film (50): scale = width * focal35 / 35\n"
    "      --scale <px>         the scale instead: focal length in pixels, or pixels per\n"
    "                           radian for the cylindrical projection\n"
    "      --k0 <v>, --k1 <v>, --x0 <v>  lens distortion of the rectilinear projection (0)\n"
    "scene:\n"
    "  -d, --data <file>        data file of peaks\n"
    "  -g, --grid <file.asc>    elevation model, ESRI ASCII grid (default: terrain\n"
    "                           synthesised from the data file)\n"
    "      --seed <n>           seed of the synthesised terrain's shapes and detail (1)\n"
    "      --sun <az>,<el>      sun bearing and elevation in degrees (150,35)\n"
    "      --snowline <m>       lower edge of the snow (2900)\n"
    "      --haze <km>          distance at which haze hides 63 % of the ground (60)\n"
    "output:\n"
    "  -o, --output <file>      the picture, JPEG\n"
    "  -q, --quality <n>        JPEG quality 1..100 (90)\n"
    "  -r, --record             write the parameter record into the JPEG comment\n"
    "      --no-exif            write no EXIF data\n"
    "      --make <text>, --model <text>  EXIF camera make and model (vardel-render, synthetic)\n"
    "      --crop <f>           35 mm film over sensor size: EXIF focal length is\n"
    "                           focal35 / crop (1.5)\n"
    "  -t, --truth <file>       truth file (default: the picture's name with .truth instead\n"
    "                           of .jpg)\n"
    "  -m, --mask <file.pgm>    ground coverage, 0 sky to 255 ground\n"
    "      --terrain-out <file.tif>  the terrain as a GeoTIFF elevation model, 3\" cells\n"
    "      --terrain-radius <km>     its extent around the viewpoint (30)\n"
    "      --terrain-cell <arcsec>   its cell size (3)\n"
    "      --terrain-sector <from>,<to>,<km>  and out to <km> in the bearings from <from>\n"
    "                           clockwise to <to> (degrees)\n"
    "  -h, --help               this text\n";

// Numbering starts at 256, above every character code, so that these values cannot collide with
// the short option letters that getopt_long returns through the same variable.
enum {
  OPT_LAT = 256,
  OPT_LON,
  OPT_HEIGHT,
  OPT_SIZE,
  OPT_DIRECTION,
  OPT_NICK,
  OPT_TILT,
  OPT_FOCAL35,
  OPT_SCALE,
  OPT_K0,
  OPT_K1,
  OPT_X0,
  OPT_SEED,
  OPT_SUN,
  OPT_SNOWLINE,
  OPT_HAZE,
  OPT_NO_EXIF,
  OPT_MAKE,
  OPT_MODEL,
  OPT_CROP,
  OPT_TERRAIN_OUT,
  OPT_TERRAIN_RADIUS,
  OPT_TERRAIN_CELL,
  OPT_TERRAIN_SECTOR
};

// An option with a short form carries that letter as its value, so both spellings reach the same
// case in main. The all-null entry ends the table for getopt_long and for the name search in main;
// new options go before it.
const option long_options[] = {
    {"viewpoint", required_argument, nullptr, 'v'},
    {"lat", required_argument, nullptr, OPT_LAT},
    {"lon", required_argument, nullptr, OPT_LON},
    {"height", required_argument, nullptr, OPT_HEIGHT},
    {"size", required_argument, nullptr, OPT_SIZE},
    {"projection", required_argument, nullptr, 'p'},
    {"direction", required_argument, nullptr, OPT_DIRECTION},
    {"nick", required_argument, nullptr, OPT_NICK},
    {"tilt", required_argument, nullptr, OPT_TILT},
    {"focal35", required_argument, nullptr, OPT_FOCAL35},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"k0", required_argument, nullptr, OPT_K0},
    {"k1", required_argument, nullptr, OPT_K1},
    {"x0", required_argument, nullptr, OPT_X0},
    {"data", required_argument, nullptr, 'd'},
    {"grid", required_argument, nullptr, 'g'},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"sun", required_argument, nullptr, OPT_SUN},
    {"snowline", required_argument, nullptr, OPT_SNOWLINE},
    {"haze", required_argument, nullptr, OPT_HAZE},
    {"output", required_argument, nullptr, 'o'},
    {"quality", required_argument, nullptr, 'q'},
    {"record", no_argument, nullptr, 'r'},
    {"no-exif", no_argument, nullptr, OPT_NO_EXIF},
    {"make", required_argument, nullptr, OPT_MAKE},
    {"model", required_argument, nullptr, OPT_MODEL},
    {"crop", required_argument, nullptr, OPT_CROP},
    {"truth", required_argument, nullptr, 't'},
    {"mask", required_argument, nullptr, 'm'},
    {"terrain-out", required_argument, nullptr, OPT_TERRAIN_OUT},
    {"terrain-radius", required_argument, nullptr, OPT_TERRAIN_RADIUS},
    {"terrain-cell", required_argument, nullptr, OPT_TERRAIN_CELL},
    {"terrain-sector", required_argument, nullptr, OPT_TERRAIN_SECTOR},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A number filling the whole argument, else NaN.
double number(const char *s) {
  char *end;
  double v = strtod(s, &end);
  // The first test rejects an argument without digits, the second one with trailing text: "12"
  // gives 12, while "12km" and an empty argument give NaN. strtod also accepts "inf", so callers
  // that need a finite value must test for it.
  return end != s && *end == '\0' ? v : NAN;
}

// Returns the exit status, so that main can report and leave in one statement.
int bad_value(const char *opt, const char *arg) {
  fprintf(stderr, "vardel-render: bad value for %s: %s\n", opt, arg);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  RenderOptions o;
  ExifTags exif;
  bool want_exif = true, want_record = false;
  int quality = 90;
  double crop = 1.5;
  std::string output, truth_path, mask_path, terrain_path;
  double terrain_radius = 30.0, terrain_cell = 3.0;
  TerrainSector terrain_sector;

  int c;
  // A colon marks a letter that takes an argument; r and h take none. The letters must agree with
  // those in long_options.
  while ((c = getopt_long(argc, argv, "v:p:d:g:o:q:rt:m:h", long_options, nullptr)) != -1) {
    const char *name = nullptr;
    // Finds the long name for error messages, whichever spelling the user typed. For an unknown
    // option it stays null, and the default case does not use it.
    for (const option *l = long_options; l->name; l++)
      if (l->val == c)
        name = l->name;
    // Every argument is tried as a number, file names included; options that take text ignore the
    // NaN this gives. optarg is null for options without an argument.
    double v = optarg ? number(optarg) : NAN;
    switch (c) {
    case 'v': o.viewpoint = optarg; break;
    case OPT_LAT:
      // Here and in the cases below the value may be stored before it is tested, because a bad one
      // ends the program at once.
      o.latitude = v;
      if (std::isnan(v))
        return bad_value(name, optarg);
      break;
    case OPT_LON:
      o.longitude = v;
      if (std::isnan(v))
        return bad_value(name, optarg);
      break;
    case OPT_HEIGHT:
      o.height = v;
      if (std::isnan(v))
        return bad_value(name, optarg);
      break;
    case OPT_SIZE: {
      int w, h;
      char tail;
      // The extra %c detects trailing text: "1600x1067" converts two items, "1600x1067px" converts
      // three and is refused, and "1600x" converts only one.
      if (sscanf(optarg, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1)
        return bad_value(name, optarg);
      o.width = w;
      o.height_px = h;
      break;
    }
    case 'p':
      if (!strcmp(optarg, "rectilinear") || !strcmp(optarg, "0"))
        o.projection = 0;
      else if (!strcmp(optarg, "cylindrical") || !strcmp(optarg, "1"))
        o.projection = 1;
      else
        return bad_value(name, optarg);
      break;
    case OPT_DIRECTION:
      o.direction = v;
      if (std::isnan(v))
        return bad_value(name, optarg);
      break;
    case OPT_NICK:
      o.nick = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case OPT_TILT:
      o.tilt = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case OPT_FOCAL35:
      o.focal_length_35mm = v;
      // Written as a negation so that NaN fails too: every comparison with NaN is false, whereas v
      // <= 0.0 would let it through.
      if (!(v > 0.0))
        return bad_value(name, optarg);
      break;
    case OPT_SCALE:
      o.scale = v;
      if (!(v > 0.0))
        return bad_value(name, optarg);
      break;
    case OPT_K0:
      o.k0 = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case OPT_K1:
      o.k1 = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case OPT_X0:
      o.x0 = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case 'd': o.data_file = optarg; break;
    case 'g': o.grid_file = optarg; break;
    case OPT_SEED:
      // The upper limit is the largest 32-bit unsigned value; with the test for a whole number it
      // makes the casts below exact.
      if (!(v >= 0.0 && v <= 4294967295.0 && v == std::floor(v)))
        return bad_value(name, optarg);
      // One seed drives both the synthesised ground and the shading, so a run can be repeated from
      // this single number.
      o.synth.seed = static_cast<uint32_t>(v);
      o.shade.seed = static_cast<unsigned>(v);
      break;
    case OPT_SUN: {
      double az, el;
      char tail;
      // The azimuth may be any finite angle, but the elevation must lie strictly between -90 and
      // 90, which also excludes NaN.
      if (sscanf(optarg, "%lf,%lf%c", &az, &el, &tail) != 2 || !std::isfinite(az) ||
          !(el > -90.0 && el < 90.0))
        return bad_value(name, optarg);
      o.shade.sun_azimuth_deg = az;
      o.shade.sun_elevation_deg = el;
      break;
    }
    case OPT_SNOWLINE:
      o.shade.snowline = v;
      if (!std::isfinite(v))
        return bad_value(name, optarg);
      break;
    case OPT_HAZE:
      o.shade.haze_km = v;
      if (!(v > 0.0))
        return bad_value(name, optarg);
      break;
    case 'o': output = optarg; break;
    case 'q':
      // Fractions are refused rather than truncated: 85.5 is an error, not 85.
      if (!(v >= 1.0 && v <= 100.0 && v == std::floor(v)))
        return bad_value(name, optarg);
      quality = static_cast<int>(v);
      break;
    case 'r': want_record = true; break;
    case OPT_NO_EXIF: want_exif = false; break;
    case OPT_MAKE: exif.make = optarg; break;
    case OPT_MODEL: exif.model = optarg; break;
    case OPT_CROP:
      crop = v;
      if (!(v > 0.0))
        return bad_value(name, optarg);
      break;
    case 't': truth_path = optarg; break;
    case 'm': mask_path = optarg; break;
    case OPT_TERRAIN_OUT: terrain_path = optarg; break;
    case OPT_TERRAIN_RADIUS:
      terrain_radius = number(optarg);
      // The limits are in kilometres; as the test is negated, an argument that is not a number
      // fails it as well.
      if (!(terrain_radius > 0 && terrain_radius <= 500))
        return bad_value("--terrain-radius", optarg);
      break;
    case OPT_TERRAIN_CELL:
      terrain_cell = number(optarg);
      // The cell size divides the window's extent when the raster is dimensioned, so it must stay
      // well away from zero.
      if (!(terrain_cell >= 0.1 && terrain_cell <= 60))
        return bad_value("--terrain-cell", optarg);
      break;
    case OPT_TERRAIN_SECTOR: {
      char end = 0;
      // The three values go straight into the sector. Bearings need only be finite, since
      // write_terrain_geotiff wraps them into 0..360, so "-30,20,80" means from 330 across north
      // to 20. A distance no greater than the terrain radius adds nothing to the raster.
      if (sscanf(optarg, "%lf,%lf,%lf%c", &terrain_sector.from_deg, &terrain_sector.to_deg,
                 &terrain_sector.far_km, &end) != 3 ||
          !std::isfinite(terrain_sector.from_deg) || !std::isfinite(terrain_sector.to_deg) ||
          !(terrain_sector.far_km > 0 && terrain_sector.far_km <= 500))
        return bad_value("--terrain-sector", optarg);
      break;
    }
    // Requested help is normal output with status 0; an unknown option or a missing argument puts
    // the same text on standard error with status 1.
    case 'h': fputs(usage_text, stdout); return 0;
    default: fputs(usage_text, stderr); return 1;
    }
  }
  // Leftover operands are refused, and only the output and data file are required at this point;
  // the viewpoint and direction go to Scene::setup as they were given.
  if (optind < argc || output.empty() || o.data_file.empty()) {
    fputs(usage_text, stderr);
    return 1;
  }
  if (truth_path.empty()) {
    // A dot counts as the start of an extension only after the last slash. "out/alps.jpg" gives
    // "out/alps.truth", while "shots.d/alps" has its dot in the folder name and gives
    // "shots.d/alps.truth". Whatever the extension is, it is replaced, not only .jpg.
    size_t dot = output.rfind('.'), slash = output.rfind('/');
    bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    truth_path = (ext ? output.substr(0, dot) : output) + ".truth";
  }

  Scene scene;
  if (scene.setup(o))
    return 1;
  std::vector<unsigned char> rgb, mask;
  // A null mask pointer tells the scene that no coverage is wanted.
  scene.render(&rgb, mask_path.empty() ? nullptr : &mask);
  Truth t;
  scene.truth(&t);
  size_t slash = output.rfind('/');
  // Only the file name is stored, so picture and truth file can be moved together to another
  // folder.
  t.picture = slash == std::string::npos ? output : output.substr(slash + 1);

  // EXIF values come from the scene's record rather than from the options, because the user may
  // have named a peak instead of a position, or given a scale instead of a focal length.
  const ImageMetaData &rec = scene.record();
  // The real focal length is the 35 mm equivalent divided by the crop factor: 50 with the default
  // 1.5 gives about 33.3 mm.
  exif.focal_length = rec.focal_length_35mm() / crop;
  // The equivalent focal length is kept as a whole number of millimetres, so 34.6 becomes 35.
  exif.focal_length_35mm = static_cast<int>(std::lround(rec.focal_length_35mm()));
  exif.latitude = rec.latitude();
  exif.longitude = rec.longitude();
  exif.altitude = rec.height();
  // Null pointers leave out the EXIF data and the parameter record independently of each other.
  if (write_jpeg(output.c_str(), rgb, o.width, o.height_px, quality, want_exif ? &exif : nullptr,
                 want_record ? &rec : nullptr))
    return 1;
  // The path is tested first, since the mask was not requested from the scene when it is empty.
  if (!mask_path.empty() && write_pgm(mask_path.c_str(), mask, o.width, o.height_px))
    return 1;
  if (write_truth(truth_path.c_str(), t))
    return 1;
  // Hands over the terrain the scene itself used, centred on the recorded camera position, so the
  // elevation model matches the ground in the picture. The pointer comes from the scene, which
  // must still exist during the call.
  if (!terrain_path.empty() &&
      write_terrain_geotiff(terrain_path.c_str(), scene.terrain(), rec.latitude(), rec.longitude(),
                            terrain_radius, terrain_cell, terrain_sector))
    return 1;
  return 0;
}

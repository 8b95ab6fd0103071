// The picture model: loading a picture with its parameters, the track, the focal length, the
// hill export, the distortion profiles and the colour of a direction.
//
// Coordinates: a hill's (x, y) are pixels from the picture centre, x right, y down; its pixel is
// (round(x + w/2), round(y + h/2)) with w/2, h/2 exact halves (0.5 · w, also for an odd w) and
// round() half to even, the processor's default rounding: pixel column c shows x = c − w/2 at
// its centre, as in the renderer, the stitcher's lookup (get_pixel) and the image view. Focal
// lengths: scale s_px = w · f35 / 35, f35 in millimetres for 35 mm film (36 mm wide), s_px in
// pixels.

#include "Picture.h"

#include "Angles.h"
#include "GpxReader.h"
#include "LensProfile.h"
#include "LineOfSight.h"
#include "TerrainView.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

bool round_to_int(double v, int *out) {
  double r = nearbyint(v);
  if (!(r >= -1e9 && r <= 1e9))
    return false;
  *out = static_cast<int>(r);
  return true;
}

Picture::Picture(ProfileStore *store)
    : pan(new Panorama()), known_hills(new Hills()), track_points(nullptr), img_file(nullptr),
      have_vardel_info(false), profiles(store) {}

Picture::~Picture() {
  clear_track();
  delete known_hills;
  delete pan;
  free(img_file);
}

// ---- picture ------------------------------------------------------------------------------

int Picture::load_image(const char *file, size_t max_bytes) {
  // Decoded aside first, so that a file that does not decode leaves the picture as it was.
  PixelImage decoded;
  decode_jpeg_file(file, &decoded, max_bytes);
  return load_image(file, &decoded);
}

int Picture::load_image_size(const char *file) {
  PixelImage sized;
  read_jpeg_size(file, &sized);
  return load_image(file, &sized);
}

int Picture::load_image(const char *file, PixelImage *decoded) {
  if (decoded->empty()) {
    fprintf(stderr, "Could not load image %s\n", file);
    return 1;
  }
  img.width = decoded->width;
  img.height = decoded->height;
  img.channels = decoded->channels;
  img.data.swap(decoded->data);
  decoded->clear();
  char *path = strdup(file);
  free(img_file);
  img_file = path;
  while (known_hills->get_num() > 0) {
    Hill *m = known_hills->get(0);
    m->placed_x = m->placed_y = NAN;
    m->placed_by_camera = false;
    known_hills->remove(m);
  }

  // Each setter runs the panorama's pipeline, in this order, as the view's controls would.
  md.load_image(file);
  pan->set_view_long(md.longitude());
  pan->set_view_lat(md.latitude());
  pan->set_view_height(md.height());
  pan->set_projection(static_cast<Camera::Projection_t>(md.projection_type()));

  have_vardel_info = true;
  if (std::isnan(md.direction())) {
    pan->set_direction(0.0);
    have_vardel_info = false;
  } else {
    pan->set_direction(md.direction());
  }
  if (std::isnan(md.nick())) {
    pan->set_nick_angle(0.0);
    have_vardel_info = false;
  } else {
    pan->set_nick_angle(md.nick());
  }
  if (std::isnan(md.tilt())) {
    pan->set_tilt_angle(0.0);
    have_vardel_info = false;
  } else {
    pan->set_tilt_angle(md.tilt());
  }
  if (std::isnan(md.focal_length_35mm()) || md.focal_length_35mm() == 0.0) {
    set_focal_length_35mm(35.0);
    have_vardel_info = false;
  } else {
    set_focal_length_35mm(md.focal_length_35mm());
  }

  // Distortion straight into the parameters, without reprojecting: from the record, else from
  // the camera's profile, else from the lens database, else 0.
  md.distortion_params(&pan->parms.k0, &pan->parms.k1, &pan->parms.x0);
  dist_source = DISTORTION_RECORD;
  dist_source_text = "distortion from the picture's record";
  if (std::isnan(pan->parms.k0)) {
    char name[1024];
    dist_source = DISTORTION_NONE;
    dist_source_text = "no distortion known";
    if (get_distortion_profile_name(name, sizeof(name)) == 0 && load_distortion_params(name) == 0) {
      dist_source = DISTORTION_PROFILE;
      dist_source_text = std::string("distortion from the profile ") + name;
    }
    LensDistortion lens;
    if (dist_source == DISTORTION_NONE && pan->get_projection() == Camera::PROJECTION_RECTILINEAR &&
        lens_database_distortion(file, md.manufacturer(), md.model(), md.focal_length(), img.width,
                                 img.height, &lens) == 0) {
      pan->parms.k0 = lens.k0;
      pan->parms.k1 = lens.k1;
      pan->parms.x0 = 0.0;
      dist_source = DISTORTION_LENS_DATABASE;
      dist_source_text = "distortion from the lens database: " + lens.description;
      fprintf(stderr, "%s: %s\n", file, dist_source_text.c_str());
    }
    if (std::isnan(pan->parms.k0))
      pan->parms.k0 = 0.0;
    if (std::isnan(pan->parms.k1))
      pan->parms.k1 = 0.0;
    if (std::isnan(pan->parms.x0))
      pan->parms.x0 = 0.0;
  }
  return 0;
}

int Picture::save_image(const char *file) {
  if (!img_file) {
    fputs("Nothing to save\n", stderr);
    return 1;
  }
  md.camera(pan->camera(), get_focal_length_35mm());
  // The saved picture also carries the orientation tags other programs read.
  return md.save_image(img_file, file, true);
}

// ---- track and focal length ---------------------------------------------------------------

bool Picture::set_terrain(std::shared_ptr<const ElevationModel> t) {
  pan->set_terrain(std::move(t));
  return stand_on_terrain(pan);
}

void Picture::clear_track() {
  if (!track_points)
    return;
  pan->remove_hills(HILL_TRACK_POINT);
  track_points->clobber();
  delete track_points;
  track_points = nullptr;
}

// The points of a track or export file: a GPX file when it begins as XML (points without a
// height take the terrain's, when the panorama has one), else the data file format
// (Hills::load, which also reports a file that cannot be opened).
static int load_points(Hills *points, const char *file, const ElevationModel *terrain) {
  if (!looks_like_xml(file))
    return points->load(file);
  GpxTerrainHeight ground;
  if (terrain)
    ground = [terrain](double lat, double lon) {
      return terrain->height(angles::deg2rad(lat), angles::deg2rad(lon));
    };
  return load_gpx(file, points, ground);
}

// Whether the first 64 KiB of `file` hold a NUL byte: a binary file, which neither a GPX file
// nor a list of points is.
static bool has_nul_byte(const char *file) {
  FILE *fp = fopen(file, "rb");
  if (!fp)
    return false;
  std::vector<char> buf(65536);
  const size_t n = fread(buf.data(), 1, buf.size(), fp);
  fclose(fp);
  return std::find(buf.begin(), buf.begin() + n, '\0') != buf.begin() + n;
}

// Whether `file` is of size 0: an empty track, of no points.
static bool is_empty_file(const char *file) {
  struct stat st;
  return stat(file, &st) == 0 && st.st_size == 0;
}

int Picture::load_track(const char *file, std::string *why) {
  clear_track();
  Hills *points = new Hills();
  const char *reason = nullptr;
  if (load_points(points, file, pan->get_line_of_sight().terrain()) != 0)
    reason = "it cannot be read";
  else if (has_nul_byte(file))
    reason = "it is no text file: a track is a GPX file or a list of points";
  else if (points->get_num() == 0 && !is_empty_file(file))
    reason = "it holds no point: a track is a GPX file or a list of points";
  if (reason) {
    if (why)
      *why = reason;
    points->clobber();
    delete points;
    return 1;
  }
  for (int i = 0; i < points->get_num(); i++)
    points->get(i)->flags |= HILL_TRACK_POINT;
  track_points = points;
  pan->add_hills(track_points);
  return 0;
}

void Picture::set_focal_length_35mm(double s) {
  if (!loaded())
    return;
  pan->set_scale(img.width * s / 35.0);
}

double Picture::get_focal_length_35mm() const {
  if (!loaded())
    return NAN;
  return pan->get_scale() * 35.0 / img.width;
}

// ---- fit -----------------------------------------------------------------------------------

int Picture::calibrate() {
  const int n = known_hills->get_num();
  std::vector<double> projected(2 * n);
  for (int i = 0; i < n; i++) {
    Hill *m = known_hills->get(i);
    projected[2 * i] = m->x;
    projected[2 * i + 1] = m->y;
    if (std::isnan(m->placed_x) || std::isnan(m->placed_y)) {
      m->placed_x = m->x;
      m->placed_y = m->y;
      m->placed_by_camera = true;
    }
    m->x = m->placed_x;
    m->y = m->placed_y;
  }
  int ret = pan->calibrate(known_hills);
  if (ret != 0) {
    for (int i = 0; i < n; i++) {
      Hill *m = known_hills->get(i);
      m->x = projected[2 * i];
      m->y = projected[2 * i + 1];
    }
  }
  return ret;
}

// ---- colour of a direction ----------------------------------------------------------------

int Picture::get_pixel(ScanImage::mode_t m, double a_alph, double a_nick, int *r, int *g,
                       int *b) const {
  // A picture loaded with its size only has no colour to give.
  if (!loaded() || img.data.empty())
    return 1;
  double px, py;
  if (pan->get_coordinates(a_alph, a_nick, &px, &py) != 0)
    return 1;
  return ScanImage::get_pixel(&img, m, px + img.width * 0.5, py + img.height * 0.5, r, g, b);
}

// ---- hill export --------------------------------------------------------------------------

int Picture::export_hills(const char *file, FILE *fp, ExportFormat format) {
  if (!have_vardel_info) {
    fprintf(stderr, "No vardel info available for %s.\n", img_file ? img_file : "(none)");
    return 0;
  }
  Hills *points = nullptr;
  if (file) {
    points = new Hills();
    if (load_points(points, file, pan->get_line_of_sight().terrain()) != 0) {
      delete points;
      return 1;
    }
    for (int i = 0; i < points->get_num(); i++)
      points->get(i)->flags |= HILL_EXPORT;
    pan->add_hills(points);
  }

  const int W = img.width, H = img.height;
  std::vector<ExportedHill> rows;
  for (const ShownHill &s : shown_hills(false))
    if (!file || (s.hill->flags & HILL_EXPORT))
      rows.push_back(s.row);
  ExportCamera camera;
  camera.image = img_file;
  camera.camera = pan->camera();
  camera.camera.width = W;
  camera.camera.height_px = H;
  write_hill_export(format, camera, rows, fp);

  if (points) {
    pan->remove_hills(HILL_EXPORT);
    points->clobber();
    delete points;
  }
  return 0;
}

std::vector<Picture::ShownHill> Picture::shown_hills(bool with_hidden) const {
  std::vector<ShownHill> out;
  if (!have_vardel_info)
    return out;
  const int W = img.width, H = img.height;
  Hills *visible = pan->get_visible_hills();
  for (int i = 0; i < visible->get_num(); i++) {
    const Hill *m = visible->get(i);
    if ((m->flags & HILL_DUPLICATE) || ((m->flags & HILL_HIDDEN) && !with_hidden))
      continue;
    int px, py, height, distance;
    if (!round_to_int(m->x + W * 0.5, &px) || !round_to_int(m->y + H * 0.5, &py))
      continue;
    if (px < 0 || px > W || py < 0 || py > H)
      continue;
    // A height or distance that is no number cannot be written as one: such a hill is left
    // out rather than printed with a made-up value.
    if (!round_to_int(m->height, &height) || !round_to_int(pan->get_real_distance(m), &distance))
      continue;
    out.push_back(
        {m,
         {m->name, angles::rad2deg(m->phi), angles::rad2deg(m->lam), height, px, py, distance},
         (m->flags & HILL_HIDDEN) != 0});
  }
  return out;
}

// ---- distortion profiles ------------------------------------------------------------------

// Profile names. A name is "<make>_<model>_<focal length, 2 decimals>_mm" as long as it is at
// most profile_name_max bytes and holds no byte that the preferences file gives a meaning to.
// Otherwise each such byte becomes '_' and the name is cut to leave room for "_" and the FNV-1a
// hash (32 bits, offset basis 2166136261, prime 16777619, over the bytes of the full name before
// any replacement) as 8 lower-case hexadecimal digits: the name is the same in every run and
// build, and cameras whose names differ only in the part cut off or in a replaced byte keep
// names of their own. Bytes from 0x80 up (UTF-8) are kept: the file holds names as bytes and
// only line breaks and ']' end a group's name there; a cut never splits a UTF-8 sequence.
//
// 80 bytes hold the make and model of real cameras with room to spare (makes run to about 20
// bytes, models to about 40, "_<focal>_mm" to 11), and stay well below the 125 bytes the
// toolkit can hold as a group name (PreferencesProfileStore::max_name_bytes).
static const size_t profile_name_max = 80;

namespace {

uint32_t fnv1a_32(const std::string &s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Bytes that never appear in a profile name: every control character (line breaks included, as
// the file is read line by line), '[' and ']' (a group's name in the file is written in
// brackets) and '/' (separates a group from the group inside it).
bool unsafe_in_profile_name(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '[' || c == ']' || c == '/';
}

} // namespace

std::string distortion_profile_name(const char *make, const char *model, double focal_length) {
  char focal[64];
  snprintf(focal, sizeof(focal), "%.2f", focal_length);
  const std::string full = std::string(make) + "_" + model + "_" + focal + "_mm";
  std::string name = full;
  bool replaced = false;
  for (char &c : name) {
    if (unsafe_in_profile_name(static_cast<unsigned char>(c))) {
      c = '_';
      replaced = true;
    }
  }
  if (!replaced && name.size() <= profile_name_max)
    return name;
  char hash[16];
  snprintf(hash, sizeof(hash), "_%08x", static_cast<unsigned>(fnv1a_32(full)));
  size_t keep = profile_name_max - strlen(hash);
  if (keep < name.size()) {
    // Back to the start of a UTF-8 sequence (continuation bytes are 10xxxxxx).
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
      keep--;
    name.resize(keep);
  }
  return name + hash;
}

int Picture::get_distortion_profile_name(char *buf, int buflen) {
  if (!md.manufacturer() || !md.model() || buflen <= 0)
    return 1;
  const std::string name =
      distortion_profile_name(md.manufacturer(), md.model(), md.focal_length());
  int n = snprintf(buf, buflen, "%s", name.c_str());
  return (n < 0 || n >= buflen) ? 1 : 0;
}

int Picture::load_distortion_params(const char *prof_name) {
  if (!profiles)
    return 1;
  int found = 0;
  found += profiles->get(prof_name, "k0", &pan->parms.k0);
  found += profiles->get(prof_name, "k1", &pan->parms.k1);
  found += profiles->get(prof_name, "x0", &pan->parms.x0);
  return found == 0 ? 1 : 0;
}

int Picture::save_distortion_params(const char *prof_name, int force) {
  if (!profiles)
    return 1;
  if (!force && profiles->has(prof_name, "k0"))
    return 1;
  if (profiles->set(prof_name, "k0", pan->parms.k0) != 0)
    return 1;
  profiles->set(prof_name, "k1", pan->parms.k1);
  profiles->set(prof_name, "x0", pan->parms.x0);
  return 0;
}

std::string load_failure_reason(const char *file) {
  struct stat st;
  if (stat(file, &st) != 0)
    return strerror(errno);
  if (!S_ISREG(st.st_mode))
    return "not a regular file";
  FILE *fp = fopen(file, "rb");
  if (!fp)
    return strerror(errno);
  unsigned char head[8] = {0};
  const size_t n = fread(head, 1, sizeof(head), fp);
  fclose(fp);
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n == sizeof(head) && memcmp(head, png, sizeof(png)) == 0)
    return "a PNG picture, not a JPEG picture";
  // Every JPEG file starts with the start-of-image marker FF D8.
  if (n < 2 || head[0] != 0xff || head[1] != 0xd8)
    return "not a JPEG picture";
  return "damaged, unsupported or too large JPEG data";
}

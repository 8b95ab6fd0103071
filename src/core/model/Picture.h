// Picture: the model of one photograph: its decoded pixels, its metadata, its panorama with the
// known hills and a GPS track, the fit of the view parameters, the hill export and the colour it
// shows in a given direction. The image view shows one; the stitcher and the batch modes use it
// without a window.

#ifndef VARDEL_PICTURE_H
#define VARDEL_PICTURE_H

#include "Hill.h"
#include "HillExport.h"
#include "ImageMetaData.h"
#include "Panorama.h"
#include "PixelImage.h"
#include "ProfileStore.h"
#include "ScanImage.h"

#include <cstdio>
#include <memory>
#include <string>

/// The distortion profile name of a camera: "<make>_<model>_<focal length, 2 decimals>_mm"
/// (focal length in millimetres as EXIF gives it) when that is at most 80 bytes and holds no
/// control character, '[', ']' or '/'. Otherwise those bytes become '_', the name is cut to 71
/// bytes (never inside a UTF-8 sequence) and "_" and the 32-bit FNV-1a hash of the full name in
/// 8 lower-case hexadecimal digits are appended: at most 80 bytes, the same in every run, and
/// distinct for distinct cameras but for hash collisions. `make` and `model` are not null.
std::string distortion_profile_name(const char *make, const char *model, double focal_length);

/// One picture with its view. Picture coordinates of a hill (x, y) are pixels from the picture
/// centre, x right, y down, with exact halves of the size: the centre of pixel column c (row r)
/// is x = c − w/2 (y = r − h/2), w/2 = 0.5 · w also for an odd width; a position lies in column
/// round(x + w/2), row round(y + h/2), round() half to even. Angles at the panorama's setters and
/// getters are degrees. The lens distortion profiles are read from and written to the store given
/// at construction (not owned; null: no profiles).
/// `v` rounded half to even into *out (pixels); false when v is not finite or outside ±1e9, so
/// that callers skip what cannot be written or drawn rather than convert it (the conversion of
/// such a value is undefined).
bool round_to_int(double v, int *out);

/// Whether `m` is hidden: covered by a nearer hill (HILL_HIDDEN, set by the panorama's hidden
/// test) or hidden by the user (HILL_USER_HIDDEN, which only set_user_hidden changes).
inline bool hill_hidden(const Hill *m) {
  return (m->flags & (HILL_HIDDEN | HILL_USER_HIDDEN)) != 0;
}
/// The user hides `m` (HILL_USER_HIDDEN: it stays hidden through every change of the view) or
/// shows it: both bits are cleared, so a hill the hidden test covered shows until that test
/// runs again.
inline void set_user_hidden(Hill *m, bool hidden) {
  if (hidden)
    m->flags |= HILL_USER_HIDDEN;
  else
    m->flags &= ~(HILL_USER_HIDDEN | HILL_HIDDEN);
}

/// Why a picture could not be loaded from `file`, for the user: the system's message when it
/// cannot be opened, "not a regular file", "a PNG picture, not a JPEG picture", "not a JPEG
/// picture", or "damaged, unsupported or too large JPEG data" for a file that starts as JPEG.
std::string load_failure_reason(const char *file);

class Picture {
public:
  explicit Picture(ProfileStore *profiles = nullptr);
  ~Picture();
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  /// Decodes the JPEG `file` and takes its viewpoint, view angles, focal length, projection and
  /// distortion (from its record, else EXIF, else the camera's distortion profile, else for a
  /// rectilinear picture the lens database, with the line "<file>: distortion from the lens
  /// database: …" on standard error, else 0; distortion_source() tells which).
  /// Empties the known hills; the hill data and the track stay. 0 when the picture was loaded.
  /// 1 when `file` is missing or does not decode as decode_jpeg_file says (also when its
  /// pixels take more than `max_bytes` bytes): the line `Could not load image <file>` goes to
  /// standard error after the decoder's messages, and the picture stays as it was (the one
  /// loaded before, or none).
  int load_image(const char *file, size_t max_bytes = max_decoded_bytes);
  /// load_image with the pixels of `file` already decoded into `decoded` (decode_jpeg_file,
  /// its messages already shown); they are taken and `decoded` is left empty. An empty
  /// `decoded` is a picture that did not decode: reported as by load_image, 1.
  int load_image(const char *file, PixelImage *decoded);
  /// load_image that takes only the picture's size from its markers (read_jpeg_size): the
  /// pixels stay empty, enough for the hill export; the picture then shows no colour.
  int load_image_size(const char *file);
  /// Whether a picture was loaded.
  bool loaded() const { return img_file != nullptr; }
  /// Path of the loaded picture, or null.
  const char *get_image_filename() const { return img_file; }
  /// Writes the picture as loaded, with the current parameters as its record, to `file` (which
  /// may be the picture's own path), with the orientation tags other programs read
  /// (ImageMetaData::write_orientation_tags). 0 on success, 1 on failure (reported on standard
  /// error).
  int save_image(const char *file);

  /// The decoded pixels (empty before a picture is loaded).
  const PixelImage &pixels() const { return img; }
  int width() const { return img.width; }
  int height() const { return img.height; }

  /// Loads the mountain data file into the panorama. Its result (1: unreadable).
  int load_data(const char *file) { return pan->load_data(file); }
  /// Takes the elevation model `t` for the line of sight and the skyline (Panorama::set_terrain;
  /// null: none) and puts a viewpoint without a height, or below the ground, on it
  /// (stand_on_terrain: the ground's height + 2 m). Whether it set the viewpoint's height.
  bool set_terrain(std::shared_ptr<const ElevationModel> t);
  /// Replaces the GPS track by the points of `file`: data file format, or GPX (load_gpx) when
  /// the file begins as XML; an empty file is a track of no points. 1 when it cannot be read,
  /// or when it is neither (a file with a NUL byte, as pictures and elevation models have, or a
  /// text that gives no point), with the reason
  /// in `why` (when not null) as words to follow "Could not load the track <file>: "; the old
  /// track is gone in any case.
  int load_track(const char *file, std::string *why = nullptr);
  /// Drops the GPS track (its points leave the panorama and are destroyed).
  void clear_track();

  /// Focal length for 35 mm film, millimetres: scale = picture width · s / 35. Ignored while no
  /// picture is loaded (there is no width to scale with).
  void set_focal_length_35mm(double s);
  /// scale · 35 / picture width, millimetres; NaN while no picture is loaded.
  double get_focal_length_35mm() const;
  /// Whether the picture itself defined direction, nick, tilt and a nonzero focal length.
  bool has_vardel_info() const { return have_vardel_info; }

  /// Where the distortion values of the last load_image came from.
  enum DistortionSource {
    DISTORTION_NONE,         ///< nothing known: k0 = k1 = x0 = 0
    DISTORTION_RECORD,       ///< the picture's own record
    DISTORTION_PROFILE,      ///< the saved distortion profile of the camera
    DISTORTION_LENS_DATABASE ///< the lens database (lens_database_distortion), x0 = 0
  };
  DistortionSource distortion_source() const { return dist_source; }
  /// One line for a status display saying where the distortion came from, e.g. "distortion
  /// from the lens database: Ricoh GR, fixed lens at 18.3 mm (ptlens, fitted: error up to 0.25
  /// px, rms 0.08 px)", "distortion from the picture's record", "distortion from the profile
  /// <name>", "no distortion known". Empty before a picture is loaded. It describes the values
  /// as loaded, not later changes.
  const std::string &distortion_source_text() const { return dist_source_text; }

  /// Fits the view parameters to the known hills: each known hill's placed position (placed_x,
  /// placed_y) is its observation; one not placed yet is placed where it is projected now. The
  /// panorama's fit reads them as the hills' x, y; after a fit the pipeline projects every
  /// visible hill again, after a failed one the known hills get back their projected positions.
  /// The panorama's result: 0 when it succeeded.
  int calibrate();

  /// Writes the hills the picture shows, as tab-separated text with a three-line header, to
  /// `fp`: those of the data file, or with `file` given only the points of that file. A hill is
  /// written when it is visible, neither hidden nor a duplicate, and its pixel (px, py) =
  /// (round(x + width/2), round(y + height/2)), exact halves, lies in 0 … width, 0 … height
  /// (edges included), as "name, height (m), px, py, distance (m)", the numbers rounded half to
  /// even. 0 when done (also when the picture has no parameters: a
  /// message goes to standard error and nothing to `fp`), 1 when `file` cannot be read.
  /// `format` other than tsv writes the same hills in that format (write_hill_export). `file`
  /// may also be a GPX file (load_points).
  int export_hills(const char *file, FILE *fp, ExportFormat format = ExportFormat::tsv);

  /// One hill the picture shows, as export_hills decides: the hill, its export row (pixel, height
  /// and distance rounded as the export prints them) and whether the hidden test or the terrain
  /// hides it.
  struct ShownHill {
    const Hill *hill;
    ExportedHill row;
    bool hidden;
  };
  /// The hills of the data file export_hills writes, in its order, for the current view; with
  /// `with_hidden` also those it leaves out as hidden (HILL_HIDDEN), marked so. Empty without
  /// parameters.
  std::vector<ShownHill> shown_hills(bool with_hidden) const;

  /// The profile name of the picture's camera (distortion_profile_name of the EXIF make, model
  /// and focal length) into `buf` of `buflen` bytes. 1 when make or model is unknown, or when the
  /// name did not fit (cut short).
  int get_distortion_profile_name(char *buf, int buflen);
  /// Reads "k0", "k1", "x0" of profile `prof_name` into the view parameters (missing entries
  /// leave their value). 1 when the profile held none of them (or there is no store).
  int load_distortion_params(const char *prof_name);
  /// Stores the current k0, k1, x0 as profile `prof_name`. 1 (nothing written) when a profile of
  /// that name exists and `force` is 0, when there is no store, or when the store refuses.
  int save_distortion_params(const char *prof_name, int force);

  /// The colour (0 … 65025 per component) the picture shows in the direction with bearing
  /// `a_alph` and elevation `a_nick` (radians), sampled with `m` at the picture position of that
  /// direction plus exact halves of the picture's size (pixel centres at whole numbers). 0 with
  /// the colour; 1 when no picture is loaded or the picture does not show that direction.
  /// Only reads the picture and the view, so threads may call it at once.
  int get_pixel(ScanImage::mode_t m, double a_alph, double a_nick, int *r, int *g, int *b) const;

  /// The decoded pixels for painting over (what degrades a picture on purpose: the tests and
  /// benchmarks of the skyline search); the size must stay.
  PixelImage &pixels_to_paint() { return img; }
  /// The picture file's record and EXIF data as loaded.
  const ImageMetaData &metadata() const { return md; }
  /// The panorama: the hills, the viewpoint, the view parameters and the terrain (owned by the
  /// picture, never null).
  Panorama *panorama() { return pan; }
  const Panorama *panorama() const { return pan; }
  /// The panorama's hills in view now (Panorama::get_visible_hills).
  Hills *visible_hills() { return pan->get_visible_hills(); }

  /// The hills the user placed on their peaks, in the order they were made known (the list is
  /// the picture's; the hills belong to the panorama).
  const Hills *known() const { return known_hills; }
  bool is_known(const Hill *m) const { return known_hills->contains(m) != 0; }
  /// Appends `m` to the known hills unless it is there; its placement is left as it is.
  void make_known(Hill *m) {
    if (!known_hills->contains(m))
      known_hills->add(m);
  }
  /// Takes `m` out of the known hills (nothing when it is not there).
  void make_unknown(const Hill *m) { known_hills->remove(m); }
  /// Empties the known hills.
  void clear_known() { known_hills->clear(); }
  /// The GPS track's points, or null while there is no track (owned by the picture).
  const Hills *track() const { return track_points; }

private:
  PixelImage img;      ///< the decoded picture
  ImageMetaData md;    ///< the picture file's record and EXIF data
  Panorama *pan;       ///< owned
  Hills *known_hills;  ///< hills the user placed on their peaks, owned list (not the hills)
  Hills *track_points; ///< the GPS track, owned with its points, or null
  char *img_file;      ///< owned copy of the picture's path, or null
  bool have_vardel_info;

  ProfileStore *profiles; ///< not owned, or null
  DistortionSource dist_source = DISTORTION_NONE;
  std::string dist_source_text;
};

#endif

// Panorama: the viewpoint, the hill lists derived from it, the projection model and the view
// parameters of one picture, kept current by a four-stage update pipeline.

#ifndef VARDEL_PANORAMA_H
#define VARDEL_PANORAMA_H

#include "Angles.h"
#include "CalibrationReport.h"
#include "Camera.h"
#include "CloseSlots.h"
#include "Geodesy.h"
#include "HiddenTest.h"
#include "Hill.h"
#include "HillSlots.h"
#include "HillStore.h"
#include "LineOfSight.h"

#include <memory>
#include <vector>

/// Every setter stores its value and re-runs the pipeline from the first stage the value
/// affects: (1) distance and bearing of every hill near the viewpoint, then the complete list
/// sorted by bearing; (2) the close list with elevation angles; (3) the visible list and the
/// hidden test; (4) the picture positions of the visible hills.
/// The complete list holds the hills near the viewpoint: those of the data files' tiles that
/// may hold a hill passing the close test at the lowest ratio the visibility control offers
/// (HillStore, ratio lowest_ratio, or the current ratio when lower), and every hill handed in
/// through add_hills. A data file's other hills cannot be close at any setting of the control,
/// and are reached through get_all_hills and set_viewpoint(name). The per-hill values of the
/// pipeline are kept in contiguous arrays, one per field (HillSlots for the complete list,
/// CloseSlots for the close list), in the order the hills are stored;
/// the hills' own fields are written for every hill of the complete list (alph, dist) and of
/// the close list (a_nick). Public angles are degrees, heights and distances
/// metres; inside, every angle is radians. The geometry of each stage is Geodesy's.
/// Frames of the angles: latitude north positive, longitude east positive; the bearing (centre
/// angle, a hill's alph) from north toward growing longitude, i.e. clockwise seen from above,
/// in [0, 2π) for hills; nick (the camera's, a hill's a_nick) above the viewpoint's horizontal
/// plane, up positive; tilt > 0 raises the horizon toward the right of the picture.
///
/// Ownership of the hills: the hills of the data files belong to the panorama's one HillStore
/// (made with the panorama, destroyed with it; nothing else deletes them). The hills handed in
/// through add_hills stay their caller's (a Picture owns its track points and the points of a
/// hill export, and takes them out with remove_hills before it destroys them). The lists the
/// getters return belong to the panorama and hold references only.
class Panorama {
public:
  /// No hills, viewpoint at 0° N 0° E and 0 m, rectilinear model, scale 3500.
  Panorama();
  /// Destroys the hill store and with it every hill of the data files (pointers to them, as
  /// the lists hand out, dangle from then on); the hills handed in through add_hills are left
  /// to their owner.
  ~Panorama();
  Panorama(const Panorama &) = delete;
  Panorama &operator=(const Panorama &) = delete;

  /// Adds the hills of the data file `name` (the panorama's HillStore owns them, indexes them
  /// and marks duplicates within the file), marks duplicates over the complete list and runs
  /// stage 1.
  /// 1 with "Could not load datafile <name>" on standard error.
  int load_data(const char *name);
  /// Appends the hills of `h` (shared with the caller, who removes them again with
  /// remove_hills before destroying them), marks duplicates and runs stage 1.
  void add_hills(Hills *h);
  /// Drops every hill handed in through add_hills that carries any of the bits `flags` from all
  /// three lists, keeping the order of the others; the hills are not destroyed and no stage
  /// runs. (Hills of the data files never carry HILL_TRACK_POINT or HILL_EXPORT.)
  void remove_hills(int flags);
  Hills *get_hills() { return complete_hills; }
  Hills *get_close_hills() { return close_hills; }
  Hills *get_visible_hills() { return visible_hills; }
  /// Every hill of the data files, near the viewpoint or not, in their files' order, followed
  /// by those handed in through add_hills; the list is made anew by each call (the same list
  /// object every time). Makes every hill of the files.
  Hills *get_all_hills();
  /// How many hills of the data files (not those handed in through add_hills) lie within
  /// `metres` of the viewpoint (horizontal distance) among those the control can show, the
  /// complete list: a data file for another region gives none. 0 while the viewpoint has no
  /// position (NaN latitude or longitude).
  int data_hills_within(double metres);

  /// The lowest visibility ratio the interactive control offers; the complete list holds every
  /// hill that can be close at it.
  static constexpr double lowest_ratio = 0.01;

  /// Takes the hill named exactly `name` as viewpoint (the last of several, each reported on
  /// standard error; those of the complete list in its order first, then the data files' others
  /// in their order). 1 with "Could not find exactly one entry for <name>." when none.
  int set_viewpoint(const char *name);
  /// Takes position and name of `m` as viewpoint (a null hill is ignored), then stage 1.
  void set_viewpoint(const Hill *m);
  /// Name of the hill chosen as viewpoint, or null.
  const char *get_viewpoint() const { return view_name; }
  void set_view_lat(double lat);       ///< degrees, north positive; then stage 1
  void set_view_long(double lon);      ///< degrees, east positive; then stage 1
  void set_view_height(double height); ///< metres above sea level, then stage 1
  double get_view_lat() const { return angles::rad2deg(view_phi); }  ///< degrees north
  double get_view_long() const { return angles::rad2deg(view_lam); } ///< degrees east
  double get_view_height() const { return view_height; }

  /// Close threshold: a hill is close when height / horizontal distance exceeds it. Then stage 2
  /// (stage 1 when it is below the ratio the complete list was gathered for).
  void set_height_dist_ratio(double r);
  double get_height_dist_ratio() const { return height_dist_ratio; }
  /// Hidden threshold (slope in the picture). Then stage 3, which holds the hidden test.
  void set_hide_value(double h);
  double get_hide_value() const { return hide_value; }

  /// Bearing of the picture centre, degrees from north toward growing longitude (clockwise
  /// seen from above), stored as given (not folded); then stage 3.
  void set_direction(double a);
  /// Camera pitch, degrees above the horizontal plane, up positive; then stage 4.
  void set_nick_angle(double a);
  /// Camera roll about the viewing axis, degrees: positive raises the horizon toward the right
  /// of the picture (the picture's content turns counterclockwise on the screen); then stage 4.
  void set_tilt_angle(double a);
  void set_scale(double s); ///< focal length in pixels; then stage 4
  void set_distortion_params(double k0, double k1, double x0);                ///< then stage 4
  double get_direction() const { return angles::rad2deg(parms.a_direction); } ///< degrees
  double get_nick_angle() const { return angles::rad2deg(parms.a_nick); }     ///< degrees
  double get_tilt_angle() const { return angles::rad2deg(parms.a_tilt); }     ///< degrees
  double get_scale() const { return parms.scale; }
  void get_distortion_params(double *k0, double *k1, double *x0) const;

  /// Replaces the projection model, then stage 1. A value other than PROJECTION_RECTILINEAR and
  /// PROJECTION_CYLINDRICAL is reported on standard error and gives the rectilinear model (and
  /// get_projection() then reports PROJECTION_RECTILINEAR, the model in use).
  void set_projection(Camera::Projection_t p);
  Camera::Projection_t get_projection() const { return projection_type; }

  /// Calibrates the view parameters from the known hills `h` (their x, y at the time of the
  /// call: where the user placed them, pixels from the picture centre) with
  /// calibration::calibrate, keeps its report (get_calibration_report) and prints it on
  /// standard error; on success (0) runs stage 3. 1 on failure, parms unchanged.
  int calibrate(Hills *h);
  /// The camera as one value: the viewpoint (degrees, metres), parms and the projection; the
  /// picture size is the picture's (0 here).
  Camera camera() const;
  /// The report of the last calibrate call (a failed one with status 1 and no reason before
  /// the first call).
  const CalibrationReport &get_calibration_report() const { return report; }
  /// Picture position (pixels from the centre, x right, y down) of the direction with bearing
  /// `a_alph` (radians from north toward growing longitude) and elevation `a_nick` (radians,
  /// up positive). 1, leaving x and y alone, when the bearing is not visible.
  int get_coordinates(double a_alph, double a_nick, double *x, double *y);
  /// The direction the camera shows at picture position (x, y) (pixels from the centre, x
  /// right, y down): bearing `a_alph` in [0, 2π) and elevation `a_nick`, radians, the inverse of
  /// get_coordinates (projection::unproject). 1, leaving both alone, when no visible direction
  /// projects there (a position beyond the model's view) or a value is no number.
  int direction_at(double x, double y, double *a_alph, double *a_nick);
  /// Orders `h` by the angle between each hill's direction from the viewpoint (bearing and
  /// elevation from its position, geodesy) and the direction at picture position (x, y)
  /// (direction_at), in steps of 0.1°, then by horizontal distance (dist): the hills nearest
  /// the pointed direction first; hills without a direction go last, the order kept among
  /// equals. 1, leaving `h` alone, when (x, y) has no direction.
  int sort_by_angle_from(Hills *h, double x, double y);

  /// Geodesic distance, metres, on the WGS-84 ellipsoid from the viewpoint to `m`
  /// (geodesy::geodesic_distance; heights are not used). NaN for a NaN position.
  double get_real_distance(const Hill *m) const;

  /// Takes the elevation model `t` (shared; null: none) for the line of sight: the visible hills
  /// inside it are then hidden exactly when the terrain hides them (LineOfSight), the others
  /// by the hidden test. The viewpoint's horizon is computed when stage 3 next runs after the
  /// viewpoint changed. Then stage 2.
  void set_terrain(std::shared_ptr<const ElevationModel> t);
  /// The line-of-sight test with its horizon and terrain (no terrain: its terrain() is null).
  const LineOfSight &get_line_of_sight() const { return sight; }
  /// From now on the terrain's horizons are computed on a worker thread
  /// (LineOfSight::compute_in_background with `hook`, `data`): the interactive mode.
  void compute_horizon_in_background(LineOfSight::ReadyHook hook, void *data) {
    sight.compute_in_background(hook, data);
  }
  /// Ends the worker thread of compute_horizon_in_background (LineOfSight::stop_background).
  void stop_horizon_in_background() { sight.stop_background(); }
  /// Puts a horizon the worker has finished for the viewpoint in place and decides the hills
  /// again (stage 2); true when it did, false when none is pending or it is not yet done.
  bool take_terrain_horizon();
  /// The same, first waiting for the pending horizon; false when none is pending.
  bool wait_for_terrain_horizon();

  /// Current view parameters. Writing k0, k1, x0 directly runs no stage.
  ViewParams parms;

private:
  friend struct PanoramaTestAccess;

  // The visibility and hidden tests (radians).
  int is_visible(double a_alph) const;
  void mark_hidden(Hills *hills, const unsigned char *targets = nullptr,
                   const HiddenTest::Values *values = nullptr);
  /// The hidden test decided for the visible hills (see Panorama.cpp).
  void mark_hidden_near_view();

  /// Gathers the complete list's hills (HillStore's candidates and the added hills) into the
  /// working arrays when they differ from those held, marking duplicates over them.
  void gather_hills();
  /// Drops the hills `drop` says from the working arrays, keeping the order of the others.
  template <typename Drop> void drop_hills(Drop drop);

  // The pipeline; each stage ends by running the next.
  void update_angles();
  void update_close_hills();
  void update_visible_hills();
  void update_coordinates();

  const Hill *get_pos(const char *name) const;

  double view_phi;    ///< viewpoint latitude, radians, north positive
  double view_lam;    ///< viewpoint longitude, radians, east positive
  double view_height; ///< viewpoint height, metres above sea level
  /// The viewpoint's local east/north/up frame, set at the start of stage 1.
  geodesy::Frame frame = geodesy::local_frame({0.0, 0.0, 0.0});
  char *view_name;                  ///< owned copy of the viewpoint hill's name, or null
  double height_dist_ratio;         ///< close threshold, default 0.07
  double hide_value;                ///< hidden threshold, default 1.2
  std::unique_ptr<HillStore> store; ///< the data files' hills, their one owner
  Hills *added;          ///< the hills handed in through add_hills, in that order (not owned)
  Hills *all_hills;      ///< get_all_hills' list
  Hills *complete_hills; ///< complete list, in the order of descending bearing
  Hills *close_hills;    ///< close hills, in the complete list's order
  Hills *visible_hills;  ///< visible close hills, in the same order
  Camera::Projection_t projection_type; ///< the projection model in use
  CalibrationReport report;             ///< of the last calibrate call
  LineOfSight sight;                    ///< the terrain's line of sight, used in stage 3

  /// The complete list's hills and their values for the current viewpoint, by slot (the
  /// hills' order when gathered: the data files' candidates, then the added hills). `order`
  /// lists the slots by descending bearing.
  HillSlots work;
  /// Slots of the visible list's hills, in its order (stage 3).
  std::vector<int> visible_slots;
  /// Stage 4's runs: a new number whenever the view parameters, the projection or the hills'
  /// angles changed since the last one, so a hill projected in the current run keeps x, y.
  unsigned coordinates_run = 0;
  ViewParams coordinates_parms{}; ///< the parameters of that run
  Camera::Projection_t coordinates_projection = Camera::PROJECTION_RECTILINEAR; ///< its model
  bool angles_changed = true;   ///< stage 1 ran since
  std::vector<Hill *> gathered; ///< the store's candidates the arrays were gathered from
  double gathered_ratio = 0;    ///< the ratio they were gathered for
  bool regather = true;         ///< the added hills or the files changed since

  /// The close list's values, one entry per position in it.
  CloseSlots close;
};

#endif

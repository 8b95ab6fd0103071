// Panorama: the viewpoint, the hill lists derived from it, the projection model and the view
// parameters of one picture, kept current by a four-stage update pipeline.

#ifndef VARDEL_PANORAMA_H
#define VARDEL_PANORAMA_H

#include "Angles.h"
#include "CalibrationReport.h"
#include "Geodesy.h"
#include "Hill.h"
#include "LineOfSight.h"
#include "ProjectionLSQ.h"
#include "ViewParams.h"

#include <memory>

/// Every setter stores its value and re-runs the pipeline from the first stage the value
/// affects: (1) distance and bearing of every hill, then the complete list sorted by bearing;
/// (2) the close list with elevation angles and the hidden test; (3) the visible list; (4) the
/// picture positions of the visible hills. Public angles are degrees, heights and distances
/// metres; inside, every angle is radians. The geometry of each stage is Geodesy's.
/// Frames of the angles: latitude north positive, longitude east positive; the bearing (centre
/// angle, a hill's alph) from north toward growing longitude, i.e. clockwise seen from above,
/// in [0, 2π) for hills; nick (the camera's, a hill's a_nick) above the viewpoint's horizontal
/// plane, up positive; tilt > 0 raises the horizon toward the right of the picture.
class Panorama {
public:
  /// No hills, viewpoint at 0° N 0° E and 0 m, rectilinear model, scale 3500.
  Panorama();
  /// Destroys every hill still in the complete list.
  ~Panorama();
  Panorama(const Panorama &) = delete;
  Panorama &operator=(const Panorama &) = delete;

  /// Appends the data file `name` to the complete list (the panorama owns those hills), marks
  /// duplicates and runs stage 1. 1 with "Could not load datafile <name>" on standard error.
  int load_data(const char *name);
  /// Appends the hills of `h` (shared with the caller, who removes them again with
  /// remove_hills before destroying them), marks duplicates and runs stage 1.
  void add_hills(Hills *h);
  /// Drops every hill carrying any of the bits `flags` from all three lists, keeping the
  /// order of the others; the hills are not destroyed and no stage runs.
  void remove_hills(int flags);
  Hills *get_mountains() { return mountains; }
  Hills *get_close_mountains() { return close_mountains; }
  Hills *get_visible_mountains() { return visible_mountains; }

  /// Takes the hill named exactly `name` as viewpoint (the last of several, each reported on
  /// standard error). 1 with "Could not find exactly one entry for <name>." when none.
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

  /// Close threshold: a hill is close when height / arc distance exceeds it. Then stage 2.
  void set_height_dist_ratio(double r);
  double get_height_dist_ratio() const { return height_dist_ratio; }
  /// Hidden threshold (slope in the picture). Runs stage 3 only: the hidden test belongs to
  /// stage 2, so the new value takes effect at its next run.
  void set_hide_value(double h);
  double get_hide_value() const { return hide_value; }

  /// Bearing of the picture centre, degrees from north toward growing longitude (clockwise
  /// seen from above), stored as given (not folded); then stage 3.
  void set_center_angle(double a);
  /// Camera pitch, degrees above the horizontal plane, up positive; then stage 4.
  void set_nick_angle(double a);
  /// Camera roll about the viewing axis, degrees: positive raises the horizon toward the right
  /// of the picture (the picture's content turns counterclockwise on the screen); then stage 4.
  void set_tilt_angle(double a);
  void set_scale(double s); ///< focal length in pixels; then stage 4
  void set_distortion_params(double k0, double k1, double x0);                ///< then stage 4
  double get_center_angle() const { return angles::rad2deg(parms.a_center); } ///< degrees
  double get_nick_angle() const { return angles::rad2deg(parms.a_nick); }     ///< degrees
  double get_tilt_angle() const { return angles::rad2deg(parms.a_tilt); }     ///< degrees
  double get_scale() const { return parms.scale; }
  void get_distortion_params(double *k0, double *k1, double *x0) const;

  /// Replaces the projection model, then stage 1. A value other than PROJECTION_RECTILINEAR and
  /// PROJECTION_CYLINDRICAL is reported on standard error and gives the rectilinear model (and
  /// get_projection() then reports PROJECTION_RECTILINEAR, the model in use).
  void set_projection(ProjectionLSQ::Projection_t p);
  ProjectionLSQ::Projection_t get_projection() const { return projection_type; }

  /// Calibrates the view parameters from the known hills `h` (their x, y at the time of the
  /// call: where the user placed them, pixels from the picture centre) with
  /// ProjectionLSQ::calibrate, keeps its report (get_calibration_report) and prints it on
  /// standard error; on success (0) runs stage 3. 1 on failure, parms unchanged.
  int comp_params(Hills *h);
  /// The report of the last comp_params call (a failed one with status 1 and no reason before
  /// the first call).
  const CalibrationReport &get_calibration_report() const { return report; }
  /// Picture position (pixels from the centre, x right, y down) of the direction with bearing
  /// `a_alph` (radians from north toward growing longitude) and elevation `a_nick` (radians,
  /// up positive). 1, leaving x and y alone, when the bearing is not visible.
  int get_coordinates(double a_alph, double a_nick, double *x, double *y);

  /// Geodesic distance, metres, on the WGS-84 ellipsoid from the viewpoint to `m`
  /// (geodesy::geodesic_distance; heights are not used). NaN for a NaN position.
  double get_real_distance(const Hill *m) const;

  /// Takes the elevation model `t` (shared; null: none) for the line of sight: the close hills
  /// inside it are then hidden exactly when the terrain hides them (LineOfSight), the others
  /// by the hidden test. The viewpoint's horizon is computed when stage 2 next runs after the
  /// viewpoint changed. Then stage 2.
  void set_terrain(std::shared_ptr<const ElevationModel> t);
  /// The line-of-sight test with its horizon and terrain (no terrain: its terrain() is null).
  const LineOfSight &get_line_of_sight() const { return sight; }

  /// Current view parameters. Writing k0, k1, x0 directly runs no stage.
  ViewParams parms;

private:
  friend struct PanoramaTestAccess;

  // The visibility, hidden and close tests (radians).
  int is_visible(double a_alph) const;
  void mark_hidden(Hills *hills);
  int is_close(const Hill *m) const;

  // The pipeline; each stage ends by running the next.
  void update_angles();
  void update_close_mountains();
  void update_visible_mountains();
  void update_coordinates();

  const Hill *get_pos(const char *name) const;

  double view_phi;    ///< viewpoint latitude, radians, north positive
  double view_lam;    ///< viewpoint longitude, radians, east positive
  double view_height; ///< viewpoint height, metres above sea level
  /// The viewpoint's local east/north/up frame, set at the start of stage 1.
  geodesy::Frame frame = geodesy::local_frame({0.0, 0.0, 0.0});
  char *view_name;          ///< owned copy of the viewpoint hill's name, or null
  double height_dist_ratio; ///< close threshold, default 0.07
  double hide_value;        ///< hidden threshold, default 1.2
  Hills *mountains;         ///< complete list, owns the hills read by load_data
  Hills *close_mountains;   ///< close hills, in the complete list's order
  Hills *visible_mountains; ///< visible close hills, in the same order
  ProjectionLSQ *proj;      ///< current projection model, owned
  ProjectionLSQ::Projection_t projection_type;
  CalibrationReport report; ///< of the last comp_params call
  LineOfSight sight;        ///< the terrain's line of sight, used in stage 2
};

#endif

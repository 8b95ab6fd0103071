// ProjectionLSQ: the projection interface (direction to picture position) and the least-squares
// calibration of the view parameters to known hills, shared by the projection models.

#ifndef VARDEL_PROJECTIONLSQ_H
#define VARDEL_PROJECTIONLSQ_H

#include "Hill.h"
#include "ViewParams.h"

/// Base of the projection models. The formula operations take the view parameters c_view
/// (a_center), c_nick, c_tilt, scale, k0, k1, x0 and the target direction m_view (bearing) and
/// m_nick (elevation), and return pixels relative to the picture centre (x to the right, y
/// downward) or the partial derivative by the parameter in the name. Angles are radians:
/// bearings from north toward growing longitude (clockwise seen from above), elevations and
/// c_nick above the horizontal plane, up positive, c_tilt > 0 raising the horizon toward the
/// right of the picture (ViewParams). The base returns quiet NaN for every formula: the mark
/// of one that a model does not provide.
class ProjectionLSQ {
public:
  /// Projection types, stored as a plain int (also in the picture's parameter record).
  // The underlying type is fixed to int so that any stored int (a record may hold another
  // value) is a valid Projection_t and can be checked, rather than being undefined.
  typedef enum : int { PROJECTION_RECTILINEAR = 0, PROJECTION_CYLINDRICAL = 1 } Projection_t;

  virtual ~ProjectionLSQ() {}

  /// Calibrates `parms` from the known hills `h` (their alph, a_nick current, x, y placed by the
  /// user, pixels from the picture centre). Starts from a_center = first hill's bearing, no nick
  /// or tilt, and the scale between the first two hills; fits a_center, a_nick, a_tilt, scale,
  /// then with four or more hills also k0, k1, x0 (reset to 0 first, a reset that stays even
  /// on failure; "Performing calibration" on standard error). 0 on success; 1 on failure with
  /// one line on standard error ("Please position at least 2 hills", "Could not determine
  /// initial scale value (%f)", "Could not determine reasonable view parameters"), `parms`
  /// then unchanged apart from that reset. A fit is judged by its scale only (≥ 50 px/rad).
  virtual int comp_params(const Hills *h, ViewParams *parms);
  /// Half-width, radians of bearing on either side of a_center, of the sector whose bearings
  /// count as visible; the base's 0 makes nothing visible.
  virtual double get_view_angle() { return 0.0; }

  virtual double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  virtual double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  /// Both positions at once, bit for bit (mac_x, mac_y) of the same arguments: the base calls
  /// the two, a model whose formulas share their work computes that work once.
  virtual void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0,
                      double k1, double x0, double m_view, double m_nick, double *x, double *y);
  virtual double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                              double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                               double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                              double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);

  /// Writes the picture position (pixels from the centre, x right, y down) of the direction
  /// with bearing `alph` (radians from north toward growing longitude) and elevation `a_nick`
  /// (radians, up positive). The bearing is first moved by 2π at most once to the side of north
  /// nearer to parms->a_center. Returns 0.
  int get_coordinates(double alph, double a_nick, const ViewParams *parms, double *x, double *y);
  /// |d1 − d2| / |a1 − a2|: pixels per radian between two hills with bearings a1, a2 (radians)
  /// and x positions d1, d2 (pixels); +inf for equal bearings, NaN when both are equal.
  double comp_scale(double a1, double a2, double d1, double d2);
  /// One Levenberg-Marquardt run (GSL lmsder, at most 100 steps, stopping after the first one
  /// that reports a nonzero status) fitting a_center, a_nick, a_tilt, scale and, when
  /// `distortion_correct` is nonzero, k0, k1, x0, starting from `parms` and writing the position
  /// reached back into it. Needs 2N ≥ 4 (or 7) residuals for N hills; with fewer nothing is fitted.
  /// Returns 0.
  int lsq(const Hills *h, ViewParams *parms, int distortion_correct);
  /// 1 / cos a.
  double sec(double a);
};

#endif

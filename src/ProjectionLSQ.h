// ProjectionLSQ: the projection interface (direction to picture position) and the least-squares
// calibration of the view parameters to known hills, shared by the projection models.

#ifndef VARDEL_PROJECTIONLSQ_H
#define VARDEL_PROJECTIONLSQ_H

#include "Hill.h"
#include "ViewParams.h"

/// Base of the projection models. The formula operations take the view parameters c_view
/// (a_center), c_nick, c_tilt, scale, k0, k1, x0 and the target direction m_view (bearing) and
/// m_nick (elevation), angles in radians, and return pixels relative to the picture centre
/// (x to the right, y downward) or the partial derivative by the parameter in the name. The
/// base returns quiet NaN for every formula: the mark of one that a model does not provide.
class ProjectionLSQ {
public:
  /// Projection types, stored as a plain int (also in the picture's parameter record).
  typedef enum { PROJECTION_RECTILINEAR = 0, PROJECTION_CYLINDRICAL = 1 } Projection_t;

  /// π as 2·asin(1), set before main runs.
  static double pi;

  virtual ~ProjectionLSQ() {}

  /// Calibrates `parms` from the known hills `h` (their alph, a_nick current, x, y placed by the
  /// user, pixels from the picture centre). 0 on success, 1 on failure with a message on
  /// standard error; with four or more hills k0, k1, x0 of `parms` are reset to 0 first.
  virtual int comp_params(const Hills *h, ViewParams *parms);
  /// Half-width, radians, of the sector around a_center whose bearings count as visible.
  virtual double get_view_angle() { return 0.0; }

  virtual double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  virtual double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dscale(double c_view, double c_nick, double c_tilt, double scale,
                              double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale,
                               double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale,
                              double k0, double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);
  virtual double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick);

  /// Writes the picture position (pixels from the centre) of the direction with bearing `alph`
  /// and elevation `a_nick` (radians). The bearing is first moved by 2π at most once to the side
  /// of north nearer to parms->a_center. Returns 0.
  int get_coordinates(double alph, double a_nick, const ViewParams *parms, double *x, double *y);
  /// |d1 − d2| / |a1 − a2|: pixels per radian between two hills.
  double comp_scale(double a1, double a2, double d1, double d2);
  /// One Levenberg-Marquardt run (at most 100 steps) fitting a_center, a_nick, a_tilt, scale
  /// and, when `distortion_correct` is nonzero, k0, k1, x0; updates `parms` in place; returns 0.
  int lsq(const Hills *h, ViewParams *parms, int distortion_correct);
  /// 1 / cos a.
  double sec(double a);
};

#endif

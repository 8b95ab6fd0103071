// ProjectionCylindrical: the model of a panoramic picture, x linear in the bearing, y in the
// tangent of the elevation above the camera's pitch, both turned by the roll.

#ifndef VARDEL_PROJECTIONCYLINDRICAL_H
#define VARDEL_PROJECTIONCYLINDRICAL_H

#include "ProjectionLSQ.h"

/// Projection type PROJECTION_CYLINDRICAL. scale is in pixels per radian of bearing; k0, k1, x0
/// are accepted and ignored (see ProjectionCylindrical_funcs.h for the formulas). Stateless.
class ProjectionCylindrical : public ProjectionLSQ {
public:
  ~ProjectionCylindrical() override {}

  /// 6.2831853 rad (2π to seven decimals): every bearing is visible.
  double get_view_angle() override;

  double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
               double x0, double m_view, double m_nick) override;
  double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
               double x0, double m_view, double m_nick) override;
  void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
              double x0, double m_view, double m_nick, double *x, double *y) override;
  double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_x_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                      double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                      double k1, double x0, double m_view, double m_nick) override;

  /// The model does not depend on k0, k1, x0: these derivatives are 0 (not the base's NaN), and
  /// the calibration never fits those terms (lens_terms() is the base's none).
  double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
};

#endif

// ProjectionRectilinear: the model of an ordinary photograph, a pinhole camera with pitch, roll,
// a horizontal shift of the projection centre and a two-term radial lens distortion.

#ifndef VARDEL_PROJECTIONRECTILINEAR_H
#define VARDEL_PROJECTIONRECTILINEAR_H

#include "ProjectionLSQ.h"

/// Projection type PROJECTION_RECTILINEAR. Provides all sixteen formulas (see
/// ProjectionRectilinear_funcs.h): scale is the focal length in pixels, x0 a horizontal shift in
/// units of the focal length, k0 and k1 the coefficients of r² and r⁴ about the picture centre.
/// The calibration may fit k0, k1, x0 too (lens_terms()), when the known hills support them.
/// Stateless; the calibration is the base's.
class ProjectionRectilinear : public ProjectionLSQ {
public:
  ~ProjectionRectilinear() override {}

  /// 1.0471976 rad (60°, written to seven decimals): a bearing is visible when it lies strictly
  /// less than this from a_center.
  double get_view_angle() override;
  /// FIT_K0 | FIT_K1 | FIT_X0.
  unsigned lens_terms() const override { return FIT_K0 | FIT_K1 | FIT_X0; }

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
  double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                       double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dscale(double c_view, double c_nick, double c_tilt, double scale, double k0,
                      double k1, double x0, double m_view, double m_nick) override;
  double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
  double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                   double x0, double m_view, double m_nick) override;
};

#endif

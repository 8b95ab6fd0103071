// ProjectionRectilinear: the class members forward to the formula unit; only the visible sector
// is the class's own.

#include "ProjectionRectilinear.h"

#include "ProjectionRectilinear_funcs.h"

// π/3 to seven decimals, as the visibility test has always used it.
double ProjectionRectilinear::get_view_angle() { return 1.0471976; }

// With zero nick, tilt, shift and distortion, a target at elevation 0 and 0.1 rad right of
// a_center lands at scale · tan 0.1, so 100.3 px at scale 1000.
double ProjectionRectilinear::mac_x(double c_view, double c_nick, double c_tilt, double scale,
                                    double k0, double k1, double x0, double m_view, double m_nick) {
  // The namespace qualifier is essential: an unqualified mac_x would find this member first and
  // call itself without end. The same holds for each forwarder below.
  return rectilinear::mac_x(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Targets above the centre get negative values: straight ahead at elevation 0.1 with a level
// camera and no distortion, scale 1000 gives −100.3 px.
double ProjectionRectilinear::mac_y(double c_view, double c_nick, double c_tilt, double scale,
                                    double k0, double k1, double x0, double m_view, double m_nick) {
  return rectilinear::mac_y(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

void ProjectionRectilinear::mac_xy(double c_view, double c_nick, double c_tilt, double scale,
                                   double k0, double k1, double x0, double m_view, double m_nick,
                                   double *x, double *y) {
  // One projection serves both coordinates, where the base's version would run it twice. The
  // results stay bit-identical because the final products are written as in mac_x and mac_y.
  rectilinear::mac_xy(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick, x, y);
}

// Negative at the picture centre: without distortion it equals −scale there, since turning the
// camera right moves a hill left.
double ProjectionRectilinear::mac_x_dc_view(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_x_dc_view(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Without roll and distortion this reduces to scale · u · w, so it vanishes on both picture axes;
// u = 0.2, w = 0.1 at scale 1000 gives 20 px per radian.
double ProjectionRectilinear::mac_x_dc_nick(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_x_dc_nick(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// The roll acts before x0 is added, so its rate comes from w alone and is zero for a target level
// with the centre.
double ProjectionRectilinear::mac_x_dc_tilt(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_x_dc_tilt(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// The position is linear in scale, so the formula ignores the scale passed to it; it is taken only
// to keep the common signature.
double ProjectionRectilinear::mac_x_dscale(double c_view, double c_nick, double c_tilt,
                                           double scale, double k0, double k1, double x0,
                                           double m_view, double m_nick) {
  return rectilinear::mac_x_dscale(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Grows with the cube of the distance from the centre: at w = 0 and scale 1000, U = 0.1 gives 1 px
// per unit of k0, U = 0.5 gives 125. Hills near the centre therefore say little about k0.
double ProjectionRectilinear::mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_x_dk0(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionRectilinear::mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_x_dk1(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Equals scale without distortion. With k0 = 0.1, k1 = 0, U = 0.5, w = 0 and scale 1000 it is
// 1075, because the shift also changes the radius.
double ProjectionRectilinear::mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_x_dx0(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionRectilinear::mac_y_dc_view(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_y_dc_view(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Equals scale at the centre when distortion is zero: raising the camera moves a hill down the
// picture, toward larger y.
double ProjectionRectilinear::mac_y_dc_nick(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_y_dc_nick(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Uses u before the shift. At u = 0.2, scale 1000 and no distortion it is −200, so 0.01 rad of
// roll lifts the target 2 px.
double ProjectionRectilinear::mac_y_dc_tilt(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return rectilinear::mac_y_dc_tilt(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionRectilinear::mac_y_dscale(double c_view, double c_nick, double c_tilt,
                                           double scale, double k0, double k1, double x0,
                                           double m_view, double m_nick) {
  return rectilinear::mac_y_dscale(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Zero when w = 0, as radial distortion cannot move a point off the centre's height.
double ProjectionRectilinear::mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_y_dk0(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// This is r² times the k0 derivative: U = 0.3, w = 0.4 at scale 1000 gives 25 against 100.
double ProjectionRectilinear::mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_y_dk1(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// The shift itself is purely horizontal, so this is nonzero only through distortion: k0 = 0.1, k1
// = 0, U = 0.3, w = 0.4 at scale 1000 gives 24.
double ProjectionRectilinear::mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale,
                                        double k0, double k1, double x0, double m_view,
                                        double m_nick) {
  return rectilinear::mac_y_dx0(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

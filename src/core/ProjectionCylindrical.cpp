// ProjectionCylindrical: the formula members forward to the formula unit; the view angle is the
// class's own.

#include "ProjectionCylindrical.h"

#include "ProjectionCylindrical_funcs.h"

#include <cmath>

// 2π to seven decimals: the folded bearing distance of the visibility test never exceeds π.
double ProjectionCylindrical::get_view_angle() { return 6.2831853; }

// Keeps no state: the result depends on the arguments alone, so the view has to be passed in full
// on each call. k0, k1 and x0 are handed on too, although the formulas are constant in them.
double ProjectionCylindrical::mac_x(double c_view, double c_nick, double c_tilt, double scale,
                                    double k0, double k1, double x0, double m_view, double m_nick) {
  // The cylindrical:: qualifier is needed: inside the member, a plain mac_x would find the member
  // itself and call it without end.
  return cylindrical::mac_x(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// All nine parameters are doubles, so two swapped arguments would still compile; the order here
// has to match the formula unit's declaration.
double ProjectionCylindrical::mac_y(double c_view, double c_nick, double c_tilt, double scale,
                                    double k0, double k1, double x0, double m_view, double m_nick) {
  return cylindrical::mac_y(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Gives both coordinates from one call. It goes to a formula function of its own rather than
// through the two members above, so agreement with mac_x and mac_y has to be kept in the formula
// unit.
void ProjectionCylindrical::mac_xy(double c_view, double c_nick, double c_tilt, double scale,
                                   double k0, double k1, double x0, double m_view, double m_nick,
                                   double *x, double *y) {
  // x and y are passed on as they come, with no null test here.
  cylindrical::mac_xy(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick, x, y);
}

// First of the partial derivatives: the part before "_d" names the coordinate, the rest the
// parameter that varies while the others stay fixed. A changed formula for x needs its derivatives
// changed with it.
double ProjectionCylindrical::mac_x_dc_view(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_x_dc_view(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionCylindrical::mac_x_dc_nick(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_x_dc_nick(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionCylindrical::mac_x_dc_tilt(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_x_dc_tilt(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// Unlike the lens terms further down, scale does enter the model, so this derivative is computed
// and not a constant.
double ProjectionCylindrical::mac_x_dscale(double c_view, double c_nick, double c_tilt,
                                           double scale, double k0, double k1, double x0,
                                           double m_view, double m_nick) {
  return cylindrical::mac_x_dscale(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// The derivatives of y take the same nine arguments as those of x, so both can be evaluated at one
// and the same view and point.
double ProjectionCylindrical::mac_y_dc_view(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_y_dc_view(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionCylindrical::mac_y_dc_nick(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_y_dc_nick(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionCylindrical::mac_y_dc_tilt(double c_view, double c_nick, double c_tilt,
                                            double scale, double k0, double k1, double x0,
                                            double m_view, double m_nick) {
  return cylindrical::mac_y_dc_tilt(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

double ProjectionCylindrical::mac_y_dscale(double c_view, double c_nick, double c_tilt,
                                           double scale, double k0, double k1, double x0,
                                           double m_view, double m_nick) {
  return cylindrical::mac_y_dscale(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}

// No distortion or shift in this model: the formulas are constant in k0, k1 and x0.
double ProjectionCylindrical::mac_x_dk0(double, double, double, double, double, double, double,
                                        double, double) {
  // For example, raising k0 from 0 to 0.1 leaves mac_x unchanged, and the difference quotient is 0
  // / 0.1 = 0.
  return 0.0;
}
double ProjectionCylindrical::mac_x_dk1(double, double, double, double, double, double, double,
                                        double, double) {
  return 0.0;
}
// x0 does not move the picture position here, hence 0 and not the 1 that a plain additive shift of
// x would give.
double ProjectionCylindrical::mac_x_dx0(double, double, double, double, double, double, double,
                                        double, double) {
  return 0.0;
}
// The zeros for y hold only as long as cylindrical::mac_y ignores these parameters; a distortion
// term added there needs real derivatives here.
double ProjectionCylindrical::mac_y_dk0(double, double, double, double, double, double, double,
                                        double, double) {
  return 0.0;
}
double ProjectionCylindrical::mac_y_dk1(double, double, double, double, double, double, double,
                                        double, double) {
  return 0.0;
}
// With this zero, no value of x0 can be told from another by positions in this projection, and the
// same goes for k0 and k1.
double ProjectionCylindrical::mac_y_dx0(double, double, double, double, double, double, double,
                                        double, double) {
  return 0.0;
}

// ProjectionCylindrical_funcs: forward formulas and analytic derivatives of the cylindrical
// model, written by hand.
//
// Notation (angles in radians, bearings from north toward growing longitude, nick up positive)
//   Δ = m_view − c_view            bearing of the target right of the picture centre, unfolded
//   A = tan(c_nick), B = tan(m_nick)
//   T = (B − A) / (1 + A · B)      = tan(m_nick − c_nick), elevation above the camera's pitch
//   κ = cos(c_tilt), σ = sin(c_tilt)
//   mac_x =  scale · (κ · Δ − σ · T)     pixels right of the picture centre
//   mac_y = −scale · (σ · Δ + κ · T)     pixels below the picture centre
// So x grows linearly with the bearing (scale pixels per radian), y with the tangent of the
// relative elevation, and the roll c_tilt turns both.
//
// Derivatives (the function names say which: mac_x_dc_nick = ∂mac_x/∂c_nick, etc.), with
//   Q = (1 + B²) · sec²(c_nick) / (1 + A · B)²  = −∂T/∂c_nick, since ∂T/∂A = −(1 + B²)/(1 + AB)²
//   ∂mac_x/∂c_view = −scale · κ        ∂mac_y/∂c_view =  scale · σ
//   ∂mac_x/∂c_nick =  scale · σ · Q    ∂mac_y/∂c_nick =  scale · κ · Q
//   ∂mac_x/∂c_tilt = −scale · (σ · Δ + κ · T)
//   ∂mac_y/∂c_tilt =  scale · (σ · T − κ · Δ)
//   ∂mac_x/∂scale  =  κ · Δ − σ · T    ∂mac_y/∂scale  = −(σ · Δ + κ · T)
// k0, k1 and x0 do not enter the formulas.

#include "ProjectionCylindrical_funcs.h"

#include <cmath>

namespace {

// tan(m_nick − c_nick) written with the two tangents, as the derivative Q is.
double relative_tan(double c_nick, double m_nick) {
  const double A = tan(c_nick), B = tan(m_nick);
  return (B - A) / (1.0 + A * B);
}

// Q = −∂T/∂c_nick.
double minus_dT_dc_nick(double c_nick, double m_nick) {
  const double A = tan(c_nick), B = tan(m_nick);
  const double sec_c = 1.0 / cos(c_nick); // sec(c_nick)
  const double den = 1.0 + A * B;
  return (1.0 + B * B) * sec_c * sec_c / (den * den);
}

} // namespace

namespace cylindrical {

double mac_x(double c_view, double c_nick, double c_tilt, double scale, double, double, double,
             double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return scale * (cos(c_tilt) * delta - sin(c_tilt) * T);
}

double mac_y(double c_view, double c_nick, double c_tilt, double scale, double, double, double,
             double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return -scale * (sin(c_tilt) * delta + cos(c_tilt) * T);
}

void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double, double, double,
            double m_view, double m_nick, double *x, double *y) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  const double cos_t = cos(c_tilt), sin_t = sin(c_tilt);
  *x = scale * (cos_t * delta - sin_t * T);
  *y = -scale * (sin_t * delta + cos_t * T);
}

double mac_x_dc_view(double, double, double c_tilt, double scale, double, double, double, double,
                     double) {
  return -scale * cos(c_tilt);
}

double mac_x_dc_nick(double, double c_nick, double c_tilt, double scale, double, double, double,
                     double, double m_nick) {
  return scale * sin(c_tilt) * minus_dT_dc_nick(c_nick, m_nick);
}

double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double, double,
                     double, double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return -scale * (sin(c_tilt) * delta + cos(c_tilt) * T);
}

double mac_x_dscale(double c_view, double c_nick, double c_tilt, double, double, double, double,
                    double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return cos(c_tilt) * delta - sin(c_tilt) * T;
}

double mac_y_dc_view(double, double, double c_tilt, double scale, double, double, double, double,
                     double) {
  return scale * sin(c_tilt);
}

double mac_y_dc_nick(double, double c_nick, double c_tilt, double scale, double, double, double,
                     double, double m_nick) {
  return scale * cos(c_tilt) * minus_dT_dc_nick(c_nick, m_nick);
}

double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double, double,
                     double, double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return scale * (sin(c_tilt) * T - cos(c_tilt) * delta);
}

double mac_y_dscale(double c_view, double c_nick, double c_tilt, double, double, double, double,
                    double m_view, double m_nick) {
  const double delta = m_view - c_view, T = relative_tan(c_nick, m_nick);
  return -(sin(c_tilt) * delta + cos(c_tilt) * T);
}

} // namespace cylindrical

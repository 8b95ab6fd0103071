// ProjectionRectilinear_funcs: forward formulas and analytic derivatives of the rectilinear model,
// written by hand from the chain rule below.
//
// Notation (angles in radians, bearings from north toward growing longitude, nick up positive)
//   Δ = m_view − c_view                      bearing of the target right of the picture centre
//   E = cos(m_nick) · sin Δ                  target direction in the camera frame: to the right,
//   R = sin(c_nick) · cos(m_nick) · cos Δ − cos(c_nick) · sin(m_nick)            downward,
//   F = sin(c_nick) · sin(m_nick) + cos(m_nick) · cos(c_nick) · cos Δ             forward;
//   L = 1 / F                                (F < 0 behind the camera: a mirrored position)
//   κ = cos(c_tilt), σ = sin(c_tilt)
//   u = L · (κ · E + σ · R)                  pinhole projection turned by the roll c_tilt,
//   w = L · (κ · R − σ · E)                  in units of the focal length, u right, w down
//   U = u + x0                               horizontal shift (the vertical is not shifted)
//   r² = U² + w², D = 1 + k0 · r² + k1 · r⁴  radial distortion about the picture centre
//   mac_x = scale · U · D, mac_y = scale · w · D    pixels from the picture centre, x right, y down
//
// Derivatives by a parameter p, written d·/dp:
//   c_view: dE = −cos(m_nick) · cos Δ, dR = sin(c_nick) · cos(m_nick) · sin Δ,
//           dF = cos(m_nick) · cos(c_nick) · sin Δ
//   c_nick: dE = 0, dR = F, dF = −R
//   both:   dL = −L² · dF, du = dL · (κ · E + σ · R) + L · (κ · dE + σ · dR),
//           dw = dL · (κ · R − σ · E) + L · (κ · dR − σ · dE), dU = du
//   c_tilt: dU = du = w, dw = −u
//   x0:     dU = 1, dw = 0
//   then    d(r²) = 2 · U · dU + 2 · w · dw, dD = (k0 + 2 · k1 · r²) · d(r²),
//           dmac_x = scale · (dU · D + U · dD), dmac_y = scale · (dw · D + w · dD)
//   scale:  dmac_x = U · D,          dmac_y = w · D
//   k0:     dmac_x = scale · U · r², dmac_y = scale · w · r²
//   k1:     dmac_x = scale · U · r⁴, dmac_y = scale · w · r⁴
// The function names say which derivative they return: mac_x_dc_nick = ∂mac_x/∂c_nick, etc.

#include "ProjectionRectilinear_funcs.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Sine and cosine of an angle that mostly repeats from one call to the next: the camera's nick
// and roll for every direction looked up in a picture, the elevation of a direction along a
// row of a stitched panorama. Each of the three angles keeps its last argument (its bits) and
// values, per thread, so a repeated argument costs a comparison; the values are always sin and
// cos of exactly that argument.
struct SinCos {
  uint64_t bits;
  double s, c;
  bool valid;
};
thread_local SinCos last_m_nick, last_c_nick, last_c_tilt;

inline void sin_cos(SinCos &last, double x, double *s, double *c) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  if (!last.valid || last.bits != bits)
    last = {bits, sin(x), cos(x), true};
  *s = last.s;
  *c = last.c;
}

// The intermediate quantities of the notation block at one set of arguments.
struct Projected {
  double cos_mn, sin_mn, cos_cn, sin_cn, cos_d, sin_d; // of m_nick, c_nick and Δ
  double kappa, sigma;                                 // cos, sin of c_tilt
  double E, R, F, L, u, w, U, r2, D;
};

Projected project(double c_view, double c_nick, double c_tilt, double k0, double k1, double x0,
                  double m_view, double m_nick) {
  Projected q;
  const double delta = m_view - c_view;
  sin_cos(last_m_nick, m_nick, &q.sin_mn, &q.cos_mn);
  sin_cos(last_c_nick, c_nick, &q.sin_cn, &q.cos_cn);
  q.cos_d = cos(delta);
  q.sin_d = sin(delta);
  sin_cos(last_c_tilt, c_tilt, &q.sigma, &q.kappa);
  q.E = q.cos_mn * q.sin_d;
  q.R = q.sin_cn * q.cos_mn * q.cos_d - q.cos_cn * q.sin_mn;
  q.F = q.sin_cn * q.sin_mn + q.cos_mn * q.cos_cn * q.cos_d;
  q.L = 1.0 / q.F;
  q.u = q.L * (q.kappa * q.E + q.sigma * q.R);
  q.w = q.L * (q.kappa * q.R - q.sigma * q.E);
  q.U = q.u + x0;
  q.r2 = q.U * q.U + q.w * q.w;
  q.D = 1.0 + k0 * q.r2 + k1 * q.r2 * q.r2;
  return q;
}

// Derivatives (dU, dw) of the shifted projection by c_view or c_nick, from those of E, R, F.
struct PlaneDerivative {
  double dU, dw;
};

PlaneDerivative by_direction(const Projected &q, double dE, double dR, double dF) {
  const double dL = -q.L * q.L * dF;
  PlaneDerivative d;
  d.dU = dL * (q.kappa * q.E + q.sigma * q.R) + q.L * (q.kappa * dE + q.sigma * dR);
  d.dw = dL * (q.kappa * q.R - q.sigma * q.E) + q.L * (q.kappa * dR - q.sigma * dE);
  return d;
}

PlaneDerivative by_c_view(const Projected &q) {
  return by_direction(q, -q.cos_mn * q.cos_d, q.sin_cn * q.cos_mn * q.sin_d,
                      q.cos_mn * q.cos_cn * q.sin_d);
}

PlaneDerivative by_c_nick(const Projected &q) { return by_direction(q, 0.0, q.F, -q.R); }

PlaneDerivative by_c_tilt(const Projected &q) { return {q.w, -q.u}; }

PlaneDerivative by_x0() { return {1.0, 0.0}; }

// dD for a parameter that moves the plane position by (dU, dw); k0, k1 held.
double distortion_derivative(const Projected &q, double k0, double k1, const PlaneDerivative &d) {
  const double dr2 = 2.0 * q.U * d.dU + 2.0 * q.w * d.dw;
  return (k0 + 2.0 * k1 * q.r2) * dr2;
}

double x_derivative(const Projected &q, double scale, double k0, double k1,
                    const PlaneDerivative &d) {
  return scale * (d.dU * q.D + q.U * distortion_derivative(q, k0, k1, d));
}

double y_derivative(const Projected &q, double scale, double k0, double k1,
                    const PlaneDerivative &d) {
  return scale * (d.dw * q.D + q.w * distortion_derivative(q, k0, k1, d));
}

} // namespace

namespace rectilinear {

double mac_x(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
             double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.U * q.D;
}

double mac_y(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
             double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.w * q.D;
}

void mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
            double x0, double m_view, double m_nick, double *x, double *y) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  *x = scale * q.U * q.D;
  *y = scale * q.w * q.D;
}

double mac_x_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return x_derivative(q, scale, k0, k1, by_c_view(q));
}

double mac_x_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return x_derivative(q, scale, k0, k1, by_c_nick(q));
}

double mac_x_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return x_derivative(q, scale, k0, k1, by_c_tilt(q));
}

double mac_x_dscale(double c_view, double c_nick, double c_tilt, double, double k0, double k1,
                    double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return q.U * q.D;
}

double mac_x_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.U * q.r2;
}

double mac_x_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.U * q.r2 * q.r2;
}

double mac_x_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return x_derivative(q, scale, k0, k1, by_x0());
}

double mac_y_dc_view(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return y_derivative(q, scale, k0, k1, by_c_view(q));
}

double mac_y_dc_nick(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return y_derivative(q, scale, k0, k1, by_c_nick(q));
}

double mac_y_dc_tilt(double c_view, double c_nick, double c_tilt, double scale, double k0,
                     double k1, double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return y_derivative(q, scale, k0, k1, by_c_tilt(q));
}

double mac_y_dscale(double c_view, double c_nick, double c_tilt, double, double k0, double k1,
                    double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return q.w * q.D;
}

double mac_y_dk0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.w * q.r2;
}

double mac_y_dk1(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return scale * q.w * q.r2 * q.r2;
}

double mac_y_dx0(double c_view, double c_nick, double c_tilt, double scale, double k0, double k1,
                 double x0, double m_view, double m_nick) {
  const Projected q = project(c_view, c_nick, c_tilt, k0, k1, x0, m_view, m_nick);
  return y_derivative(q, scale, k0, k1, by_x0());
}

} // namespace rectilinear

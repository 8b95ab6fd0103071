// Projection: the forward formulas of both models with their analytic derivatives, written by
// hand from the chain rule below, and the closed or iterative inverse of each.
//
// Glossary (one name per quantity; radians inside core, degrees at its public interfaces)
//   direction     bearing of the picture centre: radians from north toward growing longitude,
//                 clockwise seen from above (ViewParams::a_direction; degrees at Panorama)
//   nick          pitch of the viewing axis above the viewpoint's horizontal plane, up positive
//   tilt          roll of the picture about the viewing axis: positive raises the horizon toward
//                 the right of the picture
//   scale         the focal length in pixels (rectilinear: pixels per unit of tan of the angle
//                 off the axis; cylindrical: pixels per radian of bearing)
//   focal length  the scale's name in the calibration report and the parameter record
//   hill          a target: its bearing (Hill::alph, same frame as direction) and elevation
//                 (Hill::a_nick, radians above the horizontal plane, up positive)
//   k0, k1, x0    radial distortion of r², r⁴ and a horizontal shift in focal lengths
//   x, y          picture position, pixels from the picture centre, x right, y down
//
// Rectilinear notation (ε the hill's elevation, α its bearing)
//   Δ = α − direction                  bearing of the hill right of the picture centre
//   E = cos ε · sin Δ                  hill direction in the camera frame: to the right,
//   R = sin(nick) · cos ε · cos Δ − cos(nick) · sin ε                      downward,
//   F = sin(nick) · sin ε + cos ε · cos(nick) · cos Δ                      forward;
//   L = 1 / F                          (F < 0 behind the camera: a mirrored position)
//   κ = cos(tilt), σ = sin(tilt)
//   u = L · (κ · E + σ · R)            pinhole projection turned by the tilt,
//   w = L · (κ · R − σ · E)            in units of the focal length, u right, w down
//   U = u + x0                         horizontal shift (the vertical is not shifted)
//   r² = U² + w², D = 1 + k0 · r² + k1 · r⁴   radial distortion about the picture centre
//   x = scale · U · D, y = scale · w · D
// Derivatives by a parameter p, written d·/dp:
//   direction: dE = −cos ε · cos Δ, dR = sin(nick) · cos ε · sin Δ, dF = cos ε · cos(nick) · sin Δ
//   nick:      dE = 0, dR = F, dF = −R
//   both:      dL = −L² · dF, du = dL · (κ · E + σ · R) + L · (κ · dE + σ · dR),
//              dw = dL · (κ · R − σ · E) + L · (κ · dR − σ · dE), dU = du
//   tilt:      dU = du = w, dw = −u
//   x0:        dU = 1, dw = 0
//   then       d(r²) = 2 · U · dU + 2 · w · dw, dD = (k0 + 2 · k1 · r²) · d(r²),
//              dx = scale · (dU · D + U · dD), dy = scale · (dw · D + w · dD)
//   scale:     dx = U · D,          dy = w · D
//   k0:        dx = scale · U · r², dy = scale · w · r²
//   k1:        dx = scale · U · r⁴, dy = scale · w · r⁴
// Inverse: ρ = hypot(x, y) / scale = r · D(r) is solved for r (Newton), then U = x / (scale · D),
// w = y / (scale · D), u = U − x0; the camera-frame ray (E, R, F) = (κu − σw, σu + κw, 1) is
// turned back by the nick: cos ε · cos Δ = sin(nick) · R + cos(nick) · F, sin ε = sin(nick) · F
// − cos(nick) · R.
//
// Cylindrical notation
//   A = tan(nick), B = tan ε, T = (B − A) / (1 + A · B) = tan(ε − nick)
//   x =  scale · (κ · Δ − σ · T)       x linear in the bearing, y in the tangent of the
//   y = −scale · (σ · Δ + κ · T)       elevation above the nick, both turned by the tilt
// Derivatives, with Q = (1 + B²) · sec²(nick) / (1 + A · B)² = −∂T/∂nick:
//   ∂x/∂direction = −scale · κ         ∂y/∂direction =  scale · σ
//   ∂x/∂nick      =  scale · σ · Q     ∂y/∂nick      =  scale · κ · Q
//   ∂x/∂tilt      = −scale · (σ · Δ + κ · T)
//   ∂y/∂tilt      =  scale · (σ · T − κ · Δ)
//   ∂x/∂scale     =  κ · Δ − σ · T     ∂y/∂scale     = −(σ · Δ + κ · T)
// k0, k1 and x0 do not enter the formulas. Inverse: with X = x / scale, Y = −y / scale,
// Δ = κ · X + σ · Y, T = κ · Y − σ · X, ε = nick + atan T.

#include "Projection.h"

#include <cstdint>
#include <cstring>

namespace projection {

const char *const parameter_name[PARAMETERS] = {"direction", "nick", "tilt", "focal length",
                                                "k0",        "k1",   "x0"};

// π/3 and 2π to seven decimals, as the visibility test has always used them.
double view_angle(Camera::Projection_t type) {
  return type == Camera::PROJECTION_CYLINDRICAL ? 6.2831853 : 1.0471976;
}

Prepared::Prepared(const ViewParams &v, Camera::Projection_t type)
    : Prepared(v, type, sin(v.a_nick), cos(v.a_nick), sin(v.a_tilt), cos(v.a_tilt)) {}

Prepared::Prepared(const ViewParams &v, Camera::Projection_t type, double sn, double cn, double st,
                   double ct)
    : cylindrical(type == Camera::PROJECTION_CYLINDRICAL), a_direction(v.a_direction),
      scale(v.scale), k0(v.k0), k1(v.k1), x0(v.x0), sin_nick(sn), cos_nick(cn), sin_tilt(st),
      cos_tilt(ct), tan_nick(cylindrical ? tan(v.a_nick) : 0.0) {}

namespace {

// Sine and cosine of an angle that mostly repeats from one call to the next: the camera's nick
// and tilt for every hill projected in a picture, the elevation of a hill across the fit's
// iterations. Each of the three angles keeps its last argument (its bits) and values, per
// thread, so a repeated argument costs a comparison; the values are always sin and cos of
// exactly that argument.
struct SinCos {
  uint64_t bits;
  double s, c;
  bool valid;
};
thread_local SinCos last_elevation, last_nick, last_tilt;

inline void sin_cos(SinCos &last, double x, double *s, double *c) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  if (!last.valid || last.bits != bits)
    last = {bits, sin(x), cos(x), true};
  *s = last.s;
  *c = last.c;
}

// Derivatives (dU, dw) of the shifted rectilinear projection by direction or nick, from those
// of E, R, F.
struct PlaneDerivative {
  double dU, dw;
};

PlaneDerivative by_angle(const Prepared &c, const Prepared::Plane &q, double dE, double dR,
                         double dF) {
  const double dL = -q.L * q.L * dF;
  PlaneDerivative d;
  d.dU = dL * (c.cos_tilt * q.E + c.sin_tilt * q.R) + q.L * (c.cos_tilt * dE + c.sin_tilt * dR);
  d.dw = dL * (c.cos_tilt * q.R - c.sin_tilt * q.E) + q.L * (c.cos_tilt * dR - c.sin_tilt * dE);
  return d;
}

// dx, dy for a parameter that moves the plane position by (dU, dw); k0, k1 held.
void by_plane(const Prepared &c, const Prepared::Plane &q, const PlaneDerivative &d, double *dx,
              double *dy) {
  const double dr2 = 2.0 * q.U * d.dU + 2.0 * q.w * d.dw;
  const double dD = (c.k0 + 2.0 * c.k1 * q.r2) * dr2;
  *dx = c.scale * (d.dU * q.D + q.U * dD);
  *dy = c.scale * (d.dw * q.D + q.w * dD);
}

Pixel project_rectilinear(const Camera &camera, Direction d, Jacobian *jac) {
  double sin_el, cos_el, sin_n, cos_n, sin_t, cos_t;
  sin_cos(last_elevation, d.a_elevation, &sin_el, &cos_el);
  sin_cos(last_nick, camera.view.a_nick, &sin_n, &cos_n);
  sin_cos(last_tilt, camera.view.a_tilt, &sin_t, &cos_t);
  const Prepared c(camera.view, camera.projection, sin_n, cos_n, sin_t, cos_t);
  const double delta = d.a_bearing - c.a_direction;
  const double cos_d = cos(delta), sin_d = sin(delta);
  const Prepared::Row t = c.row(sin_el, cos_el, 0.0);
  const Prepared::Plane q = c.plane(t, sin_d, cos_d);
  const Pixel p = {c.scale * q.U * q.D, c.scale * q.w * q.D};
  if (!jac)
    return p;
  by_plane(c, q, by_angle(c, q, -t.cos_el * cos_d, t.sc * sin_d, t.cc * sin_d), &jac->dx[DIRECTION],
           &jac->dy[DIRECTION]);
  by_plane(c, q, by_angle(c, q, 0.0, q.F, -q.R), &jac->dx[NICK], &jac->dy[NICK]);
  by_plane(c, q, {q.w, -q.u}, &jac->dx[TILT], &jac->dy[TILT]);
  jac->dx[SCALE] = q.U * q.D;
  jac->dy[SCALE] = q.w * q.D;
  jac->dx[K0] = c.scale * q.U * q.r2;
  jac->dy[K0] = c.scale * q.w * q.r2;
  jac->dx[K1] = c.scale * q.U * q.r2 * q.r2;
  jac->dy[K1] = c.scale * q.w * q.r2 * q.r2;
  by_plane(c, q, {1.0, 0.0}, &jac->dx[X0], &jac->dy[X0]);
  return p;
}

Pixel project_cylindrical(const Camera &camera, Direction d, Jacobian *jac) {
  const ViewParams &v = camera.view;
  const Prepared c(v, camera.projection, 0.0, 0.0, sin(v.a_tilt), cos(v.a_tilt));
  const double delta = d.a_bearing - c.a_direction;
  const double B = tan(d.a_elevation);
  const Prepared::Row t = c.row(0.0, 0.0, B);
  Pixel p;
  c.position(t, delta, 0.0, 0.0, &p.x, &p.y);
  if (!jac)
    return p;
  const double A = c.tan_nick;
  const double sec_n = 1.0 / cos(v.a_nick);
  const double den = 1.0 + A * B;
  const double Q = (1.0 + B * B) * sec_n * sec_n / (den * den);
  jac->dx[DIRECTION] = -c.scale * c.cos_tilt;
  jac->dy[DIRECTION] = c.scale * c.sin_tilt;
  jac->dx[NICK] = c.scale * c.sin_tilt * Q;
  jac->dy[NICK] = c.scale * c.cos_tilt * Q;
  jac->dx[TILT] = -c.scale * (c.sin_tilt * delta + c.cos_tilt * t.T);
  jac->dy[TILT] = c.scale * (c.sin_tilt * t.T - c.cos_tilt * delta);
  jac->dx[SCALE] = c.cos_tilt * delta - c.sin_tilt * t.T;
  jac->dy[SCALE] = -(c.sin_tilt * delta + c.cos_tilt * t.T);
  for (int k = K0; k <= X0; k++)
    jac->dx[k] = jac->dy[k] = 0.0;
  return p;
}

// The undistorted radius r ≥ 0 with r · (1 + k0 r² + k1 r⁴) = rho (focal lengths), by Newton's
// method from r = rho; false where the slope is not positive on the way or no convergence.
bool undistort_radius(double k0, double k1, double rho, double *r_out) {
  double r = rho;
  for (int i = 0; i < 50; i++) {
    const double r2 = r * r;
    const double g = r * (1.0 + k0 * r2 + k1 * r2 * r2) - rho;
    const double slope = 1.0 + 3.0 * k0 * r2 + 5.0 * k1 * r2 * r2;
    if (!(slope > 0.0))
      return false;
    const double step = g / slope;
    r -= step;
    if (!(r >= 0.0))
      return false;
    if (std::fabs(step) < 1e-12) {
      const double s2 = r * r;
      if (!(1.0 + 3.0 * k0 * s2 + 5.0 * k1 * s2 * s2 > 0.0))
        return false;
      *r_out = r;
      return true;
    }
  }
  return false;
}

} // namespace

Pixel project(const Camera &camera, Direction d, Jacobian *jac) {
  return camera.projection == Camera::PROJECTION_CYLINDRICAL ? project_cylindrical(camera, d, jac)
                                                             : project_rectilinear(camera, d, jac);
}

int unproject(const Camera &camera, Pixel p, Direction *d) {
  const ViewParams &v = camera.view;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(v.scale > 0) || !std::isfinite(v.scale) ||
      !std::isfinite(v.a_direction) || !std::isfinite(v.a_nick) || !std::isfinite(v.a_tilt))
    return 1;
  const double kappa = cos(v.a_tilt), sigma = sin(v.a_tilt);
  double delta, elevation;
  if (camera.projection == Camera::PROJECTION_CYLINDRICAL) {
    const double X = p.x / v.scale, Y = -p.y / v.scale;
    delta = kappa * X + sigma * Y;
    elevation = v.a_nick + atan(kappa * Y - sigma * X);
  } else {
    if (!std::isfinite(v.k0) || !std::isfinite(v.k1) || !std::isfinite(v.x0))
      return 1;
    const double xs = p.x / v.scale, ys = p.y / v.scale;
    const double rho = std::hypot(xs, ys);
    double r;
    if (!undistort_radius(v.k0, v.k1, rho, &r))
      return 1;
    // D = r / ρ; at the centre no distortion.
    const double inv_D = rho > 0.0 ? r / rho : 1.0;
    const double u = xs * inv_D - v.x0, w = ys * inv_D;
    const double E = kappa * u - sigma * w, R = sigma * u + kappa * w;
    const double sn = sin(v.a_nick), cn = cos(v.a_nick);
    const double H = sn * R + cn, V = sn - cn * R; // cos ε · cos Δ and sin ε, times |ray|
    delta = atan2(E, H);
    elevation = atan2(V, std::hypot(E, H));
  }
  double bearing = std::fmod(v.a_direction + delta, angles::two_pi);
  if (bearing < 0)
    bearing += angles::two_pi;
  if (!std::isfinite(bearing) || !std::isfinite(elevation))
    return 1;
  *d = {angles::wrap_two_pi_once(bearing), elevation};
  return 0;
}

} // namespace projection

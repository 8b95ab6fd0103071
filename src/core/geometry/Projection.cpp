// Projection: the forward formulas of both models with their analytic derivatives, written by
// hand from the chain rule below, and the closed or iterative inverse of each.
//
// The names of the quantities are those of the glossary in Geodesy.h.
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
// Inverse: ρ = √(x² + y²) / scale = r · D(r) is solved for r (Newton kept inside a bracket on
// the branch that grows from the centre), then U = (x / scale) · r / ρ, w = (y / scale) · r / ρ,
// u = U − x0; the camera-frame ray (E, R, F) = (κu − σw, σu + κw, 1) is turned back by the nick:
// cos ε · cos Δ = sin(nick) · R + cos(nick) · F, sin ε = sin(nick) · F − cos(nick) · R.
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
      cos_tilt(ct), tan_nick(cylindrical ? tan(v.a_nick) : 0.0), a_nick(v.a_nick) {}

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

// The bearing `a` folded into [0, 2π).
double wrap_bearing(double a) {
  a = fmod(a, angles::two_pi);
  if (a < 0.0)
    a += angles::two_pi;
  return a >= angles::two_pi ? 0.0 : a;
}

} // namespace

Pixel project(const Camera &camera, Direction d, Jacobian *jac) {
  return camera.projection == Camera::PROJECTION_CYLINDRICAL ? project_cylindrical(camera, d, jac)
                                                             : project_rectilinear(camera, d, jac);
}

double fold_radius(double k0, double k1) {
  // g'(r) = 1 + 3 k0 r² + 5 k1 r⁴ = 0: the smallest positive root q = r² of 5 k1 q² + 3 k0 q + 1.
  double q = HUGE_VAL;
  if (k1 == 0.0) {
    if (k0 < 0.0)
      q = -1.0 / (3.0 * k0);
  } else {
    const double disc = 9.0 * k0 * k0 - 20.0 * k1;
    if (disc >= 0.0) {
      const double s = sqrt(disc);
      const double q1 = (-3.0 * k0 - s) / (10.0 * k1), q2 = (-3.0 * k0 + s) / (10.0 * k1);
      if (q1 > 0.0)
        q = q1;
      if (q2 > 0.0 && q2 < q)
        q = q2;
    }
  }
  return q == HUGE_VAL ? HUGE_VAL : sqrt(q);
}

int unproject(const Camera &camera, Pixel p, Direction *d) {
  return Prepared(camera.view, camera.projection).unproject(p, d);
}

int Prepared::unproject(Pixel p, Direction *d) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(scale > 0.0))
    return 1;
  const double ct = cos_tilt, st = sin_tilt, cn = cos_nick, sn = sin_nick;
  double a = p.x / scale, b = p.y / scale;
  if (cylindrical) {
    b = -b;
    const double delta = ct * a + st * b, T = -st * a + ct * b;
    const double m = a_nick + atan(T);
    if (!(fabs(m) < 0.5 * (angles::two_pi / 2.0)))
      return 1;
    *d = {wrap_bearing(a_direction + delta), m};
    return 0;
  }
  const double rho = sqrt(a * a + b * b);
  double U = a, w = b;
  if (rho > 0.0 && (k0 != 0.0 || k1 != 0.0)) {
    const double rf = fold_radius(k0, k1);
    double lo = 0.0, hi = rf;
    if (rf != HUGE_VAL) {
      const double gf = rf * (1.0 + k0 * rf * rf + k1 * rf * rf * rf * rf);
      if (rho >= gf)
        return 1;
    }
    double r = rho < hi ? rho : 0.5 * hi;
    for (int i = 0; i < 100; i++) {
      const double r2 = r * r;
      const double g = r * (1.0 + k0 * r2 + k1 * r2 * r2) - rho;
      if (g == 0.0)
        break;
      if (g > 0.0)
        hi = r;
      else
        lo = r;
      const double dg = 1.0 + 3.0 * k0 * r2 + 5.0 * k1 * r2 * r2;
      double next = r - g / dg;
      if (!(next >= lo && next <= hi)) // outside the bracket: bisect instead
        next = hi == HUGE_VAL ? 2.0 * r + 1.0 : 0.5 * (lo + hi);
      if (fabs(next - r) <= 4e-16 * r) { // converged to the last bit or two
        r = next;
        break;
      }
      r = next;
    }
    U = a * r / rho;
    w = b * r / rho;
  }
  const double u = U - x0;
  const double e = ct * u - st * w;  // E / F
  const double rr = st * u + ct * w; // R / F
  const double yh = cn + sn * rr;    // cos ε · cos Δ / F
  const double zu = sn - cn * rr;    // sin ε / F
  const double bearing = wrap_bearing(a_direction + atan2(e, yh));
  const double elevation = atan2(zu, sqrt(e * e + yh * yh));
  if (!std::isfinite(bearing) || !std::isfinite(elevation))
    return 1;
  *d = {bearing, elevation};
  return 0;
}

} // namespace projection

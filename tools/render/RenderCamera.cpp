// Inverse projections.
//
// Rectilinear model (forward): with Δ = bearing − c_view, the direction in the camera frame is
// E = cos m · sin Δ (right), R = sin c · cos m · cos Δ − cos c · sin m (down),
// F = sin c · sin m + cos m · cos c · cos Δ (forward), c = c_nick, m = target elevation; then
// u = (cos τ · E + sin τ · R) / F, w = (cos τ · R − sin τ · E) / F with τ = c_tilt; U = u + x0;
// r² = U² + w², D = 1 + k0 r² + k1 r⁴; x = scale · U · D, y = scale · w · D.
// Inverse: (a, b) = (x, y) / scale has radius ρ = r · D(r); r solves g(r) = r (1 + k0 r² +
// k1 r⁴) = ρ on the branch that grows from the picture centre (Newton's method, kept inside
// a bracket); U = a · r / ρ, w = b · r / ρ; u = U − x0; undoing the roll gives E/F = cos τ · u
// − sin τ · w and R/F = sin τ · u + cos τ · w; undoing the pitch gives the horizontal forward
// component Y = cos c · F + sin c · R and the upward one Z = sin c · F − cos c · R, so
// Δ = atan2(E, Y) and m = atan2(Z, √(E² + Y²)).
// Cylindrical model (forward): T = tan(m − c); x = scale · (cos τ · Δ − sin τ · T),
// y = −scale · (sin τ · Δ + cos τ · T). Inverse: with a = x / scale, b = −y / scale,
// Δ = cos τ · a + sin τ · b, T = −sin τ · a + cos τ · b, m = c + atan T.

#include "RenderCamera.h"

#include "Angles.h"

#include <cmath>

namespace {
using angles::two_pi;

double wrap_bearing(double a) {
  a = fmod(a, two_pi);
  if (a < 0.0)
    a += two_pi;
  return a >= two_pi ? 0.0 : a;
}
} // namespace

double RenderCamera::fold_radius() const {
  // g'(r) = 1 + 3 k0 r² + 5 k1 r⁴ = 0: the smallest positive root q = r² of 5 k1 q² + 3 k0 q + 1.
  double k0 = parms.k0, k1 = parms.k1;
  double q = HUGE_VAL;
  if (k1 == 0.0) {
    if (k0 < 0.0)
      q = -1.0 / (3.0 * k0);
  } else {
    double disc = 9.0 * k0 * k0 - 20.0 * k1;
    if (disc >= 0.0) {
      double s = sqrt(disc);
      double q1 = (-3.0 * k0 - s) / (10.0 * k1), q2 = (-3.0 * k0 + s) / (10.0 * k1);
      if (q1 > 0.0)
        q = q1;
      if (q2 > 0.0 && q2 < q)
        q = q2;
    }
  }
  return q == HUGE_VAL ? HUGE_VAL : sqrt(q);
}

int RenderCamera::direction(double x, double y, double *alph, double *a_nick) const {
  const ViewParams &p = parms;
  if (p.a_tilt != cached_tilt || p.a_nick != cached_nick) {
    ct = cos(p.a_tilt);
    st = sin(p.a_tilt);
    cn = cos(p.a_nick);
    sn = sin(p.a_nick);
    cached_tilt = p.a_tilt;
    cached_nick = p.a_nick;
  }
  if (!(p.scale > 0.0))
    return 1;
  double a = x / p.scale, b = y / p.scale;
  if (projection == Camera::PROJECTION_CYLINDRICAL) {
    b = -b;
    double d = ct * a + st * b, t = -st * a + ct * b;
    double m = p.a_nick + atan(t);
    if (!(fabs(m) < 0.5 * (two_pi / 2.0)))
      return 1;
    *alph = wrap_bearing(p.a_direction + d);
    *a_nick = m;
    return 0;
  }

  double rho = sqrt(a * a + b * b);
  double U = a, w = b;
  if (rho > 0.0 && (p.k0 != 0.0 || p.k1 != 0.0)) {
    double rf = fold_radius();
    double lo = 0.0, hi = rf;
    if (rf != HUGE_VAL) {
      double gf = rf * (1.0 + p.k0 * rf * rf + p.k1 * rf * rf * rf * rf);
      if (rho >= gf)
        return 1;
    }
    double r = rho < hi ? rho : 0.5 * hi;
    for (int i = 0; i < 100; i++) {
      double r2 = r * r;
      double g = r * (1.0 + p.k0 * r2 + p.k1 * r2 * r2) - rho;
      if (g == 0.0)
        break;
      if (g > 0.0)
        hi = r;
      else
        lo = r;
      double dg = 1.0 + 3.0 * p.k0 * r2 + 5.0 * p.k1 * r2 * r2;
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
  double u = U - p.x0;
  double e = ct * u - st * w;  // E / F
  double rr = st * u + ct * w; // R / F
  double yh = cn + sn * rr;    // Y / F
  double zu = sn - cn * rr;    // Z / F
  *alph = wrap_bearing(p.a_direction + atan2(e, yh));
  *a_nick = atan2(zu, sqrt(e * e + yh * yh));
  return 0;
}

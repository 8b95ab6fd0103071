// Projection: the one mapping of both models from a direction seen from the viewpoint to a
// picture position (with its derivatives by the view parameters), its inverse, and the
// per-picture precomputed form of the same formulas that the stitcher's pixel loop uses.

#ifndef VARDEL_PROJECTION_H
#define VARDEL_PROJECTION_H

#include "Angles.h"
#include "Camera.h"

#include <cmath>

namespace projection {

/// A direction seen from the viewpoint. a_bearing: radians from north toward growing longitude
/// (clockwise seen from above); a_elevation: radians above the horizontal plane, up positive.
struct Direction {
  double a_bearing, a_elevation;
};

/// A picture position: pixels from the picture centre, x to the right, y downward.
struct Pixel {
  double x, y;
};

/// The view parameters in the order of a Jacobian's columns and of the fit's parameter vector.
enum Parameter { DIRECTION = 0, NICK, TILT, SCALE, K0, K1, X0, PARAMETERS };

/// The parameters' names in the calibration report, in Parameter order.
extern const char *const parameter_name[PARAMETERS];

/// ∂x/∂p and ∂y/∂p for p in Parameter order: pixels per radian (direction, nick, tilt), pixels
/// per pixel of scale, pixels per unit of k0, k1, x0 (0 for the cylindrical model, which does
/// not use them).
struct Jacobian {
  double dx[PARAMETERS], dy[PARAMETERS];
};

/// Half-width, radians of bearing on either side of the direction, of the sector whose bearings
/// count as visible: 1.0471976 (60° to seven decimals) rectilinear, 6.2831853 (2π) cylindrical.
double view_angle(Camera::Projection_t type);

/// The bearing `a_bearing` (radians) moved by 2π at most once to the side of north nearer to
/// `a_direction` (radians): |result − a_direction| ≤ π for both in [0, 2π).
inline double fold_bearing(double a_direction, double a_bearing) {
  if (a_bearing - a_direction > angles::pi)
    return a_bearing - angles::two_pi;
  if (a_bearing - a_direction < -angles::pi)
    return a_bearing + angles::two_pi;
  return a_bearing;
}

/// Picture position of direction `d` under `camera` (its view parameters and projection; the
/// viewpoint and picture size are not used). The bearing is taken as given: Δ = a_bearing −
/// direction, not folded across north (fold_bearing first where a bearing may lie on the other
/// side; the fit keeps its bearings continuous). When `jac` is not null it receives the
/// derivatives by the seven view parameters, computed in the same pass. A direction
/// perpendicular to the rectilinear viewing axis gives infinite or NaN positions, one behind
/// the camera a mirrored position.
Pixel project(const Camera &camera, Direction d, Jacobian *jac = nullptr);

/// The direction that `camera` projects to picture position `p`: its bearing in [0, 2π) and
/// elevation, radians; Prepared(camera).unproject(p, d). For directions in front of the camera
/// unproject(project(d)) = d to rounding (the round-trip test allows 1e-9 rad). Rectilinear
/// with distortion: the undistorted radius r (focal lengths) solves r · (1 + k0 r² + k1 r⁴) = ρ
/// on the branch that grows from the picture centre, by Newton's method kept inside a bracket
/// (bisection where a step leaves it), until a step is below 4e-16 · r (the last bit or two) or
/// after 100 steps. Returns 0 with *d written; 1, leaving *d alone, when a value is no number,
/// the scale is not positive, the position lies at or beyond the largest radius the
/// distortion reaches (ρ ≥ g(fold_radius): the distortion turns back there and is not
/// invertible), or, cylindrical, the elevation would reach the zenith or nadir.
int unproject(const Camera &camera, Pixel p, Direction *d);

/// The largest undistorted radius r (focal lengths) for which the radial distortion
/// r · (1 + k0 r² + k1 r⁴) still grows, or HUGE_VAL when it grows everywhere.
double fold_radius(double k0, double k1);

/// The per-picture form of project() without derivatives: the camera's sines and cosines taken
/// once, the target's elevation terms once per row (Row), the bearing offset's sine and cosine
/// once per column. position() evaluates the very expressions project() does, in the same
/// order, so both give the same bits.
struct Prepared {
  bool cylindrical = false;
  double a_direction = 0, scale = 0, k0 = 0, k1 = 0, x0 = 0; ///< as in ViewParams
  double sin_nick = 0, cos_nick = 0;                         ///< of the camera's nick
  double sin_tilt = 0, cos_tilt = 0;                         ///< σ, κ of the notation
  double tan_nick = 0;                                       ///< A of the notation
  double a_nick = 0;                                         ///< the camera's nick, radians

  Prepared() = default;
  Prepared(const ViewParams &v, Camera::Projection_t type);
  /// With the sines and cosines of nick and tilt given (project() takes them from a cache).
  Prepared(const ViewParams &v, Camera::Projection_t type, double sin_nick, double cos_nick,
           double sin_tilt, double cos_tilt);

  /// projection::unproject with the sines and cosines taken once (the renderer's pixel loop).
  int unproject(Pixel p, Direction *d) const;

  /// The terms of one target elevation ε: cos ε and the four products of the rectilinear
  /// notation, each the leading product of the expression it enters; T = tan(ε − nick) as the
  /// cylindrical model writes it.
  struct Row {
    double cos_el, sc, cs, ss, cc;
    double T;
  };
  Row row(double sin_el, double cos_el, double tan_el) const {
    Row t;
    t.cos_el = cos_el;
    t.sc = sin_nick * cos_el;
    t.cs = cos_nick * sin_el;
    t.ss = sin_nick * sin_el;
    t.cc = cos_el * cos_nick;
    t.T = (tan_el - tan_nick) / (1.0 + tan_nick * tan_el);
    return t;
  }

  /// The rectilinear intermediate quantities of the notation at one direction.
  struct Plane {
    double E, R, F, L, u, w, U, r2, D;
  };
  Plane plane(const Row &t, double sin_d, double cos_d) const {
    Plane q;
    q.E = t.cos_el * sin_d;
    q.R = t.sc * cos_d - t.cs;
    q.F = t.ss + t.cc * cos_d;
    q.L = 1.0 / q.F;
    q.u = q.L * (cos_tilt * q.E + sin_tilt * q.R);
    q.w = q.L * (cos_tilt * q.R - sin_tilt * q.E);
    q.U = q.u + x0;
    q.r2 = q.U * q.U + q.w * q.w;
    q.D = 1.0 + k0 * q.r2 + k1 * q.r2 * q.r2;
    return q;
  }

  /// Pixels from the picture centre of the direction in row `t` with bearing offset `delta` =
  /// Δ, radians (sin_d, cos_d its sine and cosine, not used by the cylindrical model).
  void position(const Row &t, double delta, double sin_d, double cos_d, double *x,
                double *y) const {
    if (cylindrical) {
      *x = scale * (cos_tilt * delta - sin_tilt * t.T);
      *y = -scale * (sin_tilt * delta + cos_tilt * t.T);
      return;
    }
    const Plane q = plane(t, sin_d, cos_d);
    *x = scale * q.U * q.D;
    *y = scale * q.w * q.D;
  }
};

} // namespace projection

#endif

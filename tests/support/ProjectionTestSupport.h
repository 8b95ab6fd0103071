// Helpers for the projection tests: a model as the tests name it (projection::project with the
// bearing fold, calibration::calibrate), synthetic known hills seen by a ground-truth camera, the
// residual of a camera against them, wrap-aware angle differences and derivative checks.

#ifndef VARDEL_PROJECTION_TEST_SUPPORT_H
#define VARDEL_PROJECTION_TEST_SUPPORT_H

#include "Calibration.h"
#include "Camera.h"
#include "Projection.h"

#include "Angles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vt {

using angles::two_pi;

/// a − b folded into [−π, π]: the difference of two bearings, ignoring whole turns.
inline double angle_diff(double a, double b) { return angles::wrap_pi(a - b); }

/// One projection model with the view parameters passed apart, as the tests tabulate them:
/// every operation is the camera interface's (projection::project, calibration::calibrate).
struct Model {
  Camera::Projection_t type;
  Camera camera(const ViewParams &v) const {
    Camera c;
    c.projection = type;
    c.view = v;
    return c;
  }
  /// Position of bearing `alph` (folded toward the direction) and elevation `a_nick`, radians.
  void get_coordinates(double alph, double a_nick, const ViewParams *v, double *x,
                       double *y) const {
    const projection::Pixel p =
        projection::project(camera(*v), {projection::fold_bearing(v->a_direction, alph), a_nick});
    *x = p.x;
    *y = p.y;
  }
  int calibrate(const Hills *h, ViewParams *v, CalibrationReport *report) const {
    Camera c = camera(*v);
    const int ret = calibration::calibrate(h, &c, report);
    *v = c.view;
    return ret;
  }
  int calibrate(const Hills *h, ViewParams *v) const {
    CalibrationReport report;
    return calibrate(h, v, &report);
  }
  double get_view_angle() const { return projection::view_angle(type); }
};
const Model rectilinear{Camera::PROJECTION_RECTILINEAR};
const Model cylindrical{Camera::PROJECTION_CYLINDRICAL};

/// The camera of the nine arguments the tables list: direction, nick, tilt, scale, k0, k1, x0
/// (radians, pixels), then the hill's bearing and elevation (radians).
inline Camera camera_of(const Model &m, const double a[9]) {
  return m.camera({a[0], a[3], a[1], a[2], a[4], a[5], a[6]});
}
/// project() at the nine arguments, the bearing as given.
inline projection::Pixel at(const Model &m, const double a[9],
                            projection::Jacobian *jac = nullptr) {
  return projection::project(camera_of(m, a), {a[7], a[8]}, jac);
}

/// How a synthetic set of known hills is laid out around the true picture centre.
struct SceneOptions {
  int num_hills = 10;         ///< known hills
  double bearing_half = 0.45; ///< bearings uniform within ± this of the true a_direction, radians
  double nick_low = -0.10;    ///< lowest elevation angle, radians (a valley floor)
  double nick_high = 0.20;    ///< highest elevation angle, radians (a near summit)
  double pixel_noise = 0.0;   ///< σ, pixels, of Gaussian noise added to x and y (a user's hand)
};

/// A direction seen from the viewpoint: bearing and elevation, radians.
struct Direction {
  double alph, a_nick;
};

/// Known hills whose x, y are where `truth` projects them through `model` (plus noise), their
/// bearings folded into [0, 2π) as the panorama stores them. Owns its hills.
class SyntheticScene {
public:
  /// Hills at the given directions, in that order, placed without noise.
  SyntheticScene(const Model &model, const ViewParams &truth, const std::vector<Direction> &d) {
    for (const Direction &dir : d) {
      Hill *m = new Hill("known", 0, 0, 0);
      m->alph = dir.alph;
      m->a_nick = dir.a_nick;
      model.get_coordinates(m->alph, m->a_nick, &truth, &m->x, &m->y);
      hills.add(m);
    }
  }
  /// Hills at random directions laid out by `o`, drawn from `rng`.
  SyntheticScene(const Model &model, const ViewParams &truth, const SceneOptions &o,
                 std::mt19937 &rng) {
    std::uniform_real_distribution<double> bearing(-o.bearing_half, o.bearing_half);
    std::uniform_real_distribution<double> nick(o.nick_low, o.nick_high);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 0; i < o.num_hills; i++) {
      Hill *m = new Hill("known", 0, 0, 0);
      m->alph = fmod(truth.a_direction + bearing(rng) + two_pi, two_pi);
      m->a_nick = nick(rng);
      model.get_coordinates(m->alph, m->a_nick, &truth, &m->x, &m->y);
      m->x += o.pixel_noise * noise(rng);
      m->y += o.pixel_noise * noise(rng);
      hills.add(m);
    }
  }
  ~SyntheticScene() { hills.clobber(); }
  SyntheticScene(const SyntheticScene &) = delete;
  SyntheticScene &operator=(const SyntheticScene &) = delete;

  Hills hills;
};

/// Root mean square, pixels, over all 2N coordinates of the distance between where `v` projects
/// the hills and their x, y.
inline double rms_residual(const Model &model, const Hills &h, const ViewParams &v) {
  double sum = 0;
  for (int i = 0; i < h.get_num(); i++) {
    const Hill *m = h.get(i);
    double x, y;
    model.get_coordinates(m->alph, m->a_nick, &v, &x, &y);
    sum += (x - m->x) * (x - m->x) + (y - m->y) * (y - m->y);
  }
  return sqrt(sum / (2.0 * h.get_num()));
}

/// The seven view parameters in the order of the nine arguments and of projection::Parameter.
const char *const parameter_names[7] = {"direction", "nick", "tilt", "scale", "k0", "k1", "x0"};

/// Compares every analytic derivative of project() (its Jacobian) at the nine arguments `a`
/// with the central difference quotient (f(p + h) − f(p − h)) / 2h, h = 1e-6 · max(1, |p|).
/// Tolerance: the quotient's truncation error h²·f'''/6 is below 1e-9 of the derivative for
/// these smooth formulas; its rounding error is about ε·|f|/h, with ε the error of one formula
/// evaluation, taken as 64 ulps for the chain of trigonometric functions. Allowed difference:
/// 1e-8 · |derivative| (the agreement the solver needs) plus that rounding bound.
/// Also checks that the position computed with the Jacobian is the one without it, bit for bit.
inline void expect_derivatives_match(const Model &m, const double a[9]) {
  projection::Jacobian jac;
  const projection::Pixel with = at(m, a, &jac), without = at(m, a);
  EXPECT_EQ(with.x, without.x);
  EXPECT_EQ(with.y, without.y);
  const double relative_tol = 1e-8;
  const double evaluation_eps = 64 * DBL_EPSILON;
  for (int j = 0; j < 7; j++) {
    const double h = 1e-6 * std::fmax(1.0, fabs(a[j]));
    double plus[9], minus[9];
    for (int k = 0; k < 9; k++)
      plus[k] = minus[k] = a[k];
    plus[j] += h;
    minus[j] -= h;
    const projection::Pixel pp = at(m, plus), pm = at(m, minus);
    const double fp[2] = {pp.x, pp.y}, fm[2] = {pm.x, pm.y};
    // Argument j is the view parameter j of projection::Parameter.
    const double analytic[2] = {jac.dx[j], jac.dy[j]};
    for (int c = 0; c < 2; c++) {
      const double numeric = (fp[c] - fm[c]) / (2 * h);
      const double tol =
          relative_tol * fabs(analytic[c]) + evaluation_eps * (fabs(fp[c]) + fabs(fm[c])) / (2 * h);
      EXPECT_NEAR(analytic[c], numeric, tol)
          << "d " << (c == 0 ? "x" : "y") << " / d " << parameter_names[j];
    }
  }
}

} // namespace vt

#endif

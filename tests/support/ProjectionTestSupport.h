// Helpers for the projection tests: synthetic known hills seen by a ground-truth camera, the
// residual of a camera against them, wrap-aware angle differences and derivative checks.

#ifndef VARDEL_PROJECTION_TEST_SUPPORT_H
#define VARDEL_PROJECTION_TEST_SUPPORT_H

#include "ProjectionLSQ.h"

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

/// How a synthetic set of known hills is laid out around the true picture centre.
struct SceneOptions {
  int num_hills = 10;         ///< known hills
  double bearing_half = 0.45; ///< bearings uniform within ± this of the true a_center, radians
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
  SyntheticScene(ProjectionLSQ &model, const ViewParams &truth, const std::vector<Direction> &d) {
    for (const Direction &dir : d) {
      Hill *m = new Hill("known", 0, 0, 0);
      m->alph = dir.alph;
      m->a_nick = dir.a_nick;
      model.get_coordinates(m->alph, m->a_nick, &truth, &m->x, &m->y);
      hills.add(m);
    }
  }
  /// Hills at random directions laid out by `o`, drawn from `rng`.
  SyntheticScene(ProjectionLSQ &model, const ViewParams &truth, const SceneOptions &o,
                 std::mt19937 &rng) {
    std::uniform_real_distribution<double> bearing(-o.bearing_half, o.bearing_half);
    std::uniform_real_distribution<double> nick(o.nick_low, o.nick_high);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 0; i < o.num_hills; i++) {
      Hill *m = new Hill("known", 0, 0, 0);
      m->alph = fmod(truth.a_center + bearing(rng) + two_pi, two_pi);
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
inline double rms_residual(ProjectionLSQ &model, const Hills &h, const ViewParams &v) {
  double sum = 0;
  for (int i = 0; i < h.get_num(); i++) {
    const Hill *m = h.get(i);
    double x, y;
    model.get_coordinates(m->alph, m->a_nick, &v, &x, &y);
    sum += (x - m->x) * (x - m->x) + (y - m->y) * (y - m->y);
  }
  return sqrt(sum / (2.0 * h.get_num()));
}

/// A formula or derivative operation of the interface.
typedef double (ProjectionLSQ::*Formula)(double, double, double, double, double, double, double,
                                         double, double);

/// The seven view parameters in argument order, their derivative operations and names.
struct ParameterFormulas {
  const char *name;
  Formula dx, dy;
};
const ParameterFormulas parameter_formulas[7] = {
    {"c_view", &ProjectionLSQ::mac_x_dc_view, &ProjectionLSQ::mac_y_dc_view},
    {"c_nick", &ProjectionLSQ::mac_x_dc_nick, &ProjectionLSQ::mac_y_dc_nick},
    {"c_tilt", &ProjectionLSQ::mac_x_dc_tilt, &ProjectionLSQ::mac_y_dc_tilt},
    {"scale", &ProjectionLSQ::mac_x_dscale, &ProjectionLSQ::mac_y_dscale},
    {"k0", &ProjectionLSQ::mac_x_dk0, &ProjectionLSQ::mac_y_dk0},
    {"k1", &ProjectionLSQ::mac_x_dk1, &ProjectionLSQ::mac_y_dk1},
    {"x0", &ProjectionLSQ::mac_x_dx0, &ProjectionLSQ::mac_y_dx0},
};

inline double call(ProjectionLSQ &p, Formula f, const double a[9]) {
  return (p.*f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
}

/// Compares every analytic derivative of mac_x and mac_y at the nine arguments `a` with the
/// central difference quotient (f(p + h) − f(p − h)) / 2h, h = 1e-6 · max(1, |p|).
/// Tolerance: the quotient's truncation error h²·f'''/6 is below 1e-9 of the derivative for
/// these smooth formulas; its rounding error is about ε·|f|/h, with ε the error of one formula
/// evaluation, taken as 64 ulps for the chain of trigonometric functions. Allowed difference:
/// 1e-8 · |derivative| (the agreement the solver needs) plus that rounding bound.
/// Also checks that both positions at once (mac_xy) are mac_x and mac_y bit for bit.
inline void expect_derivatives_match(ProjectionLSQ &p, const double a[9]) {
  double x, y;
  p.mac_xy(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], &x, &y);
  EXPECT_EQ(x, call(p, &ProjectionLSQ::mac_x, a));
  EXPECT_EQ(y, call(p, &ProjectionLSQ::mac_y, a));
  const double relative_tol = 1e-8;
  const double evaluation_eps = 64 * DBL_EPSILON;
  for (int j = 0; j < 7; j++) {
    const double h = 1e-6 * std::fmax(1.0, fabs(a[j]));
    double plus[9], minus[9];
    for (int k = 0; k < 9; k++)
      plus[k] = minus[k] = a[k];
    plus[j] += h;
    minus[j] -= h;
    const Formula value[2] = {&ProjectionLSQ::mac_x, &ProjectionLSQ::mac_y};
    const Formula deriv[2] = {parameter_formulas[j].dx, parameter_formulas[j].dy};
    for (int c = 0; c < 2; c++) {
      const double fp = call(p, value[c], plus), fm = call(p, value[c], minus);
      const double numeric = (fp - fm) / (2 * h);
      const double analytic = call(p, deriv[c], a);
      const double tol =
          relative_tol * fabs(analytic) + evaluation_eps * (fabs(fp) + fabs(fm)) / (2 * h);
      EXPECT_NEAR(analytic, numeric, tol)
          << "d mac_" << (c == 0 ? "x" : "y") << " / d " << parameter_formulas[j].name;
    }
  }
}

} // namespace vt

#endif

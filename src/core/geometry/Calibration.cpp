// Calibration: the least-squares fit of a camera's view parameters to the known hills with GSL's
// lmsder, the choice of the lens terms by leave-one-out prediction, and its report.
//
// Notation and conventions
//   alph           bearing of a hill, radians from north toward growing longitude
//   a_nick         elevation angle of a hill, radians, positive upward
//   direction ... x0  the view parameters (ViewParams), radians and pixels
//   x, y           picture position in pixels from the picture centre, x right, y down
//   N              number of known hills; P number of fitted parameters (4 to 7)
// Parameter vector of the fit (projection::Parameter, not the field order of ViewParams):
//   0 direction, 1 nick, 2 tilt, 3 scale, 4 k0, 5 k1, 6 x0.
// Residual vector, length 2N: entry 2i = x(hill i) − x_i, entry 2i + 1 = y(hill i) − y_i through
// projection::project (2(N − 1) entries when one hill is left out). Jacobian: rows in that order,
// one column per fitted parameter, in the vector's order restricted to the fitted ones, taken
// from project()'s Jacobian.

#include "Calibration.h"

#include "Angles.h"
#include "Projection.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlin.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace calibration {

unsigned lens_terms(Camera::Projection_t type) {
  return type == Camera::PROJECTION_CYLINDRICAL ? 0u : FIT_K0 | FIT_K1 | FIT_X0;
}

double scale_between(double a1, double a2, double d1, double d2) {
  // Pixels per radian between two hills. Equal bearings give +inf (different x) or NaN (same x).
  return fabs(d1 - d2) / fabs(a1 - a2);
}

namespace {

// One known hill as the fit sees it: a copy, so that making the bearings continuous never
// writes into the shared Hill objects.
struct Obs {
  const char *name;
  double alph;   ///< bearing, radians, continuous over the known hills (may leave [0, 2π))
  double a_nick; ///< elevation, radians
  double x, y;   ///< placed position, pixels from the centre
};

// The seven view parameters in the order of the fit's parameter vector (projection::Parameter).
double *field(ViewParams *p, int i) {
  double *const f[7] = {&p->a_direction, &p->a_nick, &p->a_tilt, &p->scale, &p->k0, &p->k1, &p->x0};
  return f[i];
}

// Context of one solver run, handed to the callbacks through GSL's void pointer.
struct data {
  Camera::Projection_t type;   ///< the model whose formulas are fitted
  const std::vector<Obs> *obs; ///< the known hills
  int skip;                    ///< index of a hill left out, or −1
  int cols[7];                 ///< parameter index (0–6) of each column of the Jacobian
  int ncols;                   ///< fitted parameters
  ViewParams held;             ///< supplies the parameters not fitted
};

// The camera at the solver's point `x`.
Camera point(const gsl_vector *x, const data *d) {
  Camera q;
  q.projection = d->type;
  q.view = d->held;
  for (int c = 0; c < d->ncols; c++)
    *field(&q.view, d->cols[c]) = gsl_vector_get(x, c);
  return q;
}

// Residuals f (length 2·used hills): model position minus placed position, x and y per hill in
// list order, skipping the hill left out.
int lsq_f(const gsl_vector *x, void *params, gsl_vector *f) {
  const data *d = static_cast<const data *>(params);
  const Camera q = point(x, d);
  size_t row = 0;
  for (int i = 0; i < static_cast<int>(d->obs->size()); i++) {
    if (i == d->skip)
      continue;
    const Obs &m = (*d->obs)[i];
    const projection::Pixel pm = projection::project(q, {m.alph, m.a_nick});
    gsl_vector_set(f, row++, pm.x - m.x);
    gsl_vector_set(f, row++, pm.y - m.y);
  }
  return 0;
}

// Jacobian J: row pairs as in lsq_f, one column per fitted parameter.
int lsq_df(const gsl_vector *x, void *params, gsl_matrix *J) {
  const data *d = static_cast<const data *>(params);
  const Camera q = point(x, d);
  size_t row = 0;
  for (int i = 0; i < static_cast<int>(d->obs->size()); i++) {
    if (i == d->skip)
      continue;
    const Obs &m = (*d->obs)[i];
    projection::Jacobian jac;
    projection::project(q, {m.alph, m.a_nick}, &jac);
    for (int c = 0; c < d->ncols; c++) {
      gsl_matrix_set(J, row, c, jac.dx[d->cols[c]]);
      gsl_matrix_set(J, row + 1, c, jac.dy[d->cols[c]]);
    }
    row += 2;
  }
  return 0;
}

int lsq_fdf(const gsl_vector *x, void *params, gsl_vector *f, gsl_matrix *J) {
  lsq_f(x, params, f);
  lsq_df(x, params, J);
  return 0;
}

// Fits the parameters named by `mask` (FIT_* bits) to the hills of `obs` except `skip`,
// starting from *parms. Converged means: GSL's step test (relative step below 1e-10) or its
// gradient test passes, or the solver can make no more progress (GSL_ENOPROG, or GSL_ETOLF,
// GSL_ETOLX, GSL_ETOLG: no progress possible at machine precision, which lmsder reports at a
// minimum) where every column of J is orthogonal to the residual to 1e-6
// (the cosine of MINPACK's gtol test), or |f| is below 1e-6 px. On convergence writes the result
// into *parms and returns 0; otherwise returns 1 and leaves *parms alone. Fewer residuals than
// parameters: 1.
int solve(Camera::Projection_t type, const std::vector<Obs> &obs, int skip, unsigned mask,
          ViewParams *parms) {
  data d;
  d.type = type;
  d.obs = &obs;
  d.skip = skip;
  d.ncols = 0;
  d.held = *parms;
  for (int k = 0; k < 7; k++)
    if (mask & (1u << k))
      d.cols[d.ncols++] = k;
  const size_t n = 2 * (obs.size() - (skip >= 0 ? 1 : 0));
  const size_t p = static_cast<size_t>(d.ncols);
  if (p == 0 || n < p)
    return 1;
  double start[7];
  for (size_t c = 0; c < p; c++)
    start[c] = *field(parms, d.cols[c]);
  for (size_t c = 0; c < p; c++)
    if (!std::isfinite(start[c]))
      return 1;
  gsl_vector_view x = gsl_vector_view_array(start, p);

  gsl_multifit_function_fdf f;
  f.f = &lsq_f;
  f.df = &lsq_df;
  f.fdf = &lsq_fdf;
  f.n = n;
  f.p = p;
  f.params = &d;
  f.nevalf = 0;
  f.nevaldf = 0;

  gsl_multifit_fdfsolver *s = gsl_multifit_fdfsolver_alloc(gsl_multifit_fdfsolver_lmsder, n, p);
  if (!s)
    return 1;
  gsl_multifit_fdfsolver_set(s, &f, &x.vector);
  int converged = 0;
  for (int iter = 0; iter < 200 && !converged; iter++) {
    const int status = gsl_multifit_fdfsolver_iterate(s);
    int info = 0;
    if (status == GSL_SUCCESS) {
      if (gsl_multifit_fdfsolver_test(s, 1e-10, 1e-10, 0.0, &info) == GSL_SUCCESS)
        converged = 1;
      continue;
    }
    if (status != GSL_ENOPROG && status != GSL_ETOLF && status != GSL_ETOLX && status != GSL_ETOLG)
      break;
    // No progress, or no further progress at machine precision: a minimum only if the gradient
    // vanishes relative to |f| and each |J_c|.
    gsl_matrix *J = gsl_matrix_alloc(n, p);
    gsl_multifit_fdfsolver_jac(s, J);
    const gsl_vector *r = gsl_multifit_fdfsolver_residual(s);
    const double fnorm = gsl_blas_dnrm2(r);
    // An exact fit (as many residuals as parameters, or consistent data): |f| below a
    // micro-pixel is a minimum whatever the rounding left in the gradient.
    converged = 1;
    for (size_t c = 0; c < p && fnorm >= 1e-6; c++) {
      gsl_vector_const_view col = gsl_matrix_const_column(J, c);
      double g;
      gsl_blas_ddot(&col.vector, r, &g);
      const double scale = fnorm * gsl_blas_dnrm2(&col.vector);
      if (!(std::fabs(g) <= 1e-6 * scale + 1e-12))
        converged = 0;
    }
    gsl_matrix_free(J);
    break;
  }
  const gsl_vector *pos = gsl_multifit_fdfsolver_position(s);
  for (size_t c = 0; c < p; c++)
    if (!std::isfinite(gsl_vector_get(pos, c)))
      converged = 0;
  if (converged)
    for (size_t c = 0; c < p; c++)
      *field(parms, d.cols[c]) = gsl_vector_get(pos, c);
  gsl_multifit_fdfsolver_free(s);
  return converged ? 0 : 1;
}

// Placed minus projected position of hill `m` under `q`.
void residual(Camera::Projection_t type, const ViewParams &q, const Obs &m, double *dx,
              double *dy) {
  Camera c;
  c.projection = type;
  c.view = q;
  const projection::Pixel pm = projection::project(c, {m.alph, m.a_nick});
  *dx = m.x - pm.x;
  *dy = m.y - pm.y;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

// The leave-one-out check of one parameter set, from its fit to all hills `full`.
struct LeaveOneOut {
  bool ok = false;          ///< every fit without one hill converged
  std::vector<double> e;    ///< per hill: distance between its placed position and the position
                            ///< predicted by the fit to the other hills, pixels
  std::vector<double> rest; ///< per hill: RMS distance of the other hills in that fit, pixels
  double ms = NAN;          ///< mean of e², pixels²
};

LeaveOneOut leave_one_out(Camera::Projection_t model, const std::vector<Obs> &obs, unsigned mask,
                          const ViewParams &full) {
  LeaveOneOut l;
  const int n = static_cast<int>(obs.size());
  l.ok = true;
  double sum = 0;
  for (int i = 0; i < n; i++) {
    ViewParams q = full;
    if (solve(model, obs, i, mask, &q))
      l.ok = false;
    double dx, dy;
    residual(model, q, obs[i], &dx, &dy);
    l.e.push_back(std::hypot(dx, dy));
    sum += dx * dx + dy * dy;
    double rest = 0;
    for (int j = 0; j < n; j++) {
      if (j == i)
        continue;
      residual(model, q, obs[j], &dx, &dy);
      rest += dx * dx + dy * dy;
    }
    l.rest.push_back(std::sqrt(rest / (n - 1)));
  }
  l.ms = sum / n;
  if (!std::isfinite(l.ms))
    l.ok = false;
  return l;
}

} // namespace

// The choice of the parameter set.
//
// Direction, nick, tilt and scale are always fitted: two hills determine them. The lens terms
// k0, k1 (radial distortion) and x0 (a horizontal shift, nearly the same as a turn of the
// direction) are tried as the nested sets C + k0, C + k0 k1, C + k0 k1 x0, and a set is taken
// only when it predicts the known hills better in leave-one-out: each hill is left out in turn,
// the set is fitted to the others, and the distance between the hill's placed position and the
// position so predicted is its prediction error. The mean square of these errors estimates the
// error of a label the user did not place, including the extrapolation to where no hill is,
// which is what adding terms makes worse when the data do not carry them (measured:
// bench/calibration_accuracy). A larger set must lower the mean square to below 0.8 of the best
// so far: the margin keeps the smaller set where the two are within the noise of the estimate.
// A set is tried only when every leave-one-out fit is overdetermined by two residuals or more
// (2(N − 1) ≥ P + 2: k0 from 5 hills, k0 k1 from 5, with x0 from 6) and the hills reach out to
// 0.25 focal lengths from the centre, where r² terms have a lever.
//
// The same leave-one-out errors name a hill that disagrees with the others: its prediction
// error exceeds 5 px and four times the RMS of the other hills in the fit without it.
int calibrate(const Hills *h, Camera *camera, CalibrationReport *report) {
  ViewParams *parms = &camera->view;
  const Camera::Projection_t model = camera->projection;
  *report = CalibrationReport();
  CalibrationReport &rep = *report;
  auto fail = [&rep](const std::string &why) {
    rep.status = 1;
    rep.failure = why;
    return 1;
  };
  const int n = h ? h->get_num() : 0;
  if (n < 2)
    return fail(format("please position at least 2 hills (%d positioned)", n));

  std::vector<Obs> obs;
  for (int i = 0; i < n; i++) {
    const Hill *m = h->get(i);
    const char *name = m->name ? m->name : "";
    if (!std::isfinite(m->x) || !std::isfinite(m->y))
      return fail(format("hill %s has no valid picture position", name));
    if (!std::isfinite(m->alph) || !std::isfinite(m->a_nick))
      return fail(format("hill %s has no valid direction (no viewpoint?)", name));
    obs.push_back({name, m->alph, m->a_nick, m->x, m->y});
  }
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      if (std::hypot(obs[i].x - obs[j].x, obs[i].y - obs[j].y) < 0.5)
        return fail(
            format("hills %s and %s are at the same picture position", obs[i].name, obs[j].name));
      if (std::fabs(angles::wrap_pi(obs[i].alph - obs[j].alph)) < 1e-7 &&
          std::fabs(obs[i].a_nick - obs[j].a_nick) < 1e-7)
        return fail(format("hills %s and %s have the same direction", obs[i].name, obs[j].name));
    }

  // Continuous bearings: in the order of x, each bearing is its left neighbour's plus the
  // difference wrapped into [−π, π], so a view across north has no jump of 2π (and a click
  // error that swaps two neighbours in x does not add a turn). Then the whole set is moved by
  // whole turns so that its first hill keeps its stored bearing.
  std::vector<int> order(n);
  for (int i = 0; i < n; i++)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&obs](int a, int b) { return obs[a].x < obs[b].x; });
  for (int k = 1; k < n; k++) {
    const Obs &left = obs[order[k - 1]];
    Obs &m = obs[order[k]];
    m.alph = left.alph + angles::wrap_pi(m.alph - left.alph);
  }
  const double turn = std::round((obs[0].alph - h->get(0)->alph) / angles::two_pi);
  for (Obs &m : obs)
    m.alph -= turn * angles::two_pi;

  // Start values from the hills alone: the scale between the two hills farthest apart in x
  // (pixels per radian of the wrapped bearing difference), the centre and nick as the means of
  // what each hill gives under that scale, no tilt; the held terms from parms.
  int a = order.front(), b = order.back();
  const double s = scale_between(obs[a].alph, obs[b].alph, obs[a].x, obs[b].x);
  if (!std::isfinite(s) || s < 50.0)
    return fail(format("could not determine an initial scale (%.1f px per radian) from hills %s "
                       "and %s",
                       s, obs[a].name, obs[b].name));
  ViewParams start = *parms;
  start.scale = s;
  start.a_direction = 0;
  start.a_nick = 0;
  start.a_tilt = 0;
  for (const Obs &m : obs) {
    start.a_direction += (m.alph - atan(m.x / s)) / n;
    start.a_nick += (m.a_nick + atan(m.y / s)) / n;
  }

  ViewParams best = start;
  if (solve(model, obs, -1, FIT_CAMERA, &best))
    return fail("the fit did not converge");
  unsigned best_mask = FIT_CAMERA;
  LeaveOneOut best_loo;
  if (n >= 3)
    best_loo = leave_one_out(model, obs, FIT_CAMERA, best);

  // The lens terms, nested, where the model has them and the hills can carry them.
  const unsigned lens = lens_terms(model);
  double reach = 0; // largest distance of a hill from the centre, focal lengths
  for (const Obs &m : obs)
    reach = std::max(reach, std::hypot(m.x, m.y) / best.scale);
  int lens_possible = 0;
  if (lens) {
    const unsigned sets[3] = {FIT_K0, FIT_K0 | FIT_K1, FIT_K0 | FIT_K1 | FIT_X0};
    for (unsigned extra : sets) {
      if ((extra & lens) != extra)
        continue;
      const unsigned mask = FIT_CAMERA | extra;
      const int P = 4 + __builtin_popcount(extra);
      if (2 * (n - 1) < P + 2 || reach < 0.25)
        continue;
      lens_possible = 1;
      ViewParams q = best;
      if (solve(model, obs, -1, mask, &q))
        continue;
      LeaveOneOut l = leave_one_out(model, obs, mask, q);
      if (l.ok && best_loo.ok && l.ms < 0.8 * best_loo.ms && best_loo.ms - l.ms > 0.01) {
        best = q;
        best_mask = mask;
        best_loo = l;
      }
    }
  }

  for (int k = 0; k < 7; k++)
    if (best_mask & (1u << k))
      rep.fitted.push_back(projection::parameter_name[k]);

  // Residuals of the chosen fit.
  double ss = 0;
  for (const Obs &m : obs) {
    CalibrationReport::Residual r;
    r.name = m.name;
    residual(model, best, m, &r.dx, &r.dy);
    r.r = std::hypot(r.dx, r.dy);
    ss += r.r * r.r;
    rep.residuals.push_back(r);
  }
  rep.rms = std::sqrt(ss / n);
  // Hills still where the camera put them when they were made known repeat the camera they
  // are to check: their residuals and prediction errors say nothing of the labels. The
  // uncertainty comes from the hills the user placed, and needs three of them.
  int by_camera = 0;
  for (int i = 0; i < n; i++)
    by_camera += h->get(i)->placed_by_camera ? 1 : 0;
  if (by_camera == 0) {
    if (n >= 3 && std::isfinite(best_loo.ms))
      rep.label_uncertainty = std::sqrt(best_loo.ms);
  } else if (n - by_camera >= 3 && best_loo.ok && best_loo.e.size() == static_cast<size_t>(n)) {
    double sum = 0;
    for (int i = 0; i < n; i++)
      if (!h->get(i)->placed_by_camera)
        sum += best_loo.e[i] * best_loo.e[i];
    rep.label_uncertainty = std::sqrt(sum / (n - by_camera));
  }

  // Warnings.
  if (by_camera == 1)
    rep.warnings.push_back("1 hill is where the camera put it: drag it onto its summit.");
  else if (by_camera > 1)
    rep.warnings.push_back(
        format("%d hills are where the camera put them: drag each onto its summit.", by_camera));
  if (n == 2)
    rep.warnings.push_back("Two hills fit any camera exactly, so nothing checks this result: "
                           "place a third hill.");
  if (lens && !(best_mask & ~FIT_CAMERA)) {
    if (n < 5)
      rep.warnings.push_back(format("Lens distortion not fitted: %d hills are too few (it needs "
                                    "at least 5, spread over the picture); k0, k1, x0 kept.",
                                    n));
    else if (!lens_possible)
      rep.warnings.push_back("Lens distortion not fitted: the hills are too near the picture "
                             "centre; k0, k1, x0 kept.");
    // Otherwise it was tried and the plain camera predicts the hills better: no warning.
  }
  if (n >= 3) {
    // Extent of the hills along and across their main direction (principal axes of their
    // positions): a narrow band leaves the tilt and the focal length poorly determined.
    double mx = 0, my = 0;
    for (const Obs &m : obs)
      mx += m.x / n, my += m.y / n;
    double sxx = 0, syy = 0, sxy = 0;
    for (const Obs &m : obs) {
      sxx += (m.x - mx) * (m.x - mx) / n;
      syy += (m.y - my) * (m.y - my) / n;
      sxy += (m.x - mx) * (m.y - my) / n;
    }
    const double tr = sxx + syy, det = sxx * syy - sxy * sxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double major = std::sqrt(std::max(0.0, tr / 2 + disc));
    const double minor = std::sqrt(std::max(0.0, tr / 2 - disc));
    if (major < 0.1 * best.scale)
      rep.warnings.push_back("The hills cover only a small part of the picture: labels far from "
                             "them may be off by more than the uncertainty shown.");
    else if (minor < 0.015 * best.scale)
      rep.warnings.push_back("The hills lie in a narrow band: tilt and focal length are poorly "
                             "determined; add a hill well above or below the others.");
  }
  int named = 0;
  if (n >= 4 && !best_loo.e.empty()) { // the leave-one-out fits are overdetermined
    std::vector<int> idx(n);
    for (int i = 0; i < n; i++)
      idx[i] = i;
    std::sort(idx.begin(), idx.end(),
              [&best_loo](int i, int j) { return best_loo.e[i] > best_loo.e[j]; });
    for (int i : idx) {
      const double e = best_loo.e[i];
      if (e > 5.0 && e > 4.0 * best_loo.rest[i]) {
        rep.warnings.push_back(format("%s is %.0f px from where the other hills put it: likely "
                                      "misidentified or misplaced.",
                                      obs[i].name, e));
        rep.misidentified.push_back(obs[i].name);
        named++;
      }
    }
  }
  if (!named && n >= 3 && rep.rms > 3.0)
    rep.warnings.push_back(format("The hills disagree with each other (RMS %.1f px): check that "
                                  "each is placed on its own peak.",
                                  rep.rms));

  // Verdicts on the result.
  if (!std::isfinite(best.scale) || best.scale < 50.0)
    return fail(
        format("no reasonable view parameters fit the hills (focal length %.1f px)", best.scale));
  for (const Obs &m : obs)
    if (!(std::fabs(angles::wrap_pi(m.alph - best.a_direction)) < projection::view_angle(model)))
      return fail(format("the fit puts hill %s outside the picture's view", m.name));
  if (rep.rms > 0.05 * best.scale)
    return fail(format("the hills cannot be seen by one camera (RMS %.0f px)", rep.rms));

  best.a_direction = std::fmod(best.a_direction, angles::two_pi);
  if (best.a_direction < 0)
    best.a_direction += angles::two_pi;
  *parms = best;
  rep.status = 0;
  return 0;
}

int fit(const Hills *h, Camera *camera, unsigned mask) {
  std::vector<Obs> obs;
  for (int i = 0; i < h->get_num(); i++) {
    const Hill *m = h->get(i);
    obs.push_back({m->name, m->alph, m->a_nick, m->x, m->y});
  }
  return solve(camera->projection, obs, -1, mask, &camera->view);
}

} // namespace calibration

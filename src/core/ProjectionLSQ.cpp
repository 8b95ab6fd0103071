// ProjectionLSQ: the mapping from a direction to a picture position through the current model,
// and the least-squares calibration of the view parameters to the known hills with GSL.
//
// Notation and conventions
//   alph, m_view   bearing of a target, radians from north toward growing longitude
//   a_nick, m_nick elevation angle of a target, radians, positive upward
//   c_view ... x0  the view parameters a_center, a_nick, a_tilt, scale, k0, k1, x0 (ViewParams)
//   x, y           picture position in pixels from the picture centre, x right, y down
//   N              number of known hills; P number of fitted parameters (4 or 7)
// Parameter vector of the fit (not the field order of ViewParams):
//   0 a_center, 1 a_nick, 2 a_tilt, 3 scale, 4 k0, 5 k1, 6 x0.
// Residual vector, length 2N: entry 2i = mac_x(hill i) − x_i, entry 2i + 1 = mac_y(hill i) − y_i.
// Jacobian: 2N rows in that order, one column per fitted parameter in the vector's order.

#include "ProjectionLSQ.h"

#include "Angles.h"

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlin.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <cstdio>
#include <limits>

// Base formulas: quiet NaN marks a formula the model does not provide.
static const double not_provided = std::numeric_limits<double>::quiet_NaN();

double ProjectionLSQ::mac_x(double, double, double, double, double, double, double, double,
                            double) {
  return not_provided;
}
double ProjectionLSQ::mac_y(double, double, double, double, double, double, double, double,
                            double) {
  return not_provided;
}
void ProjectionLSQ::mac_xy(double c_view, double c_nick, double c_tilt, double scale, double k0,
                           double k1, double x0, double m_view, double m_nick, double *x,
                           double *y) {
  *x = mac_x(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
  *y = mac_y(c_view, c_nick, c_tilt, scale, k0, k1, x0, m_view, m_nick);
}
double ProjectionLSQ::mac_x_dc_view(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dc_nick(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dc_tilt(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dscale(double, double, double, double, double, double, double, double,
                                   double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dk0(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dk1(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}
double ProjectionLSQ::mac_x_dx0(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dc_view(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dc_nick(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dc_tilt(double, double, double, double, double, double, double, double,
                                    double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dscale(double, double, double, double, double, double, double, double,
                                   double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dk0(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dk1(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}
double ProjectionLSQ::mac_y_dx0(double, double, double, double, double, double, double, double,
                                double) {
  return not_provided;
}

int ProjectionLSQ::get_coordinates(double alph, double a_nick, const ViewParams *parms, double *x,
                                   double *y) {
  // Take the bearing on the side of north nearer to the picture centre: one correction at most,
  // so |a − a_center| ≤ π for bearings in [0, 2π) and a_center in [0, 2π).
  double a = alph;
  if (a - parms->a_center > angles::pi)
    a -= angles::two_pi;
  else if (a - parms->a_center < -angles::pi)
    a += angles::two_pi;
  mac_xy(parms->a_center, parms->a_nick, parms->a_tilt, parms->scale, parms->k0, parms->k1,
         parms->x0, a, a_nick, x, y);
  return 0;
}

double ProjectionLSQ::comp_scale(double a1, double a2, double d1, double d2) {
  // Pixels per radian between two hills. Equal bearings give +inf (different x) or NaN (same x).
  return fabs(d1 - d2) / fabs(a1 - a2);
}

double ProjectionLSQ::sec(double a) { return 1.0 / cos(a); }

namespace {

// Context of one solver run, handed to the callbacks through GSL's void pointer.
struct data {
  ProjectionLSQ *p;       ///< the model whose formulas are fitted
  int distortion_correct; ///< nonzero: k0, k1, x0 are fitted; zero: held at old_params'
  const Hills *h;         ///< the known hills (alph, a_nick current; x, y placed by the user)
  ViewParams *old_params; ///< the parameters being fitted; supplies the fixed k0, k1, x0
};

// The seven formula arguments taken from the solver's parameter vector `x`: entries 0 to 3, and
// 4 to 6 when the distortion is fitted, otherwise the fixed values of the record being fitted.
struct FitPoint {
  double c_view, c_nick, c_tilt, scale, k0, k1, x0;
};

FitPoint fit_point(const gsl_vector *x, const data *d) {
  FitPoint q;
  q.c_view = gsl_vector_get(x, 0);
  q.c_nick = gsl_vector_get(x, 1);
  q.c_tilt = gsl_vector_get(x, 2);
  q.scale = gsl_vector_get(x, 3);
  if (d->distortion_correct) {
    q.k0 = gsl_vector_get(x, 4);
    q.k1 = gsl_vector_get(x, 5);
    q.x0 = gsl_vector_get(x, 6);
  } else {
    q.k0 = d->old_params->k0;
    q.k1 = d->old_params->k1;
    q.x0 = d->old_params->x0;
  }
  return q;
}

// Residuals f (length 2N): model position minus placed position, x and y per hill in list
// order. The stored bearing is used as it is (no fold toward the centre, unlike get_coordinates).
int lsq_f(const gsl_vector *x, void *params, gsl_vector *f) {
  const data *d = static_cast<const data *>(params);
  const FitPoint q = fit_point(x, d);
  ProjectionLSQ *p = d->p;
  for (int i = 0; i < d->h->get_num(); i++) {
    const Hill *m = d->h->get(i);
    const double x_model =
        p->mac_x(q.c_view, q.c_nick, q.c_tilt, q.scale, q.k0, q.k1, q.x0, m->alph, m->a_nick);
    const double y_model =
        p->mac_y(q.c_view, q.c_nick, q.c_tilt, q.scale, q.k0, q.k1, q.x0, m->alph, m->a_nick);
    gsl_vector_set(f, 2 * i, x_model - m->x);
    gsl_vector_set(f, 2 * i + 1, y_model - m->y);
  }
  return 0;
}

// The derivative operations in the column order of the Jacobian (virtual through the pointer).
typedef double (ProjectionLSQ::*Formula)(double, double, double, double, double, double, double,
                                         double, double);
const Formula x_derivative[7] = {&ProjectionLSQ::mac_x_dc_view, &ProjectionLSQ::mac_x_dc_nick,
                                 &ProjectionLSQ::mac_x_dc_tilt, &ProjectionLSQ::mac_x_dscale,
                                 &ProjectionLSQ::mac_x_dk0,     &ProjectionLSQ::mac_x_dk1,
                                 &ProjectionLSQ::mac_x_dx0};
const Formula y_derivative[7] = {&ProjectionLSQ::mac_y_dc_view, &ProjectionLSQ::mac_y_dc_nick,
                                 &ProjectionLSQ::mac_y_dc_tilt, &ProjectionLSQ::mac_y_dscale,
                                 &ProjectionLSQ::mac_y_dk0,     &ProjectionLSQ::mac_y_dk1,
                                 &ProjectionLSQ::mac_y_dx0};

// Jacobian J (2N × P): row 2i the derivatives of mac_x for hill i, row 2i + 1 those of mac_y,
// one column per fitted parameter in the order of the parameter vector.
int lsq_df(const gsl_vector *x, void *params, gsl_matrix *J) {
  const data *d = static_cast<const data *>(params);
  const FitPoint q = fit_point(x, d);
  ProjectionLSQ *p = d->p;
  const int columns = d->distortion_correct ? 7 : 4;
  for (int i = 0; i < d->h->get_num(); i++) {
    const Hill *m = d->h->get(i);
    for (int c = 0; c < columns; c++) {
      gsl_matrix_set(J, 2 * i, c,
                     (p->*x_derivative[c])(q.c_view, q.c_nick, q.c_tilt, q.scale, q.k0, q.k1, q.x0,
                                           m->alph, m->a_nick));
      gsl_matrix_set(J, 2 * i + 1, c,
                     (p->*y_derivative[c])(q.c_view, q.c_nick, q.c_tilt, q.scale, q.k0, q.k1, q.x0,
                                           m->alph, m->a_nick));
    }
  }
  return 0;
}

int lsq_fdf(const gsl_vector *x, void *params, gsl_vector *f, gsl_matrix *J) {
  lsq_f(x, params, f);
  lsq_df(x, params, J);
  return 0;
}

} // namespace

int ProjectionLSQ::comp_params(const Hills *h, ViewParams *parms) {
  const int n = h ? h->get_num() : 0;
  if (n < 2) {
    fprintf(stderr, "Please position at least 2 hills\n");
    return 1;
  }
  // With four or more hills (8 residuals for 7 parameters) the distortion is fitted too, from
  // zero: the reset reaches the caller's record at once and stays even if the fit fails.
  int distortion_correct = 0;
  if (n > 3) {
    fprintf(stderr, "Performing calibration\n");
    distortion_correct = 1;
    parms->k0 = 0.0;
    parms->k1 = 0.0;
    parms->x0 = 0.0;
  }

  // Start values: the centre on the first hill, no nick or tilt, and the scale in pixels per
  // radian between the first two hills. Below 50 px/rad (or NaN) the fit would start from a
  // picture narrower than a thumbnail; an infinite scale (equal bearings) is let through.
  const Hill *m1 = h->get(0), *m2 = h->get(1);
  const double s = comp_scale(m1->alph, m2->alph, m1->x, m2->x);
  if (std::isnan(s) || s < 50.0) {
    fprintf(stderr, "Could not determine initial scale value (%f)\n", s);
    return 1;
  }
  ViewParams work = *parms;
  work.a_center = m1->alph;
  work.scale = s;
  work.a_nick = 0.0;
  work.a_tilt = 0.0;

  lsq(h, &work, 0);
  if (distortion_correct)
    lsq(h, &work, 1);

  // An infinite scale (from an infinite start the solver cannot leave) is no calibration either:
  // every hill would project to infinity, and the value would go into the picture's record.
  if (std::isnan(work.scale) || work.scale < 50.0 || std::isinf(work.scale)) {
    fprintf(stderr, "Could not determine reasonable view parameters\n");
    return 1;
  }
  *parms = work;
  return 0;
}

int ProjectionLSQ::lsq(const Hills *h, ViewParams *parms, int distortion_correct) {
  const size_t n = 2 * static_cast<size_t>(h->get_num());
  const size_t p = distortion_correct ? 7 : 4;
  // GSL cannot fit more parameters than there are residuals (its allocator would report an
  // error through the abort handler); comp_params never asks for that, so nothing is fitted.
  if (n < p)
    return 0;

  double start[7] = {parms->a_center, parms->a_nick, parms->a_tilt, parms->scale,
                     parms->k0,       parms->k1,     parms->x0};
  gsl_vector_view x = gsl_vector_view_array(start, p);

  data d = {this, distortion_correct, h, parms};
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
    return 0;
  gsl_multifit_fdfsolver_set(s, &f, &x.vector);
  // No convergence test of our own: the run ends when the solver reports that it cannot make
  // progress (any nonzero status, e.g. GSL_ENOPROG at the minimum) or after 100 steps.
  for (int iter = 0; iter < 100; iter++) {
    if (gsl_multifit_fdfsolver_iterate(s))
      break;
  }

  // The position reached is taken whatever the last status was; comp_params judges it.
  const gsl_vector *pos = gsl_multifit_fdfsolver_position(s);
  parms->a_center = gsl_vector_get(pos, 0);
  parms->a_nick = gsl_vector_get(pos, 1);
  parms->a_tilt = gsl_vector_get(pos, 2);
  parms->scale = gsl_vector_get(pos, 3);
  if (distortion_correct) {
    parms->k0 = gsl_vector_get(pos, 4);
    parms->k1 = gsl_vector_get(pos, 5);
    parms->x0 = gsl_vector_get(pos, 6);
  }
  gsl_multifit_fdfsolver_free(s);
  return 0;
}

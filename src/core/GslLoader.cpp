// GSL on demand (OnDemand.h): the functions of GSL and its CBLAS that the camera fit
// (ProjectionLSQ.cpp) and the lens distortion fit (LensProfile.cpp) call, so that a program that
// fits nothing (the exports, the stitch) does not load GSL. The library is opened by the soname
// of the library the build links with (VARDEL_GSL_SONAME); it brings its CBLAS along. Without
// it every function fails as GSL reports a failure: no object allocated, GSL_EFAILED, 0 for a
// number read and an empty view; a set does nothing.

#include "GslLoader.h"

#include "OnDemand.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_vector.h>

#ifndef VARDEL_GSL_SONAME
#define VARDEL_GSL_SONAME "libgsl.so"
#endif

namespace {
VARDEL_ON_DEMAND_LIBRARY(gsl_symbol, VARDEL_GSL_SONAME)
} // namespace

const gsl_multifit_fdfsolver_type *gsl_lmsder_solver() {
  static const auto solver = [] {
    const auto variable = static_cast<const gsl_multifit_fdfsolver_type *const *>(
        gsl_symbol("gsl_multifit_fdfsolver_lmsder"));
    return variable ? *variable : nullptr;
  }();
  return solver;
}

// Vectors and matrices.
VARDEL_ON_DEMAND(gsl_symbol, gsl_vector *, gsl_vector_alloc, (const size_t n), (n), nullptr)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_vector_free, (gsl_vector * v), (v), )
VARDEL_ON_DEMAND(gsl_symbol, double, gsl_vector_get, (const gsl_vector *v, const size_t i), (v, i),
                 0.0)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_vector_set, (gsl_vector * v, const size_t i, double x),
                 (v, i, x), )
VARDEL_ON_DEMAND(gsl_symbol, _gsl_vector_view, gsl_vector_view_array, (double *v, size_t n), (v, n),
                 {})
VARDEL_ON_DEMAND(gsl_symbol, gsl_matrix *, gsl_matrix_alloc, (const size_t n1, const size_t n2),
                 (n1, n2), nullptr)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_matrix_free, (gsl_matrix * m), (m), )
VARDEL_ON_DEMAND(gsl_symbol, double, gsl_matrix_get,
                 (const gsl_matrix *m, const size_t i, const size_t j), (m, i, j), 0.0)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_matrix_set,
                 (gsl_matrix * m, const size_t i, const size_t j, const double x), (m, i, j, x), )
VARDEL_ON_DEMAND(gsl_symbol, _gsl_vector_const_view, gsl_matrix_const_column,
                 (const gsl_matrix *m, const size_t j), (m, j), {})
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_blas_ddot,
                 (const gsl_vector *X, const gsl_vector *Y, double *result), (X, Y, result),
                 GSL_EFAILED)
VARDEL_ON_DEMAND(gsl_symbol, double, gsl_blas_dnrm2, (const gsl_vector *X), (X), 0.0)

// The linear least squares fit.
VARDEL_ON_DEMAND(gsl_symbol, gsl_multifit_linear_workspace *, gsl_multifit_linear_alloc,
                 (const size_t n, const size_t p), (n, p), nullptr)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_multifit_linear_free, (gsl_multifit_linear_workspace * w),
                 (w), )
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_multifit_linear,
                 (const gsl_matrix *X, const gsl_vector *y, gsl_vector *c, gsl_matrix *cov,
                  double *chisq, gsl_multifit_linear_workspace *work),
                 (X, y, c, cov, chisq, work), GSL_EFAILED)

// The nonlinear least squares solver.
VARDEL_ON_DEMAND(gsl_symbol, gsl_multifit_fdfsolver *, gsl_multifit_fdfsolver_alloc,
                 (const gsl_multifit_fdfsolver_type *T, size_t n, size_t p), (T, n, p), nullptr)
VARDEL_ON_DEMAND(gsl_symbol, void, gsl_multifit_fdfsolver_free, (gsl_multifit_fdfsolver * s), (s), )
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_multifit_fdfsolver_set,
                 (gsl_multifit_fdfsolver * s, gsl_multifit_function_fdf *fdf, const gsl_vector *x),
                 (s, fdf, x), GSL_EFAILED)
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_multifit_fdfsolver_iterate, (gsl_multifit_fdfsolver * s), (s),
                 GSL_EFAILED)
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_multifit_fdfsolver_test,
                 (const gsl_multifit_fdfsolver *s, const double xtol, const double gtol,
                  const double ftol, int *info),
                 (s, xtol, gtol, ftol, info), GSL_EFAILED)
VARDEL_ON_DEMAND(gsl_symbol, int, gsl_multifit_fdfsolver_jac,
                 (gsl_multifit_fdfsolver * s, gsl_matrix *J), (s, J), GSL_EFAILED)
VARDEL_ON_DEMAND(gsl_symbol, gsl_vector *, gsl_multifit_fdfsolver_position,
                 (const gsl_multifit_fdfsolver *s), (s), nullptr)
VARDEL_ON_DEMAND(gsl_symbol, gsl_vector *, gsl_multifit_fdfsolver_residual,
                 (const gsl_multifit_fdfsolver *s), (s), nullptr)

// GSL on demand: the GSL functions the fits call are defined in GslLoader.cpp, forwarding to
// the GSL library opened on the first call (OnDemand.h). GSL's solver types are variables,
// which cannot forward: the fits take the one they use from here.

#ifndef VARDEL_GSLLOADER_H
#define VARDEL_GSLLOADER_H

#include <gsl/gsl_multifit_nlin.h>

/// GSL's gsl_multifit_fdfsolver_lmsder (the scaled Levenberg-Marquardt solver), read from the
/// library when it is first asked for; null without the library (gsl_multifit_fdfsolver_alloc
/// then fails too).
const gsl_multifit_fdfsolver_type *gsl_lmsder_solver();

#endif

// lensfun on demand (OnDemand.h): the functions of lensfun's C interface that the lens database
// lookup (LensProfile.cpp) calls, so that the program loads lensfun (and GLib below it) only when
// a picture's camera may be in the database. The library is opened by the soname of the library
// the build links with (VARDEL_LENSFUN_SONAME). Without it the database cannot be made (no
// database, LF_WRONG_FORMAT), finds nothing and interpolates nothing; a name reads as null.

#include "OnDemand.h"

#include <lensfun.h>

#ifndef VARDEL_LENSFUN_SONAME
#define VARDEL_LENSFUN_SONAME "liblensfun.so"
#endif

namespace {
VARDEL_ON_DEMAND_LIBRARY(lensfun_symbol, VARDEL_LENSFUN_SONAME)
} // namespace

VARDEL_ON_DEMAND(lensfun_symbol, lfDatabase *, lf_db_new, (void), (), nullptr)
VARDEL_ON_DEMAND(lensfun_symbol, void, lf_db_destroy, (lfDatabase * db), (db), )
VARDEL_ON_DEMAND(lensfun_symbol, lfError, lf_db_load, (lfDatabase * db), (db), LF_WRONG_FORMAT)
VARDEL_ON_DEMAND(lensfun_symbol, const lfCamera **, lf_db_find_cameras,
                 (const lfDatabase *db, const char *maker, const char *model), (db, maker, model),
                 nullptr)
VARDEL_ON_DEMAND(lensfun_symbol, const lfLens **, lf_db_find_lenses_hd,
                 (const lfDatabase *db, const lfCamera *camera, const char *maker, const char *lens,
                  int sflags),
                 (db, camera, maker, lens, sflags), nullptr)
VARDEL_ON_DEMAND(lensfun_symbol, int, lf_lens_interpolate_distortion,
                 (const lfLens *lens, float focal, lfLensCalibDistortion *res), (lens, focal, res),
                 0)
VARDEL_ON_DEMAND(lensfun_symbol, const char *, lf_mlstr_get, (const lfMLstr str), (str), nullptr)
VARDEL_ON_DEMAND(lensfun_symbol, void, lf_free, (void *data), (data), )

// GDAL on demand: the GDAL functions the elevation models call, each forwarding to the GDAL
// library opened on the first call. A program linked with --as-needed then does not load GDAL
// and the hundred libraries below it at start (about 50 ms per process) unless it opens a
// terrain; a program that links GDAL itself keeps these definitions, which forward to the same
// library.
//
// The library is opened by its soname (VARDEL_GDAL_SONAME, from the build) with RTLD_GLOBAL, as
// the dynamic linker would have loaded it. Each function is looked up in that library
// (dlsym on its handle, so never these forwarding definitions themselves) once, on its first
// call. Without the library every function fails as GDAL reports a failure: no dataset, no
// spatial reference, CE_Failure, zero sizes, an empty message.

#include <cpl_error.h>
#include <dlfcn.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#ifndef VARDEL_GDAL_SONAME
#define VARDEL_GDAL_SONAME "libgdal.so"
#endif

namespace {

// `name` in the GDAL library, or null without the library or the name.
void *gdal_symbol(const char *name) {
  static void *const library = dlopen(VARDEL_GDAL_SONAME, RTLD_NOW | RTLD_GLOBAL);
  return library ? dlsym(library, name) : nullptr;
}

} // namespace

// Defines `name` with the return type `ret`, the parameter list `params` and the argument list
// `args` forwarding to GDAL's own `name`; `fallback` is returned without the library.
#define VARDEL_GDAL_FORWARD(ret, name, params, args, fallback)                                     \
  extern "C" ret CPL_STDCALL name params {                                                         \
    static const auto real = reinterpret_cast<decltype(&name)>(gdal_symbol(#name));                \
    if (!real)                                                                                     \
      return fallback;                                                                             \
    return real args;                                                                              \
  }

VARDEL_GDAL_FORWARD(void, GDALAllRegister, (void), (), )
VARDEL_GDAL_FORWARD(GIntBig, GDALGetCacheMax64, (void), (), 0)
VARDEL_GDAL_FORWARD(void, GDALSetCacheMax64, (GIntBig bytes), (bytes), )
VARDEL_GDAL_FORWARD(
    GDALDatasetH, GDALOpenEx,
    (const char *pszFilename, unsigned int nOpenFlags, const char *const *papszAllowedDrivers,
     const char *const *papszOpenOptions, const char *const *papszSiblingFiles),
    (pszFilename, nOpenFlags, papszAllowedDrivers, papszOpenOptions, papszSiblingFiles), nullptr)
VARDEL_GDAL_FORWARD(void, GDALClose, (GDALDatasetH ds), (ds), )
VARDEL_GDAL_FORWARD(int, GDALGetRasterXSize, (GDALDatasetH ds), (ds), 0)
VARDEL_GDAL_FORWARD(int, GDALGetRasterYSize, (GDALDatasetH ds), (ds), 0)
VARDEL_GDAL_FORWARD(int, GDALGetRasterCount, (GDALDatasetH ds), (ds), 0)
VARDEL_GDAL_FORWARD(CPLErr, GDALGetGeoTransform, (GDALDatasetH ds, double *gt), (ds, gt),
                    CE_Failure)
VARDEL_GDAL_FORWARD(GDALRasterBandH, GDALGetRasterBand, (GDALDatasetH ds, int i), (ds, i), nullptr)
VARDEL_GDAL_FORWARD(double, GDALGetRasterNoDataValue, (GDALRasterBandH b, int *ok), (b, ok),
                    (ok ? (*ok = 0) : 0, 0.0))
VARDEL_GDAL_FORWARD(double, GDALGetRasterScale, (GDALRasterBandH b, int *ok), (b, ok),
                    (ok ? (*ok = 0) : 0, 1.0))
VARDEL_GDAL_FORWARD(double, GDALGetRasterOffset, (GDALRasterBandH b, int *ok), (b, ok),
                    (ok ? (*ok = 0) : 0, 0.0))
VARDEL_GDAL_FORWARD(const char *, GDALGetRasterUnitType, (GDALRasterBandH b), (b), "")
VARDEL_GDAL_FORWARD(CPLErr, GDALRasterIOEx,
                    (GDALRasterBandH hRBand, GDALRWFlag eRWFlag, int nDSXOff, int nDSYOff,
                     int nDSXSize, int nDSYSize, void *pBuffer, int nBXSize, int nBYSize,
                     GDALDataType eBDataType, GSpacing nPixelSpace, GSpacing nLineSpace,
                     GDALRasterIOExtraArg *psExtraArg),
                    (hRBand, eRWFlag, nDSXOff, nDSYOff, nDSXSize, nDSYSize, pBuffer, nBXSize,
                     nBYSize, eBDataType, nPixelSpace, nLineSpace, psExtraArg),
                    CE_Failure)
VARDEL_GDAL_FORWARD(void, CPLPushErrorHandler, (CPLErrorHandler handler), (handler), )
VARDEL_GDAL_FORWARD(void, CPLPopErrorHandler, (void), (), )
VARDEL_GDAL_FORWARD(void, CPLQuietErrorHandler, (CPLErr e, CPLErrorNum n, const char *message),
                    (e, n, message), )
VARDEL_GDAL_FORWARD(void, CPLErrorReset, (void), (), )
VARDEL_GDAL_FORWARD(const char *, CPLGetLastErrorMsg, (void), (), "")

// The functions below are not declared CPL_STDCALL; on the platforms GDAL builds for with
// CPL_STDCALL empty that is the same.
VARDEL_GDAL_FORWARD(OGRSpatialReferenceH, GDALGetSpatialRef, (GDALDatasetH ds), (ds), nullptr)
VARDEL_GDAL_FORWARD(int, OSRIsGeographic, (OGRSpatialReferenceH srs), (srs), 0)
VARDEL_GDAL_FORWARD(GDALWarpAppOptions *, GDALWarpAppOptionsNew,
                    (char **papszArgv, GDALWarpAppOptionsForBinary *psOptionsForBinary),
                    (papszArgv, psOptionsForBinary), nullptr)
VARDEL_GDAL_FORWARD(void, GDALWarpAppOptionsFree, (GDALWarpAppOptions * psOptions), (psOptions), )
VARDEL_GDAL_FORWARD(GDALDatasetH, GDALWarp,
                    (const char *pszDest, GDALDatasetH hDstDS, int nSrcCount,
                     GDALDatasetH *pahSrcDS, const GDALWarpAppOptions *psOptions,
                     int *pbUsageError),
                    (pszDest, hDstDS, nSrcCount, pahSrcDS, psOptions, pbUsageError), nullptr)

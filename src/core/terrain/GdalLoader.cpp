// GDAL on demand (OnDemand.h): the GDAL functions the elevation models call, each forwarding to
// the GDAL library opened on the first call. A program linked with --as-needed then does not
// load GDAL and the hundred libraries below it at start (about 50 ms per process) unless it
// opens a terrain; a program that links GDAL itself keeps these definitions, which forward to
// the same library. The library is opened by its soname (VARDEL_GDAL_SONAME, from the build).
// Without it every function fails as GDAL reports a failure: no dataset, no spatial reference,
// CE_Failure, zero sizes, an empty message.

#include "OnDemand.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#ifndef VARDEL_GDAL_SONAME
#define VARDEL_GDAL_SONAME "libgdal.so"
#endif

namespace {
VARDEL_ON_DEMAND_LIBRARY(gdal_symbol, VARDEL_GDAL_SONAME)
} // namespace

// A GDAL function as its header declares it (CPL_STDCALL), forwarded by VARDEL_ON_DEMAND.
#define VARDEL_GDAL_FORWARD(ret, name, params, args, fallback)                                     \
  VARDEL_ON_DEMAND(gdal_symbol, ret CPL_STDCALL, name, params, args, fallback)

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
VARDEL_GDAL_FORWARD(const char *, CPLGetConfigOption, (const char *key, const char *fallback),
                    (key, fallback), fallback)
VARDEL_GDAL_FORWARD(void, CPLSetConfigOption, (const char *key, const char *value), (key, value), )
VARDEL_GDAL_FORWARD(int, GDALGetDriverCount, (void), (), 0)
VARDEL_GDAL_FORWARD(GDALDriverH, GDALGetDriver, (int i), (i), nullptr)
VARDEL_GDAL_FORWARD(const char *, GDALGetDriverShortName, (GDALDriverH d), (d), nullptr)
VARDEL_GDAL_FORWARD(GDALDriverH, GDALGetDatasetDriver, (GDALDatasetH ds), (ds), nullptr)
VARDEL_GDAL_FORWARD(void, GDALDeregisterDriver, (GDALDriverH d), (d), )
VARDEL_GDAL_FORWARD(void, GDALDestroyDriver, (GDALDriverH d), (d), )
VARDEL_GDAL_FORWARD(char **, GDALGetFileList, (GDALDatasetH ds), (ds), nullptr)
VARDEL_GDAL_FORWARD(void, CSLDestroy, (char **list), (list), )
VARDEL_GDAL_FORWARD(GDALDataType, GDALGetRasterDataType, (GDALRasterBandH b), (b), GDT_Unknown)
VARDEL_GDAL_FORWARD(int, GDALGetDataTypeSizeBytes, (GDALDataType t), (t), 0)
VARDEL_GDAL_FORWARD(void, GDALGetBlockSize, (GDALRasterBandH b, int *x, int *y), (b, x, y),
                    (x ? (*x = 0) : 0, y ? (*y = 0) : 0, (void)0))
VARDEL_GDAL_FORWARD(int, GDALGetRasterBandXSize, (GDALRasterBandH b), (b), 0)
VARDEL_GDAL_FORWARD(int, GDALGetRasterBandYSize, (GDALRasterBandH b), (b), 0)
VARDEL_GDAL_FORWARD(int, GDALGetOverviewCount, (GDALRasterBandH b), (b), 0)
VARDEL_GDAL_FORWARD(GDALRasterBandH, GDALGetOverview, (GDALRasterBandH b, int i), (b, i), nullptr)
VARDEL_GDAL_FORWARD(int, GDALGetMaskFlags, (GDALRasterBandH b), (b), GMF_ALL_VALID)
VARDEL_GDAL_FORWARD(GDALRasterBandH, GDALGetMaskBand, (GDALRasterBandH b), (b), nullptr)

// The functions below are not declared CPL_STDCALL; on the platforms GDAL builds for with
// CPL_STDCALL empty that is the same.
VARDEL_GDAL_FORWARD(OGRSpatialReferenceH, GDALGetSpatialRef, (GDALDatasetH ds), (ds), nullptr)
VARDEL_GDAL_FORWARD(int, OSRIsGeographic, (OGRSpatialReferenceH srs), (srs), 0)
VARDEL_GDAL_FORWARD(int, OSRIsProjected, (OGRSpatialReferenceH srs), (srs), 0)
VARDEL_GDAL_FORWARD(int, OSRIsGeocentric, (OGRSpatialReferenceH srs), (srs), 0)
VARDEL_GDAL_FORWARD(VSILFILE *, VSIFOpenL, (const char *path, const char *mode), (path, mode),
                    nullptr)
VARDEL_GDAL_FORWARD(size_t, VSIFReadL, (void *buf, size_t size, size_t count, VSILFILE *f),
                    (buf, size, count, f), 0)
VARDEL_GDAL_FORWARD(int, VSIFCloseL, (VSILFILE * f), (f), -1)
VARDEL_GDAL_FORWARD(CPLXMLNode *, CPLParseXMLString, (const char *text), (text), nullptr)
VARDEL_GDAL_FORWARD(void, CPLDestroyXMLNode, (CPLXMLNode * node), (node), )
VARDEL_GDAL_FORWARD(GDALWarpAppOptions *, GDALWarpAppOptionsNew,
                    (char **papszArgv, GDALWarpAppOptionsForBinary *psOptionsForBinary),
                    (papszArgv, psOptionsForBinary), nullptr)
VARDEL_GDAL_FORWARD(void, GDALWarpAppOptionsFree, (GDALWarpAppOptions * psOptions), (psOptions), )
VARDEL_GDAL_FORWARD(GDALDatasetH, GDALWarp,
                    (const char *pszDest, GDALDatasetH hDstDS, int nSrcCount,
                     GDALDatasetH *pahSrcDS, const GDALWarpAppOptions *psOptions,
                     int *pbUsageError),
                    (pszDest, hDstDS, nSrcCount, pahSrcDS, psOptions, pbUsageError), nullptr)

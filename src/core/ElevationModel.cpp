// The elevation model through GDAL: opening, the warp of projected models to latitude and
// longitude, the tile cache and the bilinear lookup.
//
// Notation: column c grows eastward, row r southward, both from the north-west cell; the
// geotransform gt maps the corner of cell (c, r) to longitude gt[0] + c·gt[1] and latitude
// gt[3] + r·gt[5] (degrees, gt[5] < 0), so a cell centre is at c + ½, r + ½. Heights are metres
// above sea level after h = scale · value + offset (feet: scale and offset times 0.3048).

#include "ElevationModel.h"

#include "Angles.h"
#include "Hill.h"

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {
// GDAL's own block cache, bytes: the tile cache above it already bounds what lookups hold, so
// GDAL needs little (its default is 5 % of the memory).
const long long gdal_cache_bytes = 64ll << 20;

void register_gdal() {
  static bool done = false;
  if (!done) {
    GDALAllRegister();
    if (GDALGetCacheMax64() > gdal_cache_bytes)
      GDALSetCacheMax64(gdal_cache_bytes);
    done = true;
  }
}

// The last GDAL error as a short text, or `fallback`.
std::string gdal_reason(const char *fallback) {
  const char *msg = CPLGetLastErrorMsg();
  return msg && *msg ? std::string(fallback) + " (" + msg + ")" : std::string(fallback);
}

bool is_feet(const char *unit) {
  if (!unit)
    return false;
  for (const char *f : {"ft", "foot", "feet", "us survey foot", "us_survey_foot", "ftus"})
    if (strcasecmp(unit, f) == 0)
      return true;
  return false;
}
} // namespace

ElevationModel::~ElevationModel() {
  if (dataset)
    GDALClose(static_cast<GDALDatasetH>(dataset));
  if (source)
    GDALClose(static_cast<GDALDatasetH>(source));
}

std::shared_ptr<ElevationModel> ElevationModel::open(const char *path, std::string *error) {
  register_gdal();
  std::shared_ptr<ElevationModel> m(new ElevationModel());
  m->file = path;
  // GDAL's messages go to the reason, not to standard error.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  std::string why;
  double t[6];
  if (!ds) {
    why = gdal_reason("GDAL cannot read it");
  } else if (GDALGetRasterCount(ds) != 1) {
    why = "it has " + std::to_string(GDALGetRasterCount(ds)) + " bands, not one";
  } else if (GDALGetGeoTransform(ds, t) != CE_None) {
    why = "it has no georeferencing";
  } else if (!GDALGetSpatialRef(ds) &&
             !(t[2] == 0 && t[4] == 0 && t[0] >= -180.0 &&
               t[0] + GDALGetRasterXSize(ds) * t[1] <= 360.0 && t[3] <= 90.0 &&
               t[3] + GDALGetRasterYSize(ds) * t[5] >= -90.0)) {
    // A grid without a coordinate system (an ASCII grid without its .prj file) is taken as
    // WGS-84 latitude and longitude when its corners are such.
    why = "it has no coordinate system";
  }
  if (!why.empty()) {
    if (ds)
      GDALClose(ds);
    CPLPopErrorHandler();
    *error = why;
    return nullptr;
  }
  OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
  const bool geographic_north_up =
      (!srs || OSRIsGeographic(srs)) && t[2] == 0 && t[4] == 0 && t[5] < 0 && t[1] > 0;
  if (geographic_north_up) {
    m->dataset = ds;
  } else {
    // A projected (or rotated) grid: GDAL warps it lazily, block by block, to WGS-84 latitude
    // and longitude at about its own resolution; cells outside the source get the nodata value.
    m->source = ds;
    const char *argv[] = {"-of",      "VRT",        "-t_srs", "EPSG:4326", "-r",
                          "bilinear", "-dstnodata", "-32768", nullptr};
    GDALWarpAppOptions *o = GDALWarpAppOptionsNew(const_cast<char **>(argv), nullptr);
    int usage_error = 0;
    GDALDatasetH src = ds;
    m->dataset = GDALWarp("", nullptr, 1, &src, o, &usage_error);
    GDALWarpAppOptionsFree(o);
    if (!m->dataset || GDALGetGeoTransform(static_cast<GDALDatasetH>(m->dataset), t) != CE_None) {
      *error = gdal_reason("GDAL cannot transform its coordinates to latitude and longitude");
      CPLPopErrorHandler();
      return nullptr;
    }
  }
  GDALDatasetH d = static_cast<GDALDatasetH>(m->dataset);
  GDALRasterBandH b = GDALGetRasterBand(d, 1);
  m->band = b;
  m->cols = GDALGetRasterXSize(d);
  m->rows = GDALGetRasterYSize(d);
  memcpy(m->gt, t, sizeof t);
  m->dlon = t[1];
  m->dlat = -t[5];
  m->west = t[0] + 0.5 * t[1];
  m->east = t[0] + (m->cols - 0.5) * t[1];
  m->north = t[3] + 0.5 * t[5];
  m->south = t[3] + (m->rows - 0.5) * t[5];
  int ok = 0;
  m->nodata = GDALGetRasterNoDataValue(b, &ok);
  m->has_nodata = ok != 0;
  double s = GDALGetRasterScale(b, &ok);
  m->scale = ok ? s : 1.0;
  double off = GDALGetRasterOffset(b, &ok);
  m->offset = ok ? off : 0.0;
  if (is_feet(GDALGetRasterUnitType(b))) {
    m->scale *= 0.3048;
    m->offset *= 0.3048;
  }
  CPLPopErrorHandler();
  if (m->cols < 2 || m->rows < 2) {
    *error = "it has fewer than 2 × 2 cells";
    return nullptr;
  }
  return m;
}

bool ElevationModel::read(int c0, int r0, int cw, int rh, int bw, int bh, float *buf) const {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::lock_guard<std::mutex> hold(gdal_lock);
  GDALRasterIOExtraArg arg;
  INIT_RASTERIO_EXTRA_ARG(arg);
  arg.eResampleAlg = GRIORA_Average;
  const CPLErr e = GDALRasterIOEx(static_cast<GDALRasterBandH>(band), GF_Read, c0, r0, cw, rh, buf,
                                  bw, bh, GDT_Float32, 0, 0, &arg);
  CPLPopErrorHandler();
  const size_t n = static_cast<size_t>(bw) * bh;
  if (e != CE_None) {
    for (size_t i = 0; i < n; i++)
      buf[i] = NAN;
    return false;
  }
  const float nd = static_cast<float>(nodata);
  for (size_t i = 0; i < n; i++) {
    const float v = buf[i];
    const double h = scale * v + offset;
    buf[i] = (has_nodata && v == nd) || !(h >= Hills::lowest_height && h <= Hills::highest_height)
                 ? NAN
                 : static_cast<float>(h);
  }
  return true;
}

const ElevationModel::Tile *ElevationModel::tile(int tc, int tr) const {
  const long long key = (static_cast<long long>(tr) << 32) | static_cast<unsigned>(tc);
  auto it = index.find(key);
  if (it != index.end()) {
    lru.splice(lru.begin(), lru, it->second);
    return &it->second->second;
  }
  if (lru.size() >= cache_tiles) {
    index.erase(lru.back().first);
    lru.pop_back();
  }
  lru.emplace_front(key, Tile());
  Tile &t = lru.front().second;
  t.z.assign(static_cast<size_t>(tile_size) * tile_size, NAN);
  const int c0 = tc * tile_size, r0 = tr * tile_size;
  const int cw = std::min(tile_size, cols - c0), rh = std::min(tile_size, rows - r0);
  std::vector<float> buf(static_cast<size_t>(cw) * rh);
  read(c0, r0, cw, rh, cw, rh, buf.data());
  for (int r = 0; r < rh; r++)
    memcpy(&t.z[static_cast<size_t>(r) * tile_size], &buf[static_cast<size_t>(r) * cw],
           sizeof(float) * cw);
  index[key] = lru.begin();
  return &t;
}

float ElevationModel::cell(int c, int r) const {
  if (c < 0 || r < 0 || c >= cols || r >= rows)
    return NAN;
  const Tile *t = tile(c / tile_size, r / tile_size);
  return t->z[static_cast<size_t>(r % tile_size) * tile_size + c % tile_size];
}

double ElevationModel::height(double phi, double lam) const {
  const double lat = angles::rad2deg(phi);
  double lon = angles::rad2deg(lam);
  if (!(lat == lat) || !(lon == lon))
    return NAN;
  // The longitude in the model's turn of the earth.
  while (lon < gt[0])
    lon += 360.0;
  while (lon > gt[0] + 360.0)
    lon -= 360.0;
  const double c = (lon - gt[0]) / dlon - 0.5, r = (gt[3] - lat) / dlat - 0.5;
  // Outside the outer cell edges there is no data; between the outermost centres and the
  // edges the edge cells continue.
  if (c < -0.5 || r < -0.5 || c > cols - 0.5 || r > rows - 0.5)
    return NAN;
  const double cc = std::min(std::max(c, 0.0), cols - 1.0);
  const double rc = std::min(std::max(r, 0.0), rows - 1.0);
  const int c0 = std::min(static_cast<int>(cc), cols - 2),
            r0 = std::min(static_cast<int>(rc), rows - 2);
  const double fc = cc - c0, fr = rc - r0;
  const double w[4] = {(1 - fc) * (1 - fr), fc * (1 - fr), (1 - fc) * fr, fc * fr};
  float z[4];
  {
    std::lock_guard<std::mutex> hold(cache_lock);
    z[0] = cell(c0, r0);
    z[1] = cell(c0 + 1, r0);
    z[2] = cell(c0, r0 + 1);
    z[3] = cell(c0 + 1, r0 + 1);
  }
  double sum = 0, wsum = 0;
  for (int i = 0; i < 4; i++)
    if (z[i] == z[i] && w[i] > 0) {
      sum += w[i] * z[i];
      wsum += w[i];
    }
  return wsum > 0 ? sum / wsum : NAN;
}

bool ElevationModel::read_grid(double la_min, double la_max, double lo_min, double lo_max,
                               size_t max_cells, ElevationGrid *out) const {
  *out = ElevationGrid();
  // Columns and rows whose centres lie in the window.
  const int c0 = std::max(0, static_cast<int>(std::ceil((lo_min - gt[0]) / dlon - 0.5)));
  const int c1 = std::min(cols - 1, static_cast<int>(std::floor((lo_max - gt[0]) / dlon - 0.5)));
  const int r0 = std::max(0, static_cast<int>(std::ceil((gt[3] - la_max) / dlat - 0.5)));
  const int r1 = std::min(rows - 1, static_cast<int>(std::floor((gt[3] - la_min) / dlat - 0.5)));
  if (!(c1 >= c0 && r1 >= r0))
    return false;
  const size_t cw = c1 - c0 + 1, rh = r1 - r0 + 1;
  int k = 1;
  while ((cw / k) * (rh / k) > max_cells && k < 1 << 20)
    k++;
  const int bw = std::max<int>(1, cw / k), bh = std::max<int>(1, rh / k);
  out->z.resize(static_cast<size_t>(bw) * bh);
  if (!read(c0, r0, bw * k, bh * k, bw, bh, out->z.data())) {
    *out = ElevationGrid();
    return false;
  }
  out->cols = bw;
  out->rows = bh;
  out->dlon = dlon * k;
  out->dlat = dlat * k;
  out->lon0 = gt[0] + c0 * dlon + 0.5 * out->dlon;
  out->lat0 = gt[3] - r0 * dlat - 0.5 * out->dlat;
  return true;
}

// The elevation model through GDAL: opening (after the checks of ModelCheck), the warp of projected
// models to latitude and longitude, the tile cache, the bilinear lookup and the bounded reads of
// windows.
//
// Notation: column c grows eastward, row r southward, both from the north-west cell; the
// geotransform gt maps the corner of cell (c, r) to longitude gt[0] + c·gt[1] and latitude
// gt[3] + r·gt[5] (degrees, gt[5] < 0), so a cell centre is at c + ½, r + ½. Heights are metres
// above sea level after h = scale · value + offset (feet: scale and offset times 0.3048).

#include "ElevationModel.h"

#include "Angles.h"
#include "Hill.h"
#include "ModelCheck.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// GDAL's own block cache, bytes: the tile cache above it already bounds what lookups hold, so
// GDAL needs little (its default is 5 % of the memory).
const long long gdal_cache_bytes = 64ll << 20;
// The drivers of the formats a model may have (ModelCheck.cpp: those of a VRT's sources).
const char *const model_drivers[] = {"GTiff", "VRT", "SRTMHGT", "AAIGrid", nullptr};
// The smallest cell, degrees (0.1 mm): finer grids are no elevation model.
const double min_cell_deg = 1e-9;

void register_gdal() {
  static bool done = false;
  if (!done) {
    GDALAllRegister();
    if (GDALGetCacheMax64() > gdal_cache_bytes)
      GDALSetCacheMax64(gdal_cache_bytes);
    // No Python in VRTs; and should GDAL still reach a network address (an SRS given as a URL,
    // say), it gives up after 10 s instead of waiting for an answer that never comes.
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    if (!CPLGetConfigOption("GDAL_HTTP_TIMEOUT", nullptr))
      CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "10");
    if (!CPLGetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", nullptr))
      CPLSetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", "10");
    if (!CPLGetConfigOption("GDAL_HTTP_MAX_RETRY", nullptr))
      CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    done = true;
  }
}

// Deregisters every GDAL driver but model_drivers: a VRT's sources are opened with all drivers
// GDAL has, and many of those read other files (raw data beside a label, a list of tiles,
// ...). Done at every open, as a GDALAllRegister elsewhere in the process would register them
// again; the program opens no dataset through them.
void keep_model_drivers() {
  for (int i = GDALGetDriverCount() - 1; i >= 0; i--) {
    GDALDriverH d = GDALGetDriver(i);
    const char *name = d ? GDALGetDriverShortName(d) : nullptr;
    bool keep = false;
    for (const char *const *k = model_drivers; *k && name; k++)
      keep = keep || strcmp(name, *k) == 0;
    if (d && !keep) {
      GDALDeregisterDriver(d);
      GDALDestroyDriver(d);
    }
  }
}

// GDAL's messages go to the reasons, not to standard error, while this lives.
struct QuietErrors {
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;
};

bool is_feet(const char *unit) {
  if (!unit)
    return false;
  for (const char *f : {"ft", "foot", "feet", "us survey foot", "us_survey_foot", "ftus"})
    if (strcasecmp(unit, f) == 0)
      return true;
  return false;
}

// Why the geotransform t of a raster to be warped cannot be used: not finite, beyond any
// coordinate system's range, or singular; "" when it can.
std::string transform_problem(const double t[6]) {
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(t[i]))
      return "its georeferencing holds a value that is not a finite number";
  for (int i = 0; i < 6; i++)
    if (std::fabs(t[i]) > 1e12)
      return "its georeferencing is out of range (beyond 10^12 units)";
  const double det = t[1] * t[5] - t[2] * t[4];
  if (!(std::fabs(det) > 0) || !std::isfinite(det))
    return "its georeferencing gives its cells no area";
  return "";
}

// Why the north-up geographic grid t of cols × rows cells cannot be used, or "": its cell
// centres must lie within ±90° of latitude and their western column within ±360° of longitude,
// at most one turn wide, with cells of at least min_cell_deg.
std::string grid_problem(const double t[6], int cols, int rows) {
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(t[i]))
      return "its georeferencing holds a value that is not a finite number";
  if (!(t[1] >= min_cell_deg) || !(-t[5] >= min_cell_deg))
    return "its cells are smaller than 1e-9°";
  const double tol = 1e-9;
  const double north = t[3] + 0.5 * t[5], south = t[3] + (rows - 0.5) * t[5];
  const double west = t[0] + 0.5 * t[1], east = t[0] + (cols - 0.5) * t[1];
  if (north > 90 + tol || south < -90 - tol)
    return "its cells lie beyond the poles";
  if (west < -360 - tol || west > 360 + tol)
    return "its cells lie beyond ±360° of longitude";
  if (east - west > 360 + tol)
    return "it spans more than one turn of the earth";
  return "";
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
  keep_model_drivers();
  std::shared_ptr<ElevationModel> m(new ElevationModel());
  m->file = path;
  QuietErrors quiet;
  auto fail = [&](const std::string &why) {
    *error = why;
    return nullptr;
  };

  ModelCheck check;
  if (!check.file(path, true, 0))
    return fail(check.why);
  ModelCheck::Dataset ds(
      GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, model_drivers, nullptr, nullptr));
  if (!ds.ds)
    return fail(ModelCheck::gdal_reason("GDAL cannot read it"));
  if (GDALGetRasterCount(ds.ds) != 1)
    return fail("it has " + std::to_string(GDALGetRasterCount(ds.ds)) + " bands, not one");
  if (!check.blocks(ds.ds) || !check.ascii_rows(ds.ds))
    return fail(check.why);
  // Every file GDAL says it read (sidecars it found, a VRT's sources) is one the checks allow.
  {
    char **files = GDALGetFileList(ds.ds);
    bool ok = true;
    for (char **f = files; ok && f && *f; f++) {
      std::string local;
      bool exists;
      ok = check.name(*f, &local) && check.local_file(local, false, &exists);
    }
    CSLDestroy(files);
    if (!ok)
      return fail(check.why);
  }
  double t[6];
  if (GDALGetGeoTransform(ds.ds, t) != CE_None)
    return fail("it has no georeferencing");
  OGRSpatialReferenceH srs = GDALGetSpatialRef(ds.ds);
  if (!srs && !(t[2] == 0 && t[4] == 0 && t[0] >= -180.0 &&
                t[0] + GDALGetRasterXSize(ds.ds) * t[1] <= 360.0 && t[3] <= 90.0 &&
                t[3] + GDALGetRasterYSize(ds.ds) * t[5] >= -90.0)) {
    // A grid without a coordinate system (an ASCII grid without its .prj file) is taken as
    // WGS-84 latitude and longitude when its corners are such.
    return fail("it has no coordinate system");
  }
  // Only heights on a map: a geocentric (or other) coordinate system has no place in a warp to
  // latitude and longitude, and PROJ may not survive the attempt.
  if (srs && !OSRIsGeographic(srs) && !OSRIsProjected(srs))
    return fail(OSRIsGeocentric(srs)
                    ? "its coordinate system is geocentric, not geographic or projected"
                    : "its coordinate system is neither geographic nor projected");
  const bool geographic_north_up =
      (!srs || OSRIsGeographic(srs)) && t[2] == 0 && t[4] == 0 && t[5] < 0 && t[1] > 0;
  if (geographic_north_up) {
    m->dataset = ds.ds;
    ds.ds = nullptr;
  } else {
    const std::string why = transform_problem(t);
    if (!why.empty())
      return fail(why);
    // A projected (or rotated) grid: GDAL warps it lazily, block by block, to WGS-84 latitude
    // and longitude at about its own resolution; cells outside the source get the nodata value.
    m->source = ds.ds;
    ds.ds = nullptr;
    const char *argv[] = {"-of",      "VRT",        "-t_srs", "EPSG:4326", "-r",
                          "bilinear", "-dstnodata", "-32768", nullptr};
    GDALWarpAppOptions *o = GDALWarpAppOptionsNew(const_cast<char **>(argv), nullptr);
    int usage_error = 0;
    GDALDatasetH src = static_cast<GDALDatasetH>(m->source);
    m->dataset = GDALWarp("", nullptr, 1, &src, o, &usage_error);
    GDALWarpAppOptionsFree(o);
    if (!m->dataset || GDALGetGeoTransform(static_cast<GDALDatasetH>(m->dataset), t) != CE_None)
      return fail(ModelCheck::gdal_reason(
          "GDAL cannot transform its coordinates to latitude and longitude"));
    if (!check.blocks(static_cast<GDALDatasetH>(m->dataset)))
      return fail(check.why);
  }
  GDALDatasetH d = static_cast<GDALDatasetH>(m->dataset);
  GDALRasterBandH b = GDALGetRasterBand(d, 1);
  m->band = b;
  m->cols = GDALGetRasterXSize(d);
  m->rows = GDALGetRasterYSize(d);
  if (m->cols < 2 || m->rows < 2)
    return fail("it has fewer than 2 × 2 cells");
  const std::string why = grid_problem(t, m->cols, m->rows);
  if (!why.empty())
    return fail(why);
  memcpy(m->gt, t, sizeof t);
  m->dlon = t[1];
  m->dlat = -t[5];
  m->west = t[0] + 0.5 * t[1];
  m->east = t[0] + (m->cols - 0.5) * t[1];
  m->north = t[3] + 0.5 * t[5];
  m->south = t[3] + (m->rows - 0.5) * t[5];
  const double turn = 360.0 / m->dlon;
  if (std::fabs(turn - std::round(turn)) < 1e-6 && std::round(turn) <= m->cols)
    m->period = static_cast<int>(std::round(turn));
  m->block_cols = check.block_cols;
  m->block_rows = check.block_rows;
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
  if (!std::isfinite(m->scale) || !std::isfinite(m->offset))
    return fail("its scale or offset is not a finite number");
  return m;
}

void ElevationModel::note_problem(const std::string &why) const {
  std::lock_guard<std::mutex> hold(problem_lock);
  if (problem.empty())
    problem = why;
}

std::string ElevationModel::take_read_problem() const {
  std::lock_guard<std::mutex> hold(problem_lock);
  if (problem.empty() || problem_taken)
    return "";
  problem_taken = true;
  return problem;
}

double ElevationModel::touched(const Plan &p, int cw, int rh, int kx, int ky) const {
  GDALRasterBandH b = static_cast<GDALRasterBandH>(p.band);
  const double w = GDALGetRasterBandXSize(b), h = GDALGetRasterBandYSize(b);
  int bx = 1, by = 1;
  GDALGetBlockSize(b, &bx, &by);
  // The sources' blocks, scaled to the band's cells.
  const double cx = std::max<double>(bx, block_cols / p.fx),
               cy = std::max<double>(by, block_rows / p.fy);
  const double ow = cw / p.fx, oh = rh / p.fy; // the window in the band's cells
  double tw = std::min(ow + cx, w), th = std::min(oh + cy, h);
  if (p.nearest) {
    // One cell in kx (ky) is read: the blocks that hold one, when they are narrower than that.
    if (cx < kx / p.fx)
      tw = std::min(static_cast<double>(cw / kx) * cx, w);
    if (cy < ky / p.fy)
      th = std::min(static_cast<double>(rh / ky) * cy, h);
  }
  return tw * th;
}

bool ElevationModel::plan(int cw, int rh, int kx, int ky, double *cells, Plan *p,
                          std::string *why) const {
  GDALRasterBandH b = static_cast<GDALRasterBandH>(band);
  *p = Plan();
  p->band = b;
  std::lock_guard<std::mutex> hold(gdal_lock);
  if (kx > 1 || ky > 1) {
    // The coarsest overview whose cells are no larger than the blocks.
    for (int i = 0, n = GDALGetOverviewCount(b); i < n; i++) {
      GDALRasterBandH o = GDALGetOverview(b, i);
      if (!o || GDALGetRasterBandXSize(o) < 1 || GDALGetRasterBandYSize(o) < 1)
        continue;
      const double fx = static_cast<double>(cols) / GDALGetRasterBandXSize(o),
                   fy = static_cast<double>(rows) / GDALGetRasterBandYSize(o);
      if (fx <= kx + 1e-9 && fy <= ky + 1e-9 && fx * fy > p->fx * p->fy) {
        p->band = o;
        p->fx = fx;
        p->fy = fy;
      }
    }
  }
  const double n = touched(*p, cw, rh, kx, ky);
  if (*cells + n <= read_budget_cells) {
    *cells += n;
    return true;
  }
  if (kx > 1 || ky > 1) {
    Plan every = *p;
    every.nearest = true;
    const double e = touched(every, cw, rh, kx, ky);
    if (*cells + e <= read_budget_cells) {
      *p = every;
      *cells += e;
      return true;
    }
  }
  char text[256];
  snprintf(text, sizeof text,
           "a window of %.0f million of its cells would read %.0f million, more than the %.0f "
           "million read at once; overviews (gdaladdo) make that less",
           static_cast<double>(cw) * rh / 1e6, (*cells + n) / 1e6, read_budget_cells / 1e6);
  *why = text;
  return false;
}

bool ElevationModel::read(const Plan &p, int c0, int r0, int cw, int rh, int bw, int bh, float *buf,
                          size_t stride) const {
  CPLErr e;
  {
    std::lock_guard<std::mutex> hold(gdal_lock);
    QuietErrors quiet;
    GDALRasterBandH b = static_cast<GDALRasterBandH>(p.band);
    GDALRasterIOExtraArg arg;
    INIT_RASTERIO_EXTRA_ARG(arg);
    arg.eResampleAlg = p.nearest ? GRIORA_NearestNeighbour : GRIORA_Average;
    int x0 = c0, y0 = r0, xs = cw, ys = rh;
    if (p.fx != 1 || p.fy != 1) {
      // The window on the overview, to the fraction of its cells.
      const int w = GDALGetRasterBandXSize(b), h = GDALGetRasterBandYSize(b);
      arg.bFloatingPointWindowValidity = TRUE;
      arg.dfXOff = c0 / p.fx;
      arg.dfYOff = r0 / p.fy;
      arg.dfXSize = cw / p.fx;
      arg.dfYSize = rh / p.fy;
      x0 = std::min(static_cast<int>(arg.dfXOff), w - 1);
      y0 = std::min(static_cast<int>(arg.dfYOff), h - 1);
      xs = std::max(1, std::min(static_cast<int>(std::ceil(arg.dfXOff + arg.dfXSize)), w) - x0);
      ys = std::max(1, std::min(static_cast<int>(std::ceil(arg.dfYOff + arg.dfYSize)), h) - y0);
      arg.dfXSize = std::min(arg.dfXSize, static_cast<double>(w) - arg.dfXOff);
      arg.dfYSize = std::min(arg.dfYSize, static_cast<double>(h) - arg.dfYOff);
    }
    e = GDALRasterIOEx(b, GF_Read, x0, y0, xs, ys, buf, bw, bh, GDT_Float32, sizeof(float),
                       static_cast<GSpacing>(stride * sizeof(float)), &arg);
    if (e != CE_None)
      note_problem("part of it cannot be read and counts as holes (" +
                   (ModelCheck::gdal_message().empty() ? std::string("GDAL gives no reason")
                                                       : ModelCheck::gdal_message()) +
                   ")");
  }
  for (int r = 0; r < bh; r++) {
    float *row = buf + static_cast<size_t>(r) * stride;
    if (e != CE_None) {
      std::fill(row, row + bw, NAN);
      continue;
    }
    // The nodata value as the cells hold it, 32-bit floats; one beyond their range matches none.
    const bool nd_cells = has_nodata && !(std::isfinite(nodata) && std::fabs(nodata) > FLT_MAX);
    const float nd = nd_cells ? static_cast<float>(nodata) : 0.0f;
    for (int c = 0; c < bw; c++) {
      const float v = row[c];
      const double h = scale * v + offset;
      row[c] = (nd_cells && v == nd) || !(h >= Hills::lowest_height && h <= Hills::highest_height)
                   ? NAN
                   : static_cast<float>(h);
    }
  }
  return e == CE_None;
}

bool ElevationModel::read_rows(const Plan &p, int c0, int r0, int cw, int bw, int ky, int n,
                               float *buf, size_t stride) const {
  if (read(p, c0, r0, cw, n * ky, bw, n, buf, stride))
    return true;
  const int sub = std::max(1, (block_rows + ky - 1) / ky);
  if (sub >= n)
    return false;
  bool any = false;
  for (int j = 0; j < n; j += sub) {
    const int m = std::min(sub, n - j);
    any = read(p, c0, r0 + j * ky, cw, m * ky, bw, m, buf + static_cast<size_t>(j) * stride,
               stride) ||
          any;
  }
  return any;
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
  Plan p;
  std::string why;
  double cells = 0;
  if (!plan(cw, rh, 1, 1, &cells, &p, &why)) {
    note_problem(why);
  } else {
    read_rows(p, c0, r0, cw, cw, 1, rh, t.z.data(), tile_size);
  }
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
  if (!std::isfinite(lat) || !std::isfinite(lon))
    return NAN;
  // The longitude in the model's turn of the earth, gt[0] … gt[0] + 360°.
  lon = gt[0] + std::fmod(lon - gt[0], 360.0);
  if (lon < gt[0])
    lon += 360.0;
  const double c = (lon - gt[0]) / dlon - 0.5, r = (gt[3] - lat) / dlat - 0.5;
  // Outside the outer cell edges there is no data; between the outermost centres and the
  // edges the edge cells continue, except across the seam of a model around the earth.
  if (!(r >= -0.5 && r <= rows - 0.5))
    return NAN;
  int ca, cb;
  double fc;
  if (period > 0) {
    const double f = std::floor(c); // −1 … period − 1
    fc = c - f;
    ca = f < 0 ? period - 1 : std::min(static_cast<int>(f), period - 1);
    cb = ca + 1 < period ? ca + 1 : 0;
  } else {
    if (!(c >= -0.5 && c <= cols - 0.5))
      return NAN;
    const double cc = std::min(std::max(c, 0.0), cols - 1.0);
    ca = std::min(static_cast<int>(cc), cols - 2);
    cb = ca + 1;
    fc = cc - ca;
  }
  const double rc = std::min(std::max(r, 0.0), rows - 1.0);
  const int r0 = std::min(static_cast<int>(rc), rows - 2);
  const double fr = rc - r0;
  float z[4];
  {
    std::lock_guard<std::mutex> hold(cache_lock);
    z[0] = cell(ca, r0);
    z[1] = cell(cb, r0);
    z[2] = cell(ca, r0 + 1);
    z[3] = cell(cb, r0 + 1);
  }
  return ElevationGrid::bilinear(z, fc, fr);
}

bool ElevationModel::read_grid(double la_min, double la_max, double lo_min, double lo_max,
                               size_t max_cells, ElevationGrid *out) const {
  *out = ElevationGrid();
  if (!(std::isfinite(la_min) && std::isfinite(la_max) && std::isfinite(lo_min) &&
        std::isfinite(lo_max) && la_min <= la_max && lo_min <= lo_max))
    return false;
  lo_max = std::min(lo_max, lo_min + 360.0);
  // Rows whose centres lie in the window (in doubles until they are clipped to the model).
  const double rf0 = std::max(0.0, std::ceil((gt[3] - la_max) / dlat - 0.5));
  const double rf1 = std::min(rows - 1.0, std::floor((gt[3] - la_min) / dlat - 0.5));
  if (!(rf1 >= rf0))
    return false;
  // Columns: u counts the model's columns from its western one on, past the seam of a model
  // around the earth; `shift` whole turns bring the window onto the model.
  double shift = 0, uf0, uf1;
  if (period > 0) {
    shift = -360.0 * std::floor((lo_min - gt[0]) / 360.0);
    uf0 = std::ceil((lo_min + shift - gt[0]) / dlon - 0.5);
    uf1 = std::min(std::floor((lo_max + shift - gt[0]) / dlon - 0.5), uf0 + period - 1);
  } else {
    const double w = gt[0], e = gt[0] + cols * dlon;
    const double n0 = std::round(((w + e) - (lo_min + lo_max)) / 720.0);
    double best = -HUGE_VAL;
    for (double n = n0 - 1; n <= n0 + 1; n++) {
      const double s = 360.0 * n;
      const double overlap = std::min(lo_max + s, e) - std::max(lo_min + s, w);
      if (overlap > best) {
        best = overlap;
        shift = s;
      }
    }
    uf0 = std::max(0.0, std::ceil((lo_min + shift - gt[0]) / dlon - 0.5));
    uf1 = std::min(cols - 1.0, std::floor((lo_max + shift - gt[0]) / dlon - 0.5));
  }
  if (!(uf1 >= uf0))
    return false;
  long long u0 = static_cast<long long>(uf0);
  const long long u1 = static_cast<long long>(uf1);
  const int r0 = static_cast<int>(rf0);
  size_t cw = static_cast<size_t>(u1 - u0 + 1);
  const size_t rh = static_cast<size_t>(rf1) - r0 + 1;
  const size_t limit = std::max<size_t>(max_cells, 1);
  // Cells of the grid in blocks of k × k model cells over w columns (a window narrower or
  // lower than k: one block as wide or as high as it); fewer as k grows.
  auto cells_of = [rh](size_t k, size_t w) {
    return (w / std::min(k, w)) * (rh / std::min(k, rh));
  };
  // The smallest k whose grid fits.
  size_t lo = 1, hi = std::max(cw, rh);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (cells_of(mid, cw) <= limit)
      hi = mid;
    else
      lo = mid + 1;
  }
  size_t k = lo;
  if (period > 0 && u0 + static_cast<long long>(cw) > period && k > 1) {
    // Around the earth, the seam between the last column and the first is a block boundary
    // when the blocks are counted from column 0 and a whole number of them fills a turn: the
    // first such k up to twice as large whose grid still fits.
    bool aligned = false;
    for (size_t kk = k; kk <= 2 * k && !aligned; kk++) {
      if (period % static_cast<long long>(kk) != 0)
        continue;
      const long long a = u0 / static_cast<long long>(kk) * static_cast<long long>(kk);
      const size_t w = std::min<size_t>(cw + static_cast<size_t>(u0 - a), period);
      if (cells_of(kk, w) <= limit) {
        k = kk;
        cw = w;
        u0 = a;
        aligned = true;
      }
    }
    if (!aligned) {
      // No such blocks: the larger side of the seam only.
      const long long before = period - u0, after = static_cast<long long>(cw) - before;
      if (after > before)
        u0 = period;
      cw = static_cast<size_t>(std::max(before, after));
    }
  }
  const int kx = static_cast<int>(std::min<size_t>(k, cw)),
            ky = static_cast<int>(std::min<size_t>(k, rh));
  const int bw = static_cast<int>(cw / kx), bh = static_cast<int>(rh / ky);
  // The pieces of columns read: one, or two on either side of the seam.
  struct Piece {
    int c0, cw, out0, bw; // model columns from c0, cw of them, to output columns out0 …
  };
  std::vector<Piece> pieces;
  const int start = static_cast<int>(period > 0 ? u0 % period : u0);
  if (period > 0 && start + bw * kx > period) {
    const int first = (period - start) / kx;
    if (first > 0)
      pieces.push_back({start, first * kx, 0, first});
    pieces.push_back({0, (bw - first) * kx, first, bw - first});
  } else {
    pieces.push_back({start, bw * kx, 0, bw});
  }
  std::vector<Plan> plans(pieces.size());
  double cells = 0;
  for (size_t i = 0; i < pieces.size(); i++) {
    std::string why;
    if (!plan(pieces[i].cw, bh * ky, kx, ky, &cells, &plans[i], &why)) {
      note_problem(why);
      return false;
    }
  }
  out->z.assign(static_cast<size_t>(bw) * bh, NAN);
  // Bands of rows read one by one (as high as the blocks GDAL decodes, 256 … 4096 model rows),
  // so that a block GDAL cannot read costs only its own rows.
  const int band_rows = std::max(1, std::min(std::max(block_rows, 256), 4096) / ky);
  bool any = false;
  for (size_t i = 0; i < pieces.size(); i++)
    for (int j = 0; j < bh; j += band_rows) {
      const int n = std::min(band_rows, bh - j);
      any = read_rows(plans[i], pieces[i].c0, r0 + j * ky, pieces[i].cw, pieces[i].bw, ky, n,
                      out->z.data() + static_cast<size_t>(j) * bw + pieces[i].out0, bw) ||
            any;
    }
  if (!any) {
    *out = ElevationGrid();
    return false;
  }
  out->cols = bw;
  out->rows = bh;
  out->dlon = dlon * kx;
  out->dlat = dlat * ky;
  out->lon0 = gt[0] + u0 * dlon + 0.5 * out->dlon - shift;
  out->lat0 = gt[3] - r0 * dlat - 0.5 * out->dlat;
  return true;
}

// ESRI ASCII grid reader and bilinear lookup.
//
// Notation: c, r are fractional column and row indices counted from the centre of the
// south-west cell (c eastward, r northward), in cells; the grid file stores its rows from
// north to south, so file row i is r = nrows - 1 - i. Slopes are converted from height per
// cell to height per metre with the sphere of radius 6371000 m (metres per radian of
// latitude), which is ample for shading.

#include "GridTerrain.h"

#include "Angles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

using angles::deg2rad;
using angles::rad2deg;
const double metres_per_radian = 6371000.0;

// Reads the whole file into `text`; 1 when it cannot be read.
int slurp(const char *path, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return 1;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    text->append(buf, n);
  int err = ferror(f);
  fclose(f);
  return err ? 1 : 0;
}

} // namespace

int GridTerrain::load(const char *path) {
  std::string text;
  if (slurp(path, &text)) {
    fprintf(stderr, "Could not read elevation grid %s\n", path);
    return 1;
  }
  const char *p = text.c_str();
  double xll = NAN, yll = NAN, cs = NAN, nodata = NAN;
  bool x_centre = false, y_centre = false;
  long nc = -1, nr = -1;
  // Header: "key value" pairs until the first token that starts like a number.
  for (;;) {
    while (*p && isspace(static_cast<unsigned char>(*p)))
      p++;
    if (!isalpha(static_cast<unsigned char>(*p)))
      break;
    const char *k = p;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
      p++;
    std::string key(k, p);
    char *end;
    double v = strtod(p, &end);
    if (end == p) {
      fprintf(stderr, "Elevation grid %s: no value for %s\n", path, key.c_str());
      return 1;
    }
    p = end;
    const char *kk = key.c_str();
    if (!strcasecmp(kk, "ncols"))
      nc = static_cast<long>(v);
    else if (!strcasecmp(kk, "nrows"))
      nr = static_cast<long>(v);
    else if (!strcasecmp(kk, "xllcorner"))
      xll = v;
    else if (!strcasecmp(kk, "xllcenter"))
      xll = v, x_centre = true;
    else if (!strcasecmp(kk, "yllcorner"))
      yll = v;
    else if (!strcasecmp(kk, "yllcenter"))
      yll = v, y_centre = true;
    else if (!strcasecmp(kk, "cellsize"))
      cs = v;
    else if (!strcasecmp(kk, "nodata_value"))
      nodata = v;
    else {
      fprintf(stderr, "Elevation grid %s: unknown header key %s\n", path, kk);
      return 1;
    }
  }
  // At most 2·10⁸ cells (800 MB of heights).
  if (nc < 2 || nr < 2 || nc > 100000 || nr > 100000 || nc * nr > 200000000L || std::isnan(xll) ||
      std::isnan(yll) || !(cs > 0.0)) {
    fprintf(stderr, "Elevation grid %s: incomplete header\n", path);
    return 1;
  }
  std::vector<float> cells(static_cast<size_t>(nc) * nr);
  double hmax = -HUGE_VAL;
  for (long i = 0; i < nr; i++) {
    long r = nr - 1 - i; // the file's first row is the northernmost
    for (long c = 0; c < nc; c++) {
      char *end;
      double v = strtod(p, &end);
      if (end == p) {
        fprintf(stderr, "Elevation grid %s: expected %ld x %ld heights\n", path, nc, nr);
        return 1;
      }
      p = end;
      if (v == nodata || !std::isfinite(v)) {
        cells[r * nc + c] = NAN;
      } else {
        cells[r * nc + c] = static_cast<float>(v);
        hmax = std::max(hmax, v);
      }
    }
  }
  ncols = static_cast<int>(nc);
  nrows = static_cast<int>(nr);
  cellsize = cs;
  lon0 = x_centre ? xll : xll + 0.5 * cs;
  lat0 = y_centre ? yll : yll + 0.5 * cs;
  h.swap(cells);
  max_h = std::isfinite(hmax) ? hmax : 0.0;
  const char *base = strrchr(path, '/');
  description = std::string("grid ") + (base ? base + 1 : path);
  return 0;
}

double GridTerrain::cell(int c, int r) const {
  c = c < 0 ? 0 : (c >= ncols ? ncols - 1 : c);
  r = r < 0 ? 0 : (r >= nrows ? nrows - 1 : r);
  return h[static_cast<size_t>(r) * ncols + c];
}

double GridTerrain::lookup(double c, double r, double *dc, double *dr) const {
  *dc = *dr = 0.0;
  // Outer cell edges lie half a cell beyond the outermost centres.
  if (!(c >= -0.5 && c <= ncols - 0.5 && r >= -0.5 && r <= nrows - 0.5))
    return -HUGE_VAL;
  double fc = std::floor(c), fr = std::floor(r);
  int ic = static_cast<int>(fc), ir = static_cast<int>(fr);
  double u = c - fc, v = r - fr;
  double z[4] = {cell(ic, ir), cell(ic + 1, ir), cell(ic, ir + 1), cell(ic + 1, ir + 1)};
  double w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
  if (!std::isnan(z[0]) && !std::isnan(z[1]) && !std::isnan(z[2]) && !std::isnan(z[3])) {
    *dc = (z[1] - z[0]) * (1 - v) + (z[3] - z[2]) * v;
    *dr = (z[2] - z[0]) * (1 - u) + (z[3] - z[1]) * u;
    return z[0] * w[0] + z[1] * w[1] + z[2] * w[2] + z[3] * w[3];
  }
  double sum = 0.0, wsum = 0.0;
  for (int k = 0; k < 4; k++)
    if (!std::isnan(z[k])) {
      sum += z[k] * w[k];
      wsum += w[k];
    }
  return wsum > 0.0 ? sum / wsum : -HUGE_VAL;
}

double GridTerrain::height(double phi, double lam) {
  double dc, dr;
  return lookup((rad2deg(lam) - lon0) / cellsize, (rad2deg(phi) - lat0) / cellsize, &dc, &dr);
}

double GridTerrain::height_slope(double phi, double lam, double *dh_east, double *dh_north) {
  double dc, dr;
  double z = lookup((rad2deg(lam) - lon0) / cellsize, (rad2deg(phi) - lat0) / cellsize, &dc, &dr);
  double cell_m = deg2rad(cellsize) * metres_per_radian;
  *dh_north = dr / cell_m;
  *dh_east = dc / (cell_m * cos(phi));
  return z;
}

// GridTerrain: an elevation model read from an ESRI ASCII grid, with bilinear height lookup.

#ifndef VARDEL_RENDER_GRIDTERRAIN_H
#define VARDEL_RENDER_GRIDTERRAIN_H

#include "Terrain.h"

#include <string>
#include <vector>

/// A grid of heights in geographic coordinates (WGS84 degrees). The file has the header keys
/// ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize and optionally
/// NODATA_value (any order, any case), then nrows rows of ncols heights in metres, the
/// northernmost row first. Each value is the height at its cell's centre; between centres
/// the height is bilinear. Cells holding NODATA_value count as no data; a lookup whose four
/// surrounding centres include some without data uses the others with their weights
/// renormalised. Outside the grid's outer cell edges there is no data; between the outermost
/// centres and those edges the edge values continue.
class GridTerrain : public Terrain {
public:
  GridTerrain() {}
  /// Reads the grid file `path`. 0 on success; 1 with one line on standard error when the
  /// file cannot be opened or is not a complete grid.
  int load(const char *path);

  double height(double phi, double lam) override;
  double height_slope(double phi, double lam, double *dh_east, double *dh_north) override;
  double max_height() const override { return max_h; }
  const char *describe() const override { return description.c_str(); }

  int columns() const { return ncols; }
  int rows() const { return nrows; }

private:
  /// Bilinear lookup at fractional column `c` (from the west) and row `r` (from the south),
  /// both in cell units from the first centre; also the derivatives by c and r.
  double lookup(double c, double r, double *dc, double *dr) const;
  /// Height of the cell at column `c`, row `r` from the south, clamped to the grid; NaN when
  /// the cell has no data.
  double cell(int c, int r) const;

  int ncols = 0, nrows = 0;
  double lon0 = 0, lat0 = 0; ///< degrees: centre of the south-west cell
  double cellsize = 0;       ///< degrees
  double max_h = 0;
  std::vector<float> h; ///< heights, row-major, the southernmost row first; NaN for no data
  std::string description;
};

#endif

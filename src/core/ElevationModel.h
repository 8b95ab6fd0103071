// ElevationModel: the height of the ground from any single-band raster GDAL reads (GeoTIFF,
// SRTM .hgt also zipped, a .vrt mosaic, Copernicus tiles), geographic or projected.

#ifndef VARDEL_ELEVATIONMODEL_H
#define VARDEL_ELEVATIONMODEL_H

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/// A window of the model's cells on its geographic grid: `cols` × `rows` heights, row-major
/// from the north-west cell, metres above sea level, NaN where the model has no data. The
/// centre of cell (c, r) lies at longitude lon0 + c · dlon, latitude lat0 − r · dlat (degrees,
/// east and north positive; dlon, dlat > 0 the cell size in degrees).
struct ElevationGrid {
  int cols = 0, rows = 0;
  double lon0 = 0, lat0 = 0;
  double dlon = 0, dlat = 0;
  std::vector<float> z;
  float at(int c, int r) const { return z[static_cast<size_t>(r) * cols + c]; }
};

/// An elevation model opened through GDAL. A model without a coordinate system (an ASCII grid
/// without its .prj) is taken as WGS-84 latitude/longitude when its corners lie within ±180°
/// and ±90°; a geographic model on another datum is used as if on WGS-84 (metres apart at
/// most). A projected model (or a geographic one with a
/// rotated grid) is warped on the fly to a north-up WGS-84 latitude/longitude grid of about
/// the same resolution, so every lookup below works in geographic coordinates.
/// Heights: the band's scale and offset are applied; a band whose unit is feet ("ft", "foot",
/// "feet", "US survey foot") is converted to metres; heights are then taken as metres above sea
/// level, the datum of the mountain data (a model with another vertical datum is used as it
/// is). Cells holding the band's nodata value, NaN, or heights outside −500 … 9000 m (the range
/// the data file reader takes: a model in feet with no unit would fail here) have no data.
/// Lookups read the raster in tiles of 256 × 256 cells kept in a bounded cache (at most
/// `cache_tiles` tiles, 64 by default: 16 MiB), so a mosaic of any size costs only the tiles
/// near the lookups. Lookups and reads may run on several threads at once (the interface's and
/// the horizon's worker): the cache is shared under a lock, and so is the GDAL dataset, which
/// reads one window at a time.
class ElevationModel {
public:
  ~ElevationModel();
  ElevationModel(const ElevationModel &) = delete;
  ElevationModel &operator=(const ElevationModel &) = delete;

  /// Opens `path` (anything GDAL opens, e.g. "/vsizip/tile.zip/N46E010.hgt"). Null on failure,
  /// with the reason in *error (a sentence without the file name: "GDAL cannot read it", "it
  /// has 3 bands", "it has no georeferencing", ...).
  static std::shared_ptr<ElevationModel> open(const char *path, std::string *error);

  /// Bilinear height at latitude `phi`, longitude `lam` (radians, north and east positive),
  /// metres above sea level, between the four surrounding cell centres; a centre without data
  /// is left out and the others' weights renormalised. NaN outside the model or where none of
  /// the four has data.
  double height(double phi, double lam) const;

  /// Whether the model has data at (phi, lam) (radians): height() is not NaN.
  bool covers(double phi, double lam) const { return height(phi, lam) == height(phi, lam); }

  /// The model's cells whose centres lie in the latitude range lat_min … lat_max and longitude
  /// range lon_min … lon_max (degrees), clipped to the model. When that window holds more than
  /// `max_cells` cells, blocks of k × k cells are averaged (k the smallest that fits, GDAL's
  /// average resampling), so a huge mosaic gives a bounded grid. False, with
  /// an empty grid, when the window and the model do not overlap or the read fails.
  bool read_grid(double lat_min, double lat_max, double lon_min, double lon_max, size_t max_cells,
                 ElevationGrid *out) const;

  /// Extent of the model's cell centres, degrees.
  double lat_min() const { return south; }
  double lat_max() const { return north; }
  double lon_min() const { return west; }
  double lon_max() const { return east; }
  /// Cell size, degrees of latitude and longitude.
  double cell_lat() const { return dlat; }
  double cell_lon() const { return dlon; }
  /// The path given to open().
  const std::string &path() const { return file; }

  /// Largest number of 256 × 256 tiles the lookup cache holds.
  static constexpr size_t cache_tiles = 64;

private:
  ElevationModel() = default;
  struct Tile {
    std::vector<float> z; ///< tile_size² heights, row-major, NaN for no data
  };
  static constexpr int tile_size = 256;
  /// The cell at column `c`, row `r` (from the north-west), NaN outside or without data.
  /// With cache_lock held.
  float cell(int c, int r) const;
  /// The tile at tile column `tc`, row `tr`, read on a miss; with cache_lock held (valid while
  /// it is).
  const Tile *tile(int tc, int tr) const;
  /// Reads the window of the band at (c0, r0), cw × rh cells, into buf of bw × bh floats
  /// (nearest resampling when smaller), converted to metres with NaN for no data. Takes
  /// gdal_lock.
  bool read(int c0, int r0, int cw, int rh, int bw, int bh, float *buf) const;

  void *dataset = nullptr; ///< GDALDatasetH, owned (the warped one when warped)
  void *source = nullptr;  ///< GDALDatasetH of the file under a warped dataset, owned, or null
  void *band = nullptr;    ///< GDALRasterBandH of `dataset`
  int cols = 0, rows = 0;
  double gt[6] = {0, 1, 0, 0, 0, -1}; ///< GDAL geotransform of the geographic grid
  double dlon = 0, dlat = 0;
  double west = 0, east = 0, south = 0, north = 0;
  bool has_nodata = false;
  double nodata = 0;
  double scale = 1, offset = 0; ///< metres = scale · value + offset (feet folded in)
  std::string file;

  /// Guards the dataset (GDAL's handles are for one thread at a time). Taken after cache_lock
  /// when both are held.
  mutable std::mutex gdal_lock;
  /// Guards index and lru.
  mutable std::mutex cache_lock;
  mutable std::unordered_map<long long, std::list<std::pair<long long, Tile>>::iterator> index;
  mutable std::list<std::pair<long long, Tile>> lru; ///< most recent first
};

#endif

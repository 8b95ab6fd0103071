// ElevationModel: the height of the ground from a single-band elevation raster read through GDAL
// (GeoTIFF, SRTM .hgt also zipped, an ASCII grid, a .vrt mosaic of those, Copernicus tiles),
// geographic or projected, checked so that a hostile file can only be refused.

#ifndef VARDEL_ELEVATIONMODEL_H
#define VARDEL_ELEVATIONMODEL_H

#include <cmath>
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

  /// Bilinear interpolation with holes: the heights z of the cells (c, r), (c + 1, r),
  /// (c, r + 1), (c + 1, r + 1) (metres, NaN for no data) at the fractions fx, fy (0 … 1) of a
  /// cell east and south of (c, r). A cell without data is left out and the others' weights
  /// (1 − fx)(1 − fy), fx (1 − fy), (1 − fx) fy, fx fy renormalised; NaN when no cell of
  /// positive weight has data.
  static double bilinear(const float z[4], double fx, double fy) {
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sum = 0, wsum = 0;
    for (int i = 0; i < 4; i++)
      if (z[i] == z[i] && w[i] > 0) {
        sum += w[i] * z[i];
        wsum += w[i];
      }
    return wsum > 0 ? sum / wsum : NAN;
  }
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
///
/// What a model may be: a regular file (or a member of a zip archive that is one, through
/// /vsizip/) in one of the formats above, read by GDAL's drivers for them only (GTiff, VRT,
/// SRTMHGT, AAIGrid: the others are deregistered, since GDAL opens a VRT's sources with every
/// driver it has). A VRT may name only such files as sources, VRTs among them to any depth it
/// checks (16 levels); it may not read raw bytes (VRTRawRasterBand), run code (pixel functions
/// in Python), warp, or name a memory address (MEM:::), a network address (/vsicurl/, http://,
/// /vsis3/, ...), standard input (/vsistdin/), another GDAL virtual file system or a connection
/// string. No file involved, sidecars beside it included, may be a FIFO, a device or a socket,
/// or lie in /proc, /sys or /dev. Its coordinate system must be geographic or projected, its
/// georeferencing finite and on the earth (cell centres within ±90° of latitude and ±360° of
/// longitude, at most one turn of the earth wide, cells of at least 1e-9°), no block GDAL
/// reads in one piece may hold more than 128 MiB, and an ASCII grid (read once, row after
/// row, when it opens) must be whole. Reads that would touch more than
/// `read_budget_cells` cells of the raster are refused (see read_grid). GDAL's HTTP timeouts
/// are set (10 s, unless the environment sets them) for any address it might still reach.
class ElevationModel {
public:
  ~ElevationModel();
  ElevationModel(const ElevationModel &) = delete;
  ElevationModel &operator=(const ElevationModel &) = delete;

  /// Opens `path` (a model as the class says, e.g. "/vsizip/tile.zip/N46E010.hgt"). Null on
  /// failure, with the reason in *error (a sentence without the file name: "GDAL cannot read
  /// it", "it has 3 bands", "it has no georeferencing", "it reads raw bytes from another file",
  /// "it names a network address", ...). Nothing blocks on a FIFO or waits for a network.
  static std::shared_ptr<ElevationModel> open(const char *path, std::string *error);

  /// Bilinear height at latitude `phi`, longitude `lam` (radians, north and east positive, any
  /// turn of the earth), metres above sea level, between the four surrounding cell centres; a
  /// centre without data is left out and the others' weights renormalised (a model around the
  /// whole earth interpolates across its seam). NaN outside the model, for a NaN or infinite
  /// argument, or where none of the four has data (a tile GDAL could not read has none; see
  /// take_read_problem).
  double height(double phi, double lam) const;

  /// Whether the model has data at (phi, lam) (radians): height() is not NaN.
  bool covers(double phi, double lam) const { return height(phi, lam) == height(phi, lam); }

  /// The model's cells whose centres lie in the latitude range lat_min … lat_max and longitude
  /// range lon_min … lon_max (degrees), clipped to the model. Longitudes wrap: the window is
  /// moved by whole turns onto the model (the turn where most of it overlaps; across the seam
  /// of a model around the whole earth, both sides), and the grid's lon0 is in the window's
  /// turn. A window wider than a turn is cut to one. When the window holds more than
  /// `max_cells` cells, blocks of k × k cells are averaged (k the smallest that fits, as wide
  /// or as high as the window where it is narrower or lower than k; across the seam of a model
  /// around the earth, up to 2k so that the seam falls between blocks; GDAL's average
  /// resampling, from the coarsest overview of the model no coarser than k cells when it has
  /// overviews), so a huge mosaic gives a bounded grid. When averaging would touch more
  /// than read_budget_cells cells of the raster (the blocks GDAL decodes counted whole), every
  /// k-th cell is taken instead if that touches few enough; else the read is refused. The
  /// window is read in bands of rows: a band GDAL cannot read has no data and the rest is kept.
  /// False, with an empty grid, when the window and the model do not overlap, when the read is
  /// refused or when no band of it could be read; a refusal or failed band is noted for
  /// take_read_problem.
  bool read_grid(double lat_min, double lat_max, double lon_min, double lon_max, size_t max_cells,
                 ElevationGrid *out) const;

  /// The first reason a read of the model failed or was refused, in full or in part, the first
  /// time it is asked for after that read; "" otherwise (so that each model is reported once).
  /// A clause without the file name, e.g. "part of it cannot be read and counts as holes
  /// (TIFFReadEncodedTile() failed)".
  std::string take_read_problem() const;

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
  /// Most cells of the raster one read may touch (2^28, about a second of GDAL's decoding):
  /// more than a 150 km window holds at 1″ resolution, far less than a small file can declare.
  static constexpr double read_budget_cells = 268435456.0;

private:
  ElevationModel() = default;
  struct Tile {
    std::vector<float> z; ///< tile_size² heights, row-major, NaN for no data
  };
  /// How a window is read: from `band` (the model's or one of its overviews, fx × fy of the
  /// model's cells to one of its cells), averaged or, with `nearest`, one cell per output cell.
  struct Plan {
    void *band = nullptr; ///< GDALRasterBandH
    double fx = 1, fy = 1;
    bool nearest = false;
  };
  static constexpr int tile_size = 256;
  /// The cell at column `c`, row `r` (from the north-west), NaN outside or without data.
  /// With cache_lock held.
  float cell(int c, int r) const;
  /// The tile at tile column `tc`, row `tr`, read on a miss; with cache_lock held (valid while
  /// it is).
  const Tile *tile(int tc, int tr) const;
  /// Cells of the raster a read of the window (c0, r0), cw × rh model cells, by `p` into
  /// cw / kx × rh / ky cells would touch: the blocks it decodes, counted whole.
  double touched(const Plan &p, int cw, int rh, int kx, int ky) const;
  /// How to read a window of cw × rh model cells into blocks of kx × ky: from the coarsest
  /// overview no coarser than the blocks, averaged, if *cells (cells already planned for the
  /// same read) plus what that touches stays within read_budget_cells, else every kx-th cell
  /// if that does; *cells grows by what the plan touches. False with the reason in *why when
  /// neither fits.
  bool plan(int cw, int rh, int kx, int ky, double *cells, Plan *p, std::string *why) const;
  /// Reads the window of the model at (c0, r0), cw × rh cells, by `p` into buf: bw × bh floats,
  /// rows `stride` floats apart, converted to metres with NaN for no data (all NaN when GDAL
  /// fails, the failure noted for take_read_problem). Takes gdal_lock.
  bool read(const Plan &p, int c0, int r0, int cw, int rh, int bw, int bh, float *buf,
            size_t stride) const;
  /// read() of n rows of blocks of ky model rows from (c0, r0), cw model columns into bw, into
  /// buf (rows `stride` floats apart); when that fails, again in bands of the height of the
  /// blocks GDAL decodes, so that a block it cannot read costs only its own rows. False when
  /// nothing could be read.
  bool read_rows(const Plan &p, int c0, int r0, int cw, int bw, int ky, int n, float *buf,
                 size_t stride) const;
  /// Keeps `why` for take_read_problem unless an earlier problem is kept.
  void note_problem(const std::string &why) const;

  void *dataset = nullptr; ///< GDALDatasetH, owned (the warped one when warped)
  void *source = nullptr;  ///< GDALDatasetH of the file under a warped dataset, owned, or null
  void *band = nullptr;    ///< GDALRasterBandH of `dataset`
  int cols = 0, rows = 0;
  double gt[6] = {0, 1, 0, 0, 0, -1}; ///< GDAL geotransform of the geographic grid
  double dlon = 0, dlat = 0;
  double west = 0, east = 0, south = 0, north = 0;
  /// Columns in one turn of the earth when the model goes around it (360° / dlon, a whole
  /// number of columns at most `cols`), else 0.
  int period = 0;
  /// The largest blocks GDAL decodes in one piece for any file of the model (its sources and
  /// the file under a warp included), cells.
  int block_cols = 1, block_rows = 1;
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
  /// Guards problem and problem_taken.
  mutable std::mutex problem_lock;
  mutable std::string problem;        ///< the first read problem, "" for none
  mutable bool problem_taken = false; ///< take_read_problem returned it
};

#endif

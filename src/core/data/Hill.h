// Hill: one named mountain or GPS track point with the values derived from the current view.
// Hills: a growable list of references to hills, with sort orders and duplicate marking.

#ifndef VARDEL_HILL_H
#define VARDEL_HILL_H

/// Flag bits of Hill::flags.
#define HILL_DUPLICATE 0x01   ///< another entry lies at the same place: no label, never exported
#define HILL_TRACK_POINT 0x02 ///< point of a GPS track: always close, never hides another hill
#define HILL_VISIBLE 0x04     ///< inside the current view sector
#define HILL_HIDDEN 0x08      ///< covered by a nearer, higher hill (set by the hidden test)
#define HILL_EXPORT 0x10      ///< read from the file named for a hill export
#define HILL_USER_HIDDEN 0x20 ///< hidden by the user; only the user clears it

#include <cmath>
#include <functional>

/// A mountain or track point. Positions are geographic (WGS84) in radians, heights in metres
/// above sea level. The derived fields are set by the panorama for the current viewpoint.
class Hill {
public:
  /// Copies the name `n` (an empty string for track points); latitude `p` and longitude `l` in
  /// radians (north and east positive), height `h` in metres. Derived fields and flags are 0.
  Hill(const char *n, double p, double l, double h);
  /// As above, with the earth-centred position (ex, ey, ez), metres, given: the value
  /// geodesy::ecef gives for (p, l, h), kept from an earlier computation (the hill index).
  Hill(const char *n, double p, double l, double h, double ex, double ey, double ez);
  ~Hill();
  Hill(const Hill &) = delete;
  Hill &operator=(const Hill &) = delete;

  double phi;    ///< latitude, radians
  double lam;    ///< longitude, radians
  double height; ///< height above sea level, metres
  /// Earth-centred, earth-fixed position of the top, metres (geodesy::ecef of phi, lam and
  /// height, the height taken above the WGS-84 ellipsoid), set by the constructor: z to the
  /// north pole, x to longitude 0 on the equator, y to longitude 90° east. NaN when a
  /// coordinate is NaN. The position fields are not changed after construction.
  double ecef_x, ecef_y, ecef_z;
  double alph; ///< bearing from the viewpoint, radians from north toward growing longitude, [0, 2π)
  double
      a_nick; ///< elevation angle of the top above the viewpoint's horizontal, radians, up positive
  /// horizontal distance from the viewpoint, metres: the length of the hill's east/north
  /// components in the viewpoint's local frame (geodesy::horizontal_distance)
  double dist;
  double x;    ///< picture position, pixels right of the picture centre
  double y;    ///< picture position, pixels below the picture centre
  int label_x; ///< width of the label, pixels
  int label_y; ///< shift of the label's baseline from the peak, pixels, 0 or negative
  char *name;  ///< owned copy of the name; empty for track points
  int flags;   ///< HILL_* bits

  /// Where the user placed the hill's summit in the picture, in the frame of x, y (pixels right
  /// of and below the picture centre); NaN while not placed. Only the user's placements set it
  /// (the image view's middle button, drag and Find Peak); the view parameters and the fit
  /// leave it alone and move only x, y, the position the current camera projects the hill to.
  double placed_x = NAN;
  /// See placed_x.
  double placed_y = NAN;
  /// True while the placement is where the camera projected the hill when it was made known
  /// (or when a fit took it unplaced), and the user has not moved it since: such a placement
  /// only repeats the camera and tells a fit nothing about it.
  bool placed_by_camera = false;
  /// Distance to the nearest higher hill of the hill's data file, metres (hill_isolation):
  /// +infinity for the file's highest, NaN for a hill that comes from no indexed data file
  /// (a track point, a point of an export file).
  double isolation = NAN;
};

/// Latitude, longitude and height of one entry for mark_duplicate_positions, with its flags:
/// HILL_* bits, or −1 for an entry that is neither marked nor used as reference.
struct HillPosition {
  double phi, lam, height;
  int flags;
};

/// The duplicate rule over `pos[0 … num)`, sorted by descending latitude: every entry with flags
/// 0 that lies within `dist` radians in latitude and longitude and within 50 m in height of an
/// earlier one (neither a track point nor −1) gets flags HILL_DUPLICATE.
void mark_duplicate_positions(HillPosition *pos, int num, double dist);

/// One record of a data or track file as read_hill_records hands it over: `name` (empty for
/// three-field lines), latitude `phi` and longitude `lam` in radians, `height` in metres.
using HillRecordSink = std::function<void(const char *name, double phi, double lam, double height)>;

/// Reads the data or track file `file` and calls `sink` for each record in file order, with the
/// line rules of Hills::load (six-field lines ",name,,lat,lon,height" and three-field lines
/// "lat,lon,height", degrees and metres; other lines skipped; heights outside the accepted range
/// reported per line and skipped). 0, or 1 when the file cannot be opened (reported with perror
/// "fopen") or is not a regular file ("<file> is not a regular file.").
int read_hill_records(const char *file, const HillRecordSink &sink);

/// A sort key with the position of its entry, for sort_keyed_slots.
struct KeyedSlot {
  double key;
  int slot;
};

/// Sorts `keys[0 … n)` by key, descending (ascending with `ascending`), keeping equal keys in
/// their order (the order of the C library's merge sort when a key is NaN, which compares equal
/// to every key). An array in order or nearly so costs O(n).
void sort_keyed_slots(KeyedSlot *keys, int n, bool ascending);

/// A list of hill references. The list owns its array, never the hills: only clobber() destroys
/// them. Each hill is held at most once; callers test contains() before add().
class Hills {
public:
  /// Sort orders of sort().
  typedef enum {
    SORT_ALPHA = 0,   ///< by alph, descending
    SORT_PHI = 1,     ///< by phi, descending (north first)
    SORT_NAME = 2,    ///< by name, ASCII letters case-folded; equal names by height
    SORT_LABEL_Y = 3, ///< by the label baseline y + label_y, descending
    SORT_X = 4        ///< by x, ascending
  } SortType;

  /// An empty list with room for 100 entries.
  Hills();
  /// A list with the same entries (shared hills), order and capacity as `h`.
  Hills(const Hills *h);
  /// Frees the array; the hills stay alive.
  ~Hills();
  Hills(const Hills &) = delete;
  Hills &operator=(const Hills &) = delete;

  int get_num() const { return num; }
  /// Entry `n`, or null when n < 0 or n >= get_num().
  Hill *get(int n) const { return (n < 0 || n >= num) ? nullptr : m[n]; }
  /// Appends `m1`; the capacity doubles when full (100 after clear()).
  void add(Hill *m1);
  /// Appends every entry of `h` in its order, without testing for entries already present.
  void add(Hills *h);
  /// Makes the list `h[0 … n)`, in that order, with room for exactly those (at least 100).
  void assign(Hill *const *h, int n);
  /// Takes out the entry that is the object `h`, keeping the order of the others.
  void remove(const Hill *h);
  /// 1 if an entry is the object `m` (identity, not equal contents), else 0.
  int contains(const Hill *m) const;
  /// Reorders the entries with the C library's quicksort (not stable). An unknown type is
  /// reported on standard error and leaves the order unchanged.
  void sort(SortType t);
  /// Sorts by SORT_PHI, then sets HILL_DUPLICATE on every flagless hill that lies within `dist`
  /// radians in latitude and longitude and within 50 m in height of an earlier one in that
  /// order. Track points are neither marked nor used as reference.
  void mark_duplicates(double dist);
  /// Frees the array (get_num() becomes 0, capacity 0); the hills stay alive.
  void clear();
  /// Destroys every hill of the list, then clear().
  void clobber();
  /// Appends one hill per record of the data or track file `file`, in file order: six-field
  /// lines ",name,,lat,lon,height" and three-field lines "lat,lon,height" (degrees, metres);
  /// other lines are skipped. A record whose height is NaN or outside
  /// [lowest_height, highest_height] is skipped with "<file>:<line>: height <value> m is out of
  /// range, line skipped" on standard error (lines counted from 1). Returns 0, or 1 when the file
  /// cannot be opened (reported with perror "fopen") or is not a regular file ("<file> is not a
  /// regular file."), leaving the list unchanged.
  int load(const char *file);

  /// The range of heights load() accepts, metres above sea level.
  static constexpr double lowest_height = -500.0;
  static constexpr double highest_height = 9000.0; ///< see lowest_height

private:
  int num;  ///< number of entries
  int cap;  ///< entries the array can hold
  Hill **m; ///< the array, or null after clear()
};

#endif

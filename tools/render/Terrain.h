// Terrain: the height of the ground as a function of geographic position, as the renderer
// marches along its sight lines.

#ifndef VARDEL_RENDER_TERRAIN_H
#define VARDEL_RENDER_TERRAIN_H

/// A height field over the earth. Positions are WGS84 latitude `phi` and longitude `lam` in
/// radians (north and east positive); heights in metres above sea level. Where the terrain has
/// no data, height() is -HUGE_VAL: nothing there is ever seen. Lookups may fill caches, hence
/// not const; a terrain is used by one thread.
class Terrain {
public:
  virtual ~Terrain() {}
  /// Height at (phi, lam), metres, or -HUGE_VAL where there is no data.
  virtual double height(double phi, double lam) = 0;
  /// Height as height() does, and its slope: `dh_east`, `dh_north` in metres of height per
  /// metre eastward and northward (0 where there is no data).
  virtual double height_slope(double phi, double lam, double *dh_east, double *dh_north) = 0;
  /// An upper bound of every height, metres: no sight line above it can meet the ground.
  virtual double max_height() const = 0;
  /// A short description for the truth file ("synthesised ..." or "grid <file>").
  virtual const char *describe() const = 0;
};

#endif

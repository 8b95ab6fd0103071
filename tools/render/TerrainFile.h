// TerrainFile: the renderer's terrain written as a GeoTIFF elevation model, so that the program
// can be given the ground the picture shows.

#ifndef VARDEL_RENDER_TERRAINFILE_H
#define VARDEL_RENDER_TERRAINFILE_H

#include "Terrain.h"

/// Writes `t` around (lat, lon) (degrees, north and east positive) out to `radius_km` in each
/// direction as a north-up WGS-84 GeoTIFF of 16-bit heights in metres (rounded, DEFLATE
/// compressed), cells of `cell_arcsec` (3″) in latitude and longitude, each the height at its
/// centre; where the terrain has no data the band's nodata value −32768. The file is written beside
/// `path` and renamed onto it. 0 on success; 1 with one line on standard error.
int write_terrain_geotiff(const char *path, Terrain *t, double lat, double lon, double radius_km,
                          double cell_arcsec = 3.0);

#endif

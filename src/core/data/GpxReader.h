// GpxReader: the way points, route points and track points of a GPX file (1.1, also 1.0) as
// hills, read with expat, for the GPS track and the points of a hill export.

#ifndef VARDEL_GPXREADER_H
#define VARDEL_GPXREADER_H

#include "Hill.h"

#include <functional>

/// The terrain's height at latitude `lat_deg`, longitude `lon_deg` (degrees, north and east
/// positive), metres above sea level, or NaN where it is not known.
typedef std::function<double(double lat_deg, double lon_deg)> GpxTerrainHeight;

/// Whether the file `file` begins, after an optional UTF-8 byte order mark and white space,
/// with '<': an XML file, as opposed to the data file format, whose lines begin with a comma
/// or a number. false also when it cannot be opened or is not a regular file (nothing is
/// printed: the reader that opens it next reports that).
bool looks_like_xml(const char *file);

/// Appends to `points` a hill for each <wpt>, <rtept> and <trkpt> of the GPX file `file`, in
/// file order: latitude and longitude from the attributes lat, lon (degrees, converted to
/// radians), height from the child <ele> (metres), name from the child <name> (empty without
/// one). The hills are new and belong to the caller (Hills::clobber). Skipped, each kind
/// counted in one line on standard error "<file>: <n> point(s) <reason>, skipped":
///  - points without <ele>, unless `terrain_height` is given and gives a finite height there,
///    which is then taken (the hook for a loaded terrain; null: none);
///  - points whose lat or lon is missing, no number or out of range (|lat| ≤ 90, |lon| ≤ 180);
///  - points whose height is no number or outside Hills::lowest_height … highest_height.
/// Returns 0; 1 when the file cannot be opened ("<file>: <reason>"), is not a regular file
/// ("<file> is not a regular file."), is not well-formed XML ("<file>:<line>: <parser's
/// message>"), holds one tag or comment of more than 256 MiB ("<file>:<line>: a tag or comment
/// of more than 256 MiB, not read") or its root is not <gpx> ("<file> is not a GPX file.");
/// `points` is then unchanged. The time to read a file grows with its size, however long its
/// tags are.
int load_gpx(const char *file, Hills *points, const GpxTerrainHeight &terrain_height = nullptr);

#endif

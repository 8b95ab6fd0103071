// HillExport: the writers of the hill export in the formats other programs read: the
// tab-separated text (the program's own), GeoJSON, KML with a photo overlay, and CSV.

#ifndef VARDEL_HILLEXPORT_H
#define VARDEL_HILLEXPORT_H

#include "Camera.h"

#include <cstdio>
#include <string>
#include <vector>

/// The formats of the hill export.
enum class ExportFormat {
  tsv,     ///< "#\n# name\theight\tx\ty\tdistance\tflags\n#\n", then one tab-separated line a hill
  geojson, ///< an RFC 7946 FeatureCollection, one Point feature a hill
  kml,     ///< KML 2.2: a PhotoOverlay of the picture and one Placemark a hill
  csv      ///< RFC 4180: header "name,height,x,y,distance", CRLF line ends
};

/// The format named `text` ("tsv", "geojson", "kml", "csv", exactly so) into *format. false
/// (and *format unchanged) for any other text or null.
bool parse_export_format(const char *text, ExportFormat *format);

/// One exported hill: its name as the data file gives it (bytes, meant as UTF-8), position in
/// degrees (latitude north, longitude east positive, as read), and the rounded values the text
/// export prints: height in metres, pixel column x and row y (from the picture's top left
/// corner), horizontal distance from the viewpoint in metres.
struct ExportedHill {
  std::string name;
  double latitude, longitude;
  int height, x, y, distance;
};

/// The calibrated camera of the picture, for the photo overlay: the picture's Camera whole (its
/// viewpoint in degrees and metres, view parameters in radians and pixels, projection and
/// picture size), and `image`, the picture's path as it was given (the overlay's link). The
/// overlay writes the angles in degrees: direction the bearing of the picture centre from north
/// toward growing longitude, nick its pitch above the horizontal (up positive), tilt the roll
/// (positive: the horizon rises toward the right of the picture).
struct ExportCamera {
  std::string image;
  Camera camera;
};

/// Writes `hills` (in their order) with `camera` in `format` to `fp`. Names that are not valid
/// UTF-8 get U+FFFD for each bad byte in the JSON and XML formats (both require UTF-8); the
/// text and CSV formats keep the bytes. Longitudes are folded into [−180°, 180°] for GeoJSON
/// and KML. The text format writes a tab, line feed or carriage return of a name as a blank (one
/// row a hill); the other formats escape them. Write errors are left to the caller (ferror,
/// fflush).
void write_hill_export(ExportFormat format, const ExportCamera &camera,
                       const std::vector<ExportedHill> &hills, FILE *fp);

/// `s` with U+FFFD for each byte that is not part of a valid UTF-8 sequence.
std::string valid_utf8(const std::string &s);
/// `s` as XML character data or attribute text: markup characters as entities, tab, line feed
/// and carriage return as character references, other control characters and bytes that are
/// not UTF-8 as U+FFFD.
std::string xml_escaped(const std::string &s);

#endif

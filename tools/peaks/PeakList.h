// PeakList: the peaks of OpenStreetMap data chosen for a mountain data file: which nodes count,
// their name and height as the data file needs them, duplicates dropped, and the counts of what
// was skipped. The readers of .osm/.osm.pbf (OsmReaders.h) and GeoJSON feed it.

#ifndef VARDEL_PEAKLIST_H
#define VARDEL_PEAKLIST_H

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace peaks {

/// The tags of one OpenStreetMap object, key to value.
using Tags = std::map<std::string, std::string>;

/// The height in metres an OpenStreetMap `ele` value gives: a decimal number ("3768",
/// "-12.5"), optionally followed by blanks and the unit "m" or "ft" ("2505 m", "8200 ft",
/// 1 ft = 0.3048 m exactly). NaN for anything else ("ca. 3000", "3000-3100", "3,768", "",
/// "2505 km") and for a height outside the range the data file reader accepts
/// (Hills::lowest_height … Hills::highest_height).
double parse_ele(const std::string &text);

/// The longest name data_file_name gives (bytes): names of real summits are far shorter, and
/// the data file reader takes lines of up to 3999 bytes.
constexpr size_t max_name_bytes = 200;

/// `name` as one field of the data file: every comma with the blanks around it becomes " - "
/// (as in the shipped data file), control characters (line breaks, tabs) become blanks, and
/// blanks at either end are removed. A name longer than max_name_bytes is cut there, before a
/// UTF-8 sequence that would not fit whole. Empty when nothing is left.
std::string data_file_name(const std::string &name);

/// The languages of an -l option: "de, en,fr" gives {"de", "en", "fr"} (spaces dropped, empty
/// items left out).
std::vector<std::string> split_languages(const char *text);

/// What happened to the objects offered to a PeakList.
struct Counts {
  long written = 0;    ///< peaks in the list
  long no_name = 0;    ///< peaks without any usable name tag
  long no_ele = 0;     ///< peaks without an ele tag
  long bad_ele = 0;    ///< peaks whose ele parse_ele does not read
  long duplicates = 0; ///< peaks dropped as the same node or the same peak again
};

/// One peak as the data file writes it.
struct Peak {
  std::string name; ///< data_file_name of the chosen name
  double lat, lon;  ///< WGS84 degrees, north and east positive
  double height;    ///< metres above sea level
};

/// The peaks, in the order they were first offered.
class PeakList {
public:
  /// `languages`: the name languages to try in order (e.g. {"de", "it"}: name:de, then
  /// name:it), before the plain `name` tag.
  explicit PeakList(std::vector<std::string> languages);

  /// Offers one node. It is taken when its tags say natural=peak or natural=volcano, it has a
  /// name and an ele that parse_ele reads, and it is no duplicate: a node whose `node_id` (any
  /// text naming it, e.g. "n123"; empty when unknown) was taken before, or a peak of the same
  /// name within duplicate_distance of one taken before. Objects that are no peak are ignored
  /// without a count. `lat`, `lon` in degrees; a position that is not finite or out of range
  /// is ignored as well.
  void offer(const std::string &node_id, double lat, double lon, const Tags &tags);

  /// Whether `tags` make a peak (natural=peak or natural=volcano).
  static bool is_peak(const Tags &tags);

  const std::vector<Peak> &peaks() const { return list; }
  const Counts &counts() const { return count; }

  /// Writes the attribution line (a comment the data file reader skips: it holds no comma) and
  /// one line ",NAME,,LAT,LON,HEIGHT" per peak: latitude and longitude with 7 decimals (the
  /// resolution OpenStreetMap stores), the height in metres with one decimal, without it when
  /// that is 0. 0, or 1 when a write failed (errno tells why).
  int write(FILE *fp) const;

  /// Two peaks of one name at most this far apart are one peak (metres): the same summit
  /// mapped twice, or found in two overlapping extracts.
  static constexpr double duplicate_distance = 100.0;

private:
  std::vector<std::string> languages;
  std::vector<Peak> list;
  std::unordered_set<std::string> ids;
  std::unordered_multimap<std::string, size_t> by_name; ///< name to index into list
  Counts count;
};

/// The attribution the data (and every file made from it) must carry, one line without commas.
extern const char attribution[];

/// Reads the nodes of the local OpenStreetMap file `file` into `list`: .osm, .osm.gz, .osm.bz2
/// or .osm.pbf, as the name says (OsmReaders.h). 0; 1 with the reason in `*error` for a URL,
/// a file that is not a regular one or does not open, a name of another format, and a file
/// that is broken or not of its format (`list` then keeps the peaks read before).
int read_osm(const std::string &file, PeakList &list, std::string *error);

/// Reads the Point features of a GeoJSON file into `list`: a FeatureCollection or a single
/// Feature. The tags are taken from the feature's properties as the common exports write them:
/// the properties themselves (Overpass, osmium export), a "tags" object in them (osmtogeojson)
/// or an "other_tags" text of "key"=>"value" pairs beside them (GDAL's OSM driver). The node
/// is named by the feature's "id" or the properties' "@id" or "osm_id". Local regular files
/// only, as for read_osm. 0; 1 with the reason in `*error`.
int read_geojson(const std::string &file, PeakList &list, std::string *error);

} // namespace peaks

#endif

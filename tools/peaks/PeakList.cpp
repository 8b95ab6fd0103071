// PeakList: the choice of peaks, their names and heights, duplicates, and the data file lines;
// the GeoJSON reader (nlohmann::json). The readers of .osm and .osm.pbf are in OsmXml.cpp and
// OsmPbf.cpp.
//
// Distances between two peaks of one name: the equirectangular approximation on a sphere of
// radius 6371 km, d = R · √(Δφ² + (cos φ̄ · Δλ)²), good to far better than a metre at the
// 100 m that decide a duplicate.

#include "PeakList.h"

#include "Hill.h"
#include "OsmReaders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace peaks {

const char attribution[] = "# Peak data © OpenStreetMap contributors: Open Database License "
                           "(ODbL) 1.0 https://www.openstreetmap.org/copyright";

namespace {

const double earth_radius = 6371000.0; // metres, mean radius
const double metres_per_foot = 0.3048; // international foot, exact

bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

double parse_ele(const std::string &text) {
  size_t i = 0, n = text.size();
  while (i < n && is_blank(text[i]))
    i++;
  const size_t start = i;
  if (i < n && (text[i] == '-' || text[i] == '+'))
    i++;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9')
    i++, digits++;
  if (i < n && text[i] == '.') {
    i++;
    while (i < n && text[i] >= '0' && text[i] <= '9')
      i++, digits++;
  }
  if (digits == 0)
    return NAN;
  const double value = strtod(text.substr(start, i - start).c_str(), nullptr);
  while (i < n && is_blank(text[i]))
    i++;
  std::string unit = text.substr(i);
  while (!unit.empty() && is_blank(unit.back()))
    unit.pop_back();
  double metres;
  if (unit.empty() || unit == "m")
    metres = value;
  else if (unit == "ft")
    metres = value * metres_per_foot;
  else
    return NAN;
  if (!(metres >= Hills::lowest_height && metres <= Hills::highest_height))
    return NAN;
  return metres;
}

std::string data_file_name(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ',') {
      while (!out.empty() && out.back() == ' ')
        out.pop_back();
      out += " - ";
      while (i + 1 < name.size() &&
             (name[i + 1] == ' ' || static_cast<unsigned char>(name[i + 1]) < 0x20))
        i++;
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos)
    return "";
  size_t e = out.find_last_not_of(' ');
  out = out.substr(b, e - b + 1);
  if (out.size() > max_name_bytes) {
    // Cut before the UTF-8 sequence that would not fit whole (continuation bytes: 10xxxxxx).
    size_t cut = max_name_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      cut--;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
  }
  // A name that was only commas leaves a bare dash, which names nothing.
  return out == "-" ? "" : out;
}

PeakList::PeakList(std::vector<std::string> langs) : languages(std::move(langs)) {}

bool PeakList::is_peak(const Tags &tags) {
  auto it = tags.find("natural");
  return it != tags.end() && (it->second == "peak" || it->second == "volcano");
}

void PeakList::offer(const std::string &node_id, double lat, double lon, const Tags &tags) {
  if (!is_peak(tags))
    return;
  if (!(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0))
    return;

  std::string name;
  for (const std::string &lang : languages) {
    auto it = tags.find("name:" + lang);
    if (it != tags.end() && !(name = data_file_name(it->second)).empty())
      break;
  }
  if (name.empty()) {
    auto it = tags.find("name");
    if (it != tags.end())
      name = data_file_name(it->second);
  }
  if (name.empty()) {
    count.no_name++;
    return;
  }
  auto ele = tags.find("ele");
  if (ele == tags.end()) {
    count.no_ele++;
    return;
  }
  const double height = parse_ele(ele->second);
  if (std::isnan(height)) {
    count.bad_ele++;
    return;
  }

  if (!node_id.empty() && ids.count(node_id)) {
    count.duplicates++;
    return;
  }
  const double deg = M_PI / 180.0;
  auto range = by_name.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    const Peak &p = list[it->second];
    const double dphi = (lat - p.lat) * deg;
    const double dlam =
        std::remainder(lon - p.lon, 360.0) * deg * std::cos(0.5 * (lat + p.lat) * deg);
    if (earth_radius * std::hypot(dphi, dlam) <= duplicate_distance) {
      count.duplicates++;
      if (!node_id.empty())
        ids.insert(node_id);
      return;
    }
  }

  if (!node_id.empty())
    ids.insert(node_id);
  by_name.emplace(name, list.size());
  list.push_back({name, lat, lon, height});
  count.written++;
}

int PeakList::write(FILE *fp) const {
  if (fprintf(fp, "%s\n", attribution) < 0)
    return 1;
  for (const Peak &p : list) {
    char height[64];
    // One decimal; "2499.0" is written "2499". A height that rounds to -0.0 is written 0.
    const double h = std::round(p.height * 10.0) / 10.0;
    if (h == std::round(h))
      snprintf(height, sizeof(height), "%.0f", h == 0.0 ? 0.0 : h);
    else
      snprintf(height, sizeof(height), "%.1f", h);
    if (fprintf(fp, ",%s,,%.7f,%.7f,%s\n", p.name.c_str(), p.lat, p.lon, height) < 0)
      return 1;
  }
  return 0;
}

// ---- GeoJSON ------------------------------------------------------------------------------

namespace {

// A property's value as a tag value: strings as they are, numbers and booleans as JSON writes
// them (some exports give ele as a number); null, objects and arrays are no tag.
bool tag_value(const nlohmann::json &v, std::string *out) {
  if (v.is_string()) {
    *out = v.get<std::string>();
    return true;
  }
  if (v.is_number() || v.is_boolean()) {
    *out = v.dump();
    return true;
  }
  return false;
}

// The pairs of an hstore text as GDAL's OSM driver writes other_tags:
// "key"=>"value","key2"=>"value2", with \" and \\ escaped inside the quotes.
void parse_hstore(const std::string &s, Tags *tags) {
  size_t i = 0;
  auto quoted = [&](std::string *out) {
    while (i < s.size() && s[i] != '"')
      i++;
    if (i >= s.size())
      return false;
    out->clear();
    for (i++; i < s.size() && s[i] != '"'; i++) {
      if (s[i] == '\\' && i + 1 < s.size())
        i++;
      *out += s[i];
    }
    if (i >= s.size())
      return false;
    i++;
    return true;
  };
  std::string key, value;
  while (quoted(&key)) {
    size_t arrow = s.find("=>", i);
    if (arrow == std::string::npos)
      return;
    i = arrow + 2;
    if (!quoted(&value))
      return;
    tags->emplace(key, value);
  }
}

// "node/123" (Overpass, osmtogeojson), "n123" (osmium export), 123 (osm_id): "n123". Ways and
// relations give their own prefix, so they never match a node.
std::string node_id(const nlohmann::json &v) {
  std::string s;
  if (v.is_number_integer())
    return "n" + std::to_string(v.get<long long>());
  if (!v.is_string())
    return "";
  s = v.get<std::string>();
  if (s.rfind("node/", 0) == 0)
    return "n" + s.substr(5);
  if (s.rfind("way/", 0) == 0)
    return "w" + s.substr(4);
  if (s.rfind("relation/", 0) == 0)
    return "r" + s.substr(9);
  if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
    return "n" + s;
  return s;
}

void offer_feature(const nlohmann::json &f, PeakList &list) {
  if (!f.is_object())
    return;
  auto geometry = f.find("geometry");
  if (geometry == f.end() || !geometry->is_object() || geometry->value("type", "") != "Point")
    return;
  auto coords = geometry->find("coordinates");
  if (coords == geometry->end() || !coords->is_array() || coords->size() < 2 ||
      !(*coords)[0].is_number() || !(*coords)[1].is_number())
    return;
  const double lon = (*coords)[0].get<double>(), lat = (*coords)[1].get<double>();

  Tags tags;
  std::string id;
  auto props = f.find("properties");
  if (props != f.end() && props->is_object()) {
    for (auto it = props->begin(); it != props->end(); ++it) {
      std::string v;
      if (it.key() == "tags" && it->is_object()) {
        for (auto t = it->begin(); t != it->end(); ++t)
          if (tag_value(*t, &v))
            tags[t.key()] = v;
      } else if (it.key() == "other_tags" && it->is_string()) {
        parse_hstore(it->get<std::string>(), &tags);
      } else if (tag_value(*it, &v)) {
        tags.emplace(it.key(), v);
      }
    }
    for (const char *key : {"@id", "osm_id"})
      if (props->contains(key) && id.empty())
        id = node_id((*props)[key]);
  }
  if (f.contains("id"))
    id = node_id(f["id"]);
  list.offer(id, lat, lon, tags);
}

} // namespace

int read_geojson(const std::string &file, PeakList &list, std::string *error) {
  FILE *fp = open_local_file(file, error);
  if (!fp)
    return 1;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(fp);
  } catch (const nlohmann::json::exception &e) {
    fclose(fp);
    *error = std::string("not valid JSON: ") + e.what();
    return 1;
  }
  fclose(fp);
  // Members of the wrong JSON type (a "type" that is a number) throw type_error.
  try {
    const std::string type = doc.is_object() ? doc.value("type", "") : "";
    if (type == "FeatureCollection" && doc.contains("features") && doc["features"].is_array()) {
      for (const auto &f : doc["features"])
        offer_feature(f, list);
      return 0;
    }
    if (type == "Feature") {
      offer_feature(doc, list);
      return 0;
    }
  } catch (const nlohmann::json::exception &e) {
    *error = std::string("not valid GeoJSON: ") + e.what();
    return 1;
  }
  *error = "not a GeoJSON FeatureCollection or Feature";
  return 1;
}

std::vector<std::string> split_languages(const char *text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char *p = text;; p++) {
    if (*p == ',' || *p == '\0') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
      if (*p == '\0')
        break;
    } else if (*p != ' ') {
      cur += *p;
    }
  }
  return out;
}

} // namespace peaks

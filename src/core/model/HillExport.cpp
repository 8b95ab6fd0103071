// The hill export's writers: the program's tab-separated text, GeoJSON (RFC 7946), KML 2.2
// with a photo overlay of the calibrated picture, and CSV (RFC 4180).
//
// Angles: degrees. The KML camera's tilt is 0° looking straight down and 90° at the horizon,
// so tilt_kml = 90° + nick; its roll turns the camera about its viewing axis, positive
// counterclockwise as seen from behind the camera, so roll_kml = −tilt (a positive tilt raises
// the horizon toward the right of the picture: the camera itself is turned clockwise). The
// overlay's fields of view: rectilinear ±atan(w/2 / s) across and ±atan(h/2 / s) up and down,
// cylindrical ±(w/2) / s radians across and ±atan(h/2 / s) up and down, s the scale in pixels.

#include "HillExport.h"

#include "Angles.h"

#include <cmath>
#include <cstring>

bool parse_export_format(const char *text, ExportFormat *format) {
  static const struct {
    const char *name;
    ExportFormat format;
  } formats[] = {{"tsv", ExportFormat::tsv},
                 {"geojson", ExportFormat::geojson},
                 {"kml", ExportFormat::kml},
                 {"csv", ExportFormat::csv}};
  if (!text)
    return false;
  for (const auto &f : formats)
    if (strcmp(text, f.name) == 0) {
      *format = f.format;
      return true;
    }
  return false;
}

namespace {

const double pi = 3.14159265358979323846;

double rad2deg(double a) { return a * 180.0 / pi; }

// Longitude folded into [−180°, 180°].
double folded_longitude(double lon) { return std::remainder(lon, 360.0); }

// Length of the valid UTF-8 sequence at s[i] (1 … 4), or 0 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence(const std::string &s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80)
    return 1;
  size_t n;
  unsigned cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size())
    return 0;
  for (size_t k = 1; k < n; k++) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

const char replacement_character[] = "\xEF\xBF\xBD"; // U+FFFD

// `s` as a JSON string, quotes included: '"' and '\' escaped, control characters as \u00XX,
// bytes that are not UTF-8 as U+FFFD.
std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += replacement_character;
      i++;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      i++;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
      i++;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out + "\"";
}

// `s` as XML character data or attribute text: the five markup characters as entities, tab,
// line feed and carriage return as character references, the other control characters (which
// XML 1.0 does not allow) and bytes that are not UTF-8 as U+FFFD.
std::string xml_text(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8_sequence(s, i);
    if (n == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
      out += replacement_character;
      i++;
      continue;
    }
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default: out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// `s` as a CSV field: in double quotes, inner quotes doubled, when it holds a comma, a quote,
// CR or LF (or starts or ends with a blank, which some readers would trim); else as it is.
std::string csv_field(const std::string &s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote)
    return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

// `s` as the name field of a text export row: a tab, line feed or carriage return (which a
// GPX name can hold) becomes a blank, so that every hill stays one row of its fields.
std::string tsv_field(std::string s) {
  for (char &c : s)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  return s;
}

void write_tsv(const std::vector<ExportedHill> &hills, FILE *fp) {
  fputs("#\n# name\theight\tx\ty\tdistance\tflags\n#\n", fp);
  for (const ExportedHill &h : hills)
    fprintf(fp, "%s\t%d\t%d\t%d\t%d\n", tsv_field(h.name).c_str(), h.height, h.x, h.y, h.distance);
}

void write_csv(const std::vector<ExportedHill> &hills, FILE *fp) {
  fputs("name,height,x,y,distance\r\n", fp);
  for (const ExportedHill &h : hills)
    fprintf(fp, "%s,%d,%d,%d,%d\r\n", csv_field(h.name).c_str(), h.height, h.x, h.y, h.distance);
}

void write_geojson(const std::vector<ExportedHill> &hills, FILE *fp) {
  fputs("{\"type\": \"FeatureCollection\", \"features\": [", fp);
  for (size_t i = 0; i < hills.size(); i++) {
    const ExportedHill &h = hills[i];
    // Seven decimals of a degree are about a centimetre: as exact as the data file's positions.
    fprintf(fp,
            "%s\n  {\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": "
            "[%.7f, %.7f, %d]}, \"properties\": {\"name\": %s, \"height\": %d, \"distance\": %d, "
            "\"x\": %d, \"y\": %d}}",
            i == 0 ? "" : ",", folded_longitude(h.longitude), h.latitude, h.height,
            json_string(h.name).c_str(), h.height, h.distance, h.x, h.y);
  }
  fputs("\n]}\n", fp);
}

void write_kml(const ExportCamera &overlay, const std::vector<ExportedHill> &hills, FILE *fp) {
  const Camera &cam = overlay.camera;
  const bool cylindrical = cam.projection == Camera::PROJECTION_CYLINDRICAL;
  const double scale = cam.view.scale;
  const double half_w = cam.width * 0.5, half_h = cam.height_px * 0.5;
  const double fov_x = cylindrical ? rad2deg(half_w / scale) : rad2deg(std::atan(half_w / scale));
  const double fov_y = rad2deg(std::atan(half_h / scale));
  const double lon = folded_longitude(cam.lon);
  // Degrees, as the panorama's getters give them.
  const double direction = angles::rad2deg(cam.view.a_direction),
               nick = angles::rad2deg(cam.view.a_nick), tilt = angles::rad2deg(cam.view.a_tilt);
  const std::string image = xml_text(overlay.image);
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n",
        fp);
  fprintf(fp, "<name>%s</name>\n", image.c_str());
  fprintf(fp,
          "<PhotoOverlay>\n"
          "  <name>%s</name>\n"
          "  <Camera>\n"
          "    <longitude>%.7f</longitude>\n"
          "    <latitude>%.7f</latitude>\n"
          "    <altitude>%.1f</altitude>\n"
          "    <heading>%.4f</heading>\n"
          "    <tilt>%.4f</tilt>\n"
          "    <roll>%.4f</roll>\n"
          "    <altitudeMode>absolute</altitudeMode>\n"
          "  </Camera>\n"
          "  <Icon><href>%s</href></Icon>\n"
          "  <ViewVolume>\n"
          "    <leftFov>%.4f</leftFov>\n"
          "    <rightFov>%.4f</rightFov>\n"
          "    <bottomFov>%.4f</bottomFov>\n"
          "    <topFov>%.4f</topFov>\n"
          "    <near>1000</near>\n"
          "  </ViewVolume>\n"
          "  <Point><altitudeMode>absolute</altitudeMode>"
          "<coordinates>%.7f,%.7f,%.1f</coordinates></Point>\n"
          "  <shape>%s</shape>\n"
          "</PhotoOverlay>\n",
          image.c_str(), lon, cam.lat, cam.height,
          std::fmod(std::fmod(direction, 360.0) + 360.0, 360.0), 90.0 + nick, -tilt, image.c_str(),
          -fov_x, fov_x, -fov_y, fov_y, lon, cam.lat, cam.height,
          cylindrical ? "cylinder" : "rectangle");
  for (const ExportedHill &h : hills)
    fprintf(fp,
            "<Placemark>\n"
            "  <name>%s</name>\n"
            "  <description>height %d m, distance %d m, pixel %d, %d</description>\n"
            "  <Point><altitudeMode>absolute</altitudeMode>"
            "<coordinates>%.7f,%.7f,%d</coordinates></Point>\n"
            "</Placemark>\n",
            xml_text(h.name).c_str(), h.height, h.distance, h.x, h.y, folded_longitude(h.longitude),
            h.latitude, h.height);
  fputs("</Document>\n</kml>\n", fp);
}

} // namespace

std::string valid_utf8(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += replacement_character;
      i++;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string xml_escaped(const std::string &s) { return xml_text(s); }

void write_hill_export(ExportFormat format, const ExportCamera &camera,
                       const std::vector<ExportedHill> &hills, FILE *fp) {
  switch (format) {
  case ExportFormat::tsv: write_tsv(hills, fp); break;
  case ExportFormat::csv: write_csv(hills, fp); break;
  case ExportFormat::geojson: write_geojson(hills, fp); break;
  case ExportFormat::kml: write_kml(camera, hills, fp); break;
  }
}

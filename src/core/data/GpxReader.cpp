// The GPX reader: expat's stream parser with namespace processing, so that elements are matched
// by their local name whatever namespace (GPX 1.1, 1.0 or none) the file declares.
//
// Units: lat and lon attributes in decimal degrees (WGS-84), <ele> in metres; the hills get
// radians and metres, as Hill takes them.

#include "GpxReader.h"

#include "Angles.h"
#include "InputFile.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

bool looks_like_xml(const char *file) {
  FILE *fp = open_input_file(file, "rb", true, nullptr);
  if (!fp)
    return false;
  unsigned char buf[256];
  const size_t n = fread(buf, 1, sizeof(buf), fp);
  fclose(fp);
  size_t i = 0;
  if (n >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF)
    i = 3;
  while (i < n && (buf[i] == ' ' || buf[i] == '\t' || buf[i] == '\r' || buf[i] == '\n'))
    i++;
  return i < n && buf[i] == '<';
}

namespace {

// The separator expat puts between a namespace URI and the local name.
const char ns_separator = ' ';

// The local name of an element name as expat reports it ("<uri> <local>" or "<local>").
const char *local_name(const XML_Char *name) {
  const char *sep = strrchr(name, ns_separator);
  return sep ? sep + 1 : name;
}

// The whole text `s` (blanks around it allowed) as a number into *v; false when it is none.
bool parse_number(const std::string &s, double *v) {
  const char *p = s.c_str();
  char *end;
  errno = 0;
  const double d = strtod(p, &end);
  if (end == p)
    return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
    end++;
  if (*end != '\0' || errno == ERANGE)
    return false;
  *v = d;
  return true;
}

// One point as it is read.
struct PointText {
  std::string lat, lon;
  bool has_lat = false, has_lon = false, has_ele = false;
  std::string ele, name;
};

struct ReaderState {
  XML_Parser parser = nullptr;
  const char *file = nullptr;
  const GpxTerrainHeight *terrain_height = nullptr;
  int depth = 0;               // of the element being read, the root at 1
  bool not_gpx = false;        // the root is not <gpx>: parsing stopped
  bool in_point = false;       // inside a wpt, rtept or trkpt
  int point_depth = 0;         // its depth
  std::string *text = nullptr; // where character data goes (the point's ele or name), or null
  PointText point;
  std::vector<Hill *> hills; // read so far, owned until handed over
  int without_ele = 0, bad_position = 0, bad_height = 0;
};

bool is_point(const char *local) {
  return strcmp(local, "wpt") == 0 || strcmp(local, "rtept") == 0 || strcmp(local, "trkpt") == 0;
}

void XMLCALL start_element(void *data, const XML_Char *name, const XML_Char **attrs) {
  ReaderState *st = static_cast<ReaderState *>(data);
  st->depth++;
  const char *local = local_name(name);
  if (st->depth == 1 && strcmp(local, "gpx") != 0) {
    st->not_gpx = true;
    XML_StopParser(st->parser, XML_FALSE);
    return;
  }
  if (!st->in_point && is_point(local)) {
    st->in_point = true;
    st->point_depth = st->depth;
    st->point = PointText();
    for (int i = 0; attrs[i]; i += 2) {
      // Attributes without a prefix are in no namespace: their names come as they are.
      if (strcmp(attrs[i], "lat") == 0) {
        st->point.lat = attrs[i + 1];
        st->point.has_lat = true;
      } else if (strcmp(attrs[i], "lon") == 0) {
        st->point.lon = attrs[i + 1];
        st->point.has_lon = true;
      }
    }
  } else if (st->in_point && st->depth == st->point_depth + 1) {
    if (strcmp(local, "ele") == 0) {
      st->point.has_ele = true;
      st->point.ele.clear();
      st->text = &st->point.ele;
    } else if (strcmp(local, "name") == 0) {
      st->point.name.clear();
      st->text = &st->point.name;
    }
  }
}

// The point just ended: a hill, or a count of what made it unusable.
void finish_point(ReaderState *st) {
  const PointText &p = st->point;
  double lat = NAN, lon = NAN;
  if (!p.has_lat || !p.has_lon || !parse_number(p.lat, &lat) || !parse_number(p.lon, &lon) ||
      !(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) {
    st->bad_position++;
    return;
  }
  double height = NAN;
  if (p.has_ele) {
    if (!parse_number(p.ele, &height)) {
      st->bad_height++;
      return;
    }
  } else {
    // The terrain's height stands in for a missing <ele> when a terrain is loaded.
    if (st->terrain_height && *st->terrain_height)
      height = (*st->terrain_height)(lat, lon);
    if (!std::isfinite(height)) {
      st->without_ele++;
      return;
    }
  }
  if (!(height >= Hills::lowest_height && height <= Hills::highest_height)) {
    st->bad_height++;
    return;
  }
  st->hills.push_back(new Hill(p.name.c_str(), angles::deg2rad(lat), angles::deg2rad(lon), height));
}

void XMLCALL end_element(void *data, const XML_Char *) {
  ReaderState *st = static_cast<ReaderState *>(data);
  if (st->in_point && st->depth == st->point_depth) {
    finish_point(st);
    st->in_point = false;
  }
  st->text = nullptr;
  st->depth--;
}

void XMLCALL character_data(void *data, const XML_Char *s, int len) {
  ReaderState *st = static_cast<ReaderState *>(data);
  if (st->text)
    st->text->append(s, static_cast<size_t>(len));
}

void report_skipped(const char *file, int n, const char *reason) {
  if (n > 0)
    fprintf(stderr, "%s: %d point%s %s, skipped\n", file, n, n == 1 ? "" : "s", reason);
}

// The size of the blocks read (bytes), and the longest token (a tag with its attributes, a
// comment) a file may hold: far beyond any GPX file's, it bounds the parser's buffer.
const size_t min_block = 64 * 1024;
const size_t max_token = 256 * 1024 * 1024;

struct ParserFree {
  void operator()(XML_ParserStruct *p) const { XML_ParserFree(p); }
};

} // namespace

int load_gpx(const char *file, Hills *points, const GpxTerrainHeight &terrain_height) {
  int not_regular = 0;
  FILE *fp = open_input_file(file, "rb", false, &not_regular);
  if (!fp) {
    if (!not_regular)
      fprintf(stderr, "%s: %s\n", file, strerror(errno));
    return 1;
  }
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, ns_separator));
  if (!parser) {
    fclose(fp);
    fprintf(stderr, "%s: out of memory\n", file);
    return 1;
  }
  ReaderState st;
  st.parser = parser.get();
  st.file = file;
  st.terrain_height = &terrain_height;
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), start_element, end_element);
  XML_SetCharacterDataHandler(parser.get(), character_data);

  // The file is read straight into the parser's buffer. A token that is not finished when a
  // block ends (a start tag with a long attribute, a comment) is scanned again from its start
  // on the next call, so each block is at least as large as the unfinished part: the scanning
  // stays linear in the file's size instead of growing with its square.
  bool failed = false;
  XML_Index fed = 0; // bytes handed to the parser
  size_t block = min_block;
  for (;;) {
    void *buf = XML_GetBuffer(parser.get(), static_cast<int>(block));
    if (!buf) {
      fprintf(stderr, "%s: out of memory\n", file);
      failed = true;
      break;
    }
    const size_t n = fread(buf, 1, block, fp);
    const bool last = n < block;
    if (last && ferror(fp)) {
      fprintf(stderr, "%s: %s\n", file, strerror(errno));
      failed = true;
      break;
    }
    if (XML_ParseBuffer(parser.get(), static_cast<int>(n), last) != XML_STATUS_OK) {
      if (st.not_gpx)
        fprintf(stderr, "%s is not a GPX file.\n", file);
      else
        fprintf(stderr, "%s:%lu: %s\n", file,
                static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                XML_ErrorString(XML_GetErrorCode(parser.get())));
      failed = true;
      break;
    }
    if (last)
      break;
    fed += static_cast<XML_Index>(n);
    // Outside a handler the parser's position is the start of what it has not parsed yet.
    const XML_Index pending = fed - XML_GetCurrentByteIndex(parser.get());
    if (pending > static_cast<XML_Index>(max_token)) {
      fprintf(stderr, "%s:%lu: a tag or comment of more than %zu MiB, not read\n", file,
              static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())), max_token >> 20);
      failed = true;
      break;
    }
    block = std::max(min_block, static_cast<size_t>(pending));
  }
  fclose(fp);
  if (failed) {
    for (Hill *h : st.hills)
      delete h;
    return 1;
  }
  for (Hill *h : st.hills)
    points->add(h);
  report_skipped(file, st.without_ele, "without ele");
  report_skipped(file, st.bad_position, "without a valid lat and lon");
  report_skipped(file, st.bad_height, "with a height that is no number or out of range");
  return 0;
}

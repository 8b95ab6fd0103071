// The OpenStreetMap XML reader: expat's stream parser over the (decompressed) bytes, taking the
// <node> elements with their lat, lon, id and visible attributes and their <tag k="" v=""/>
// children; everything else (ways, relations, bounds, changesets) passes unread.
//
// Positions: decimal degrees (WGS84), rounded to 1e-7° as OpenStreetMap stores them.

#include "OsmReaders.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace peaks {

namespace {

// The size of the blocks read (bytes), and the longest token (a tag with its attributes, a
// comment) a file may hold: far beyond any OpenStreetMap file's, it bounds the parser's buffer.
const size_t min_block = 1024 * 1024;
const size_t max_token = 256 * 1024 * 1024;

struct XmlState {
  XML_Parser parser = nullptr;
  PeakList *list = nullptr;
  std::string error;      // why parsing was stopped; empty while it goes on
  int depth = 0;          // of the element being read, the root at 1
  bool change = false;    // the root is <osmChange>: nodes lie in <create>, <modify>, <delete>
  bool in_delete = false; // inside <delete> of an <osmChange>
  int node_depth = 0;     // the depth of the <node> being read, 0 outside one
  std::string id, lat, lon;
  bool has_lat = false, has_lon = false, visible = true;
  std::vector<std::pair<std::string, std::string>> tags;
};

void stop(XmlState *st, std::string why) {
  if (st->error.empty())
    st->error = std::move(why);
  XML_StopParser(st->parser, XML_FALSE);
}

// `text` as a coordinate of at most `limit` degrees in *deg; false when it is no number, not
// finite, or beyond the limit.
bool coordinate(const std::string &text, double limit, double *deg) {
  const char *p = text.c_str();
  char *end;
  errno = 0;
  const double v = strtod(p, &end);
  if (end == p || *end != '\0' || errno == ERANGE || !(std::fabs(v) <= limit))
    return false;
  *deg = std::round(v * 1e7) / 1e7;
  return true;
}

void XMLCALL start_element(void *data, const XML_Char *name, const XML_Char **attrs) {
  XmlState *st = static_cast<XmlState *>(data);
  st->depth++;
  if (st->depth == 1) {
    st->change = strcmp(name, "osmChange") == 0;
    if (!st->change && strcmp(name, "osm") != 0)
      stop(st, "not OpenStreetMap XML: the root element is " + shown(name));
    return;
  }
  if (st->node_depth) {
    if (st->depth == st->node_depth + 1 && strcmp(name, "tag") == 0) {
      const char *k = nullptr, *v = nullptr;
      for (int i = 0; attrs[i]; i += 2) {
        if (strcmp(attrs[i], "k") == 0)
          k = attrs[i + 1];
        else if (strcmp(attrs[i], "v") == 0)
          v = attrs[i + 1];
      }
      if (k && v)
        st->tags.emplace_back(k, v);
    }
    return;
  }
  if (st->change && st->depth == 2) {
    st->in_delete = strcmp(name, "delete") == 0;
    return;
  }
  if (strcmp(name, "node") != 0 || st->depth != (st->change ? 3 : 2))
    return;
  st->node_depth = st->depth;
  st->id.clear();
  st->has_lat = st->has_lon = false;
  st->visible = true;
  st->tags.clear();
  for (int i = 0; attrs[i]; i += 2) {
    if (strcmp(attrs[i], "id") == 0) {
      st->id = attrs[i + 1];
    } else if (strcmp(attrs[i], "lat") == 0) {
      st->lat = attrs[i + 1];
      st->has_lat = true;
    } else if (strcmp(attrs[i], "lon") == 0) {
      st->lon = attrs[i + 1];
      st->has_lon = true;
    } else if (strcmp(attrs[i], "visible") == 0) {
      st->visible = strcmp(attrs[i + 1], "false") != 0;
    }
  }
}

// The node just ended: offered when it is a peak; its position is checked in any case.
void finish_node(XmlState *st) {
  std::string node_id;
  if (!st->id.empty()) {
    const char *p = st->id.c_str();
    char *end;
    errno = 0;
    const long long id = strtoll(p, &end, 10);
    if (end == p || *end != '\0' || errno == ERANGE) {
      stop(st, "node id " + shown(st->id) + " is no number");
      return;
    }
    node_id = "n" + std::to_string(id);
  }
  // A deleted node (in <delete>, or a history file's version marked visible="false") is no
  // peak any more and may carry no position; a node without a position is skipped as well.
  if (st->in_delete || !st->visible || !st->has_lat || !st->has_lon)
    return;
  double lat, lon;
  if (!coordinate(st->lat, 90.0, &lat) || !coordinate(st->lon, 180.0, &lon)) {
    stop(st, (node_id.empty() ? std::string("a node without id") : "node " + node_id.substr(1)) +
                 ": the position lat=" + shown(st->lat) + " lon=" + shown(st->lon) +
                 " is not on the earth (|lat| <= 90, |lon| <= 180 degrees)");
    return;
  }
  bool peak = false;
  for (const auto &t : st->tags)
    if (t.first == "natural" && (t.second == "peak" || t.second == "volcano"))
      peak = true;
  if (!peak)
    return;
  // The first of a key given twice counts.
  Tags tags(st->tags.begin(), st->tags.end());
  st->list->offer(node_id, lat, lon, tags);
}

void XMLCALL end_element(void *data, const XML_Char *) {
  XmlState *st = static_cast<XmlState *>(data);
  if (st->node_depth && st->depth == st->node_depth) {
    finish_node(st);
    st->node_depth = 0;
  }
  if (st->change && st->depth == 2)
    st->in_delete = false;
  st->depth--;
}

struct ParserFree {
  void operator()(XML_ParserStruct *p) const { XML_ParserFree(p); }
};

} // namespace

void read_osm_xml(ByteSource &in, PeakList &list) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser)
    throw InputError("out of memory");
  XmlState st;
  st.parser = parser.get();
  st.list = &list;
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), start_element, end_element);

  // The bytes are read straight into the parser's buffer. A token that is not finished when a
  // block ends (a tag with a long attribute) is scanned again from its start on the next call,
  // so each block is at least as large as the unfinished part: the scanning stays linear in
  // the file's size instead of growing with its square.
  XML_Index fed = 0; // bytes handed to the parser
  size_t block = min_block;
  for (;;) {
    char *buf = static_cast<char *>(XML_GetBuffer(parser.get(), static_cast<int>(block)));
    if (!buf)
      throw InputError("out of memory");
    // A short read is the end of the input.
    const size_t n = in.read(buf, block);
    const bool last = n < block;
    if (XML_ParseBuffer(parser.get(), static_cast<int>(n), last) != XML_STATUS_OK) {
      const unsigned long line = XML_GetCurrentLineNumber(parser.get());
      if (!st.error.empty())
        throw InputError("line " + std::to_string(line) + ": " + st.error);
      throw InputError("line " + std::to_string(line) + ": " +
                       XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    if (last)
      break;
    fed += static_cast<XML_Index>(n);
    // Outside a handler the parser's position is the start of what it has not parsed yet.
    const XML_Index pending = fed - XML_GetCurrentByteIndex(parser.get());
    if (pending > static_cast<XML_Index>(max_token))
      throw InputError("line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                       ": a tag of more than " + std::to_string(max_token >> 20) +
                       " MiB, not read");
    block = std::max(min_block, static_cast<size_t>(pending));
  }
}

} // namespace peaks

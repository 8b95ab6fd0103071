// The checks of an elevation model before GDAL opens it: names, file kinds, sidecars, VRT
// contents and block sizes.

#include "ModelCheck.h"

#include "ElevationModel.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The drivers of the formats a VRT's sources may have (those of a model, VRT itself aside).
const char *const source_drivers[] = {"GTiff", "SRTMHGT", "AAIGrid", nullptr};

// Largest block GDAL decodes in one piece, bytes (a 1° tile of 1″ floats in one strip is 52 MB).
const double max_block_bytes = 128.0 * (1 << 20);
// Largest VRT file read, bytes (a world mosaic of 26,000 tiles is about 20 MB), and the deepest
// nesting of VRT sources and of a VRT's XML elements.
const size_t max_vrt_bytes = 64u << 20;
const int max_vrt_depth = 16;
const int max_xml_depth = 64;

const char *const net_prefixes[] = {"/vsicurl", "/vsis3",    "/vsigs",      "/vsiaz",   "/vsiadls",
                                    "/vsioss",  "/vsiswift", "/vsiwebhdfs", "/vsihdfs", nullptr};

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The folder part of `path` ("" for none) and its last part.
std::string folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
std::string base_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most `limit` bytes from the start of `path` (a local file or a /vsizip/ member), through
// GDAL's file layer; false when it cannot be opened.
bool read_start(const std::string &path, size_t limit, std::string *out) {
  out->clear();
  VSILFILE *f = VSIFOpenL(path.c_str(), "rb");
  if (!f)
    return false;
  char buf[65536];
  while (out->size() < limit) {
    const size_t n = VSIFReadL(buf, 1, std::min(sizeof buf, limit - out->size()), f);
    if (n == 0)
      break;
    out->append(buf, n);
  }
  const int closed = VSIFCloseL(f);
  (void)closed;
  return true;
}

// The text of an XML element (its first text child), or null.
const char *xml_text(const CPLXMLNode *n) {
  for (const CPLXMLNode *c = n->psChild; c; c = c->psNext)
    if (c->eType == CXT_Text)
      return c->pszValue;
  return nullptr;
}

// The value of an element's attribute `name` (case as GDAL ignores it), or "".
std::string xml_attribute(const CPLXMLNode *n, const char *name) {
  for (const CPLXMLNode *c = n->psChild; c; c = c->psNext)
    if (c->eType == CXT_Attribute && strcasecmp(c->pszValue, name) == 0 && c->psChild &&
        c->psChild->pszValue)
      return c->psChild->pszValue;
  return "";
}

} // namespace

// The last GDAL error without its trailing full stop, or "".
std::string ModelCheck::gdal_message() {
  const char *msg = CPLGetLastErrorMsg();
  std::string m = msg ? msg : "";
  while (!m.empty() && (m.back() == '.' || m.back() == '\n' || m.back() == ' '))
    m.pop_back();
  return m;
}
std::string ModelCheck::gdal_reason(const char *fallback) {
  const std::string m = gdal_message();
  return m.empty() ? std::string(fallback) : std::string(fallback) + " (" + m + ")";
}

bool ModelCheck::refuse(const std::string &reason) {
  if (why.empty())
    why = reason;
  return false;
}

bool ModelCheck::name(const std::string &n, std::string *local) {
  if (n.empty())
    return refuse("it names no file");
  if (n.find('<') != std::string::npos)
    return refuse("it names something other than a file (an inline VRT)");
  if (starts_with(n, "/vsi")) {
    for (const char *const *p = net_prefixes; *p; p++)
      if (starts_with(n, *p))
        return refuse("it names a network address");
    if (starts_with(n, "/vsistdin"))
      return refuse("it reads standard input");
    if (!starts_with(n, "/vsizip/"))
      return refuse("it names a GDAL virtual file other than a member of a zip archive");
    std::string rest = n.substr(strlen("/vsizip/"));
    if (starts_with(rest, "{")) {
      const size_t end = rest.find('}');
      if (end == std::string::npos)
        return refuse("it names a zip archive GDAL cannot find");
      const std::string archive = rest.substr(1, end - 1);
      return name(archive, local);
    }
    if (starts_with(rest, "/vsi"))
      return name(rest, local); // a zip inside another zip, or refused
    // The archive: the shortest leading part of the path that is no folder (none: the
    // path, which is not there).
    for (size_t at = rest.find('/', 1);; at = rest.find('/', at + 1)) {
      const std::string part = rest.substr(0, at);
      struct stat st;
      if ((stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) || at == std::string::npos) {
        *local = part;
        return true;
      }
    }
  }
  if (n.find("://") != std::string::npos)
    return refuse(starts_with(n, "vrt://") || starts_with(n, "VRT://")
                      ? "it names a GDAL connection string, not a file"
                      : "it names a network address");
  // DRIVER:... is GDAL's syntax for a dataset inside a file or none (MEM:::DATAPOINTER=...,
  // GTIFF_DIR:2:file.tif, NETCDF:file.nc:var).
  size_t i = 0;
  while (i < n.size() && (isalnum(static_cast<unsigned char>(n[i])) || n[i] == '_'))
    i++;
  if (i > 0 && i < n.size() && n[i] == ':' && isalpha(static_cast<unsigned char>(n[0])))
    return refuse(strncasecmp(n.c_str(), "MEM:", 4) == 0
                      ? "it names a memory address"
                      : "it names a GDAL connection string, not a file");
  *local = n;
  return true;
}

const std::vector<std::string> &ModelCheck::odd_in(const std::string &folder) {
  auto it = odd_entries.find(folder);
  if (it != odd_entries.end())
    return it->second;
  std::vector<std::string> &odd = odd_entries[folder];
  if (DIR *d = opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent *e = readdir(d)) {
      if (e->d_type == DT_REG || e->d_type == DT_DIR)
        continue;
      struct stat st;
      const std::string p = (folder.empty() ? std::string(".") : folder) + "/" + e->d_name;
      // Gone since, or a link to nothing: GDAL cannot open it either.
      if (stat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        continue;
      odd.push_back(e->d_name);
    }
    closedir(d);
  }
  return odd;
}

bool ModelCheck::local_file(const std::string &path, bool model, bool *exists,
                            std::string *real_path) {
  *exists = false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (model)
      return refuse(std::string("GDAL cannot read it (") + strerror(errno) + ")");
    return true; // GDAL reports a missing source itself
  }
  if (S_ISDIR(st.st_mode))
    return model ? refuse("GDAL cannot read it (it is a folder)") : true;
  if (!S_ISREG(st.st_mode))
    return refuse(model ? "it is not a regular file (a FIFO, device or socket)"
                        : "it names a file that is not a regular file (a FIFO, device or "
                          "socket)");
  std::vector<std::string> names = {path};
  char real[PATH_MAX];
  if (realpath(path.c_str(), real)) {
    const std::string r = real;
    for (const char *sys : {"/proc/", "/sys/", "/dev/"})
      if (starts_with(r, sys))
        return refuse(model ? "it is a file of the operating system (/proc, /sys or /dev)"
                            : "it names a file of the operating system (/proc, /sys or /dev)");
    if (r != path)
      names.push_back(r);
    if (real_path)
      *real_path = r;
  }
  for (const std::string &p : names) {
    const std::string base = base_of(p);
    const std::string stem = base.find('.') > 0 ? base.substr(0, base.find('.')) : base;
    for (const std::string &e : odd_in(folder_of(p)))
      if (strncasecmp(e.c_str(), stem.c_str(), stem.size()) == 0 &&
          (e.size() == stem.size() || e[stem.size()] == '.'))
        return refuse("a file beside it, " + e + ", is not a regular file");
  }
  *exists = true;
  return true;
}

bool ModelCheck::blocks(GDALDatasetH ds) {
  const int bands = GDALGetRasterCount(ds);
  for (int i = 1; i <= bands; i++) {
    GDALRasterBandH b = GDALGetRasterBand(ds, i);
    std::vector<GDALRasterBandH> all = {b};
    for (int o = 0, n = GDALGetOverviewCount(b); o < n; o++)
      all.push_back(GDALGetOverview(b, o));
    const int flags = GDALGetMaskFlags(b);
    if (!(flags & (GMF_ALL_VALID | GMF_NODATA)))
      all.push_back(GDALGetMaskBand(b));
    for (GDALRasterBandH x : all) {
      if (!x)
        continue;
      int bx = 0, by = 0;
      GDALGetBlockSize(x, &bx, &by);
      // A pixel-interleaved block holds every band's cells.
      const double bytes =
          static_cast<double>(bx) * by * GDALGetDataTypeSizeBytes(GDALGetRasterDataType(x)) * bands;
      if (bytes > max_block_bytes)
        return refuse("its blocks are too large (" +
                      std::to_string(static_cast<long long>(bytes / (1 << 20))) +
                      " MiB each, GDAL reads at most 128 MiB in one piece here)");
      block_cols = std::max(block_cols, bx);
      block_rows = std::max(block_rows, by);
    }
  }
  return true;
}

bool ModelCheck::ascii_rows(GDALDatasetH ds) {
  GDALDriverH d = GDALGetDatasetDriver(ds);
  const char *name = d ? GDALGetDriverShortName(d) : nullptr;
  if (!name || strcmp(name, "AAIGrid") != 0)
    return true;
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  if (static_cast<double>(w) * h > ElevationModel::read_budget_cells)
    return refuse("it is an ASCII grid of more than " +
                  std::to_string(static_cast<long long>(ElevationModel::read_budget_cells)) +
                  " cells");
  // Each row into one cell: GDAL parses the whole row all the same.
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  float one;
  for (int r = 0; r < h; r++)
    if (GDALRasterIOEx(b, GF_Read, 0, r, w, 1, &one, 1, 1, GDT_Float32, 0, 0, nullptr) != CE_None)
      return refuse(gdal_reason("it is an ASCII grid GDAL cannot read in full"));
  return true;
}

bool ModelCheck::file(const std::string &n, bool model, int depth) {
  std::string local, real;
  bool exists = false;
  if (!name(n, &local) || !local_file(local, model, &exists, &real))
    return false;
  // Each file once (a VRT may name itself, or one tile many times), by its real name.
  if (!exists || !seen.insert(local == n && !real.empty() ? real : n).second)
    return true;
  std::string start;
  if (!read_start(n, 1024, &start))
    return true; // GDAL reports it
  // GDAL's VRT driver claims a file whose first 1024 bytes hold "<VRTDataset" (as a string).
  if (strstr(start.c_str(), "<VRTDataset"))
    return vrt(n, depth);
  if (model)
    return true; // opened and checked by open()
  Dataset src(
      GDALOpenEx(n.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, source_drivers, nullptr, nullptr));
  if (!src.ds)
    return refuse("it names a source that is not a GeoTIFF, .hgt tile or ASCII grid (" +
                  gdal_reason("GDAL cannot read it") + ")");
  return blocks(src.ds) && ascii_rows(src.ds);
}

bool ModelCheck::vrt(const std::string &path, int depth) {
  if (depth > max_vrt_depth)
    return refuse("its VRT sources nest deeper than " + std::to_string(max_vrt_depth) + " levels");
  std::string text;
  if (!read_start(path, max_vrt_bytes + 1, &text))
    return refuse("GDAL cannot read it");
  if (text.size() > max_vrt_bytes)
    return refuse("it is a VRT larger than 64 MiB");
  CPLXMLNode *tree = CPLParseXMLString(text.c_str());
  if (!tree)
    return refuse(gdal_reason("its VRT is no XML GDAL can read"));
  // Relative names are relative to the VRT's folder, after its symbolic links (as GDAL does).
  std::string resolved = path;
  char link[PATH_MAX];
  for (int i = 0; i < 40; i++) {
    const ssize_t len = readlink(resolved.c_str(), link, sizeof link - 1);
    if (len <= 0)
      break;
    link[len] = '\0';
    resolved = link[0] == '/' || folder_of(resolved).empty() ? std::string(link)
                                                             : folder_of(resolved) + "/" + link;
  }
  const std::string folder = folder_of(resolved);
  bool ok = true;
  // Every element, depth first in the document's order, without recursion.
  std::vector<std::pair<const CPLXMLNode *, int>> todo;
  auto push_all = [&todo](const CPLXMLNode *first, int level) {
    const size_t at = todo.size();
    for (const CPLXMLNode *c = first; c; c = c->psNext)
      todo.push_back({c, level});
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(at), todo.end());
  };
  push_all(tree, 0);
  while (ok && !todo.empty()) {
    const CPLXMLNode *n = todo.back().first;
    const int level = todo.back().second;
    todo.pop_back();
    if (n->eType != CXT_Element)
      continue;
    if (level > max_xml_depth) {
      ok = refuse("its VRT nests its elements deeper than " + std::to_string(max_xml_depth) +
                  " levels");
      break;
    }
    const char *tag = n->pszValue ? n->pszValue : "";
    const std::string sub = xml_attribute(n, "subClass");
    if (strcasecmp(tag, "VRTDataset") == 0 && !sub.empty() &&
        strcasecmp(sub.c_str(), "VRTDataset") != 0) {
      ok = refuse("it is a VRT of another kind than a mosaic (" + sub + ")");
    } else if (strcasecmp(tag, "VRTRasterBand") == 0 &&
               strcasecmp(sub.c_str(), "VRTRawRasterBand") == 0) {
      ok = refuse("it reads raw bytes from another file");
    } else if (strcasecmp(tag, "VRTRasterBand") == 0 && !sub.empty() &&
               strcasecmp(sub.c_str(), "VRTSourcedRasterBand") != 0 &&
               strcasecmp(sub.c_str(), "VRTDerivedRasterBand") != 0) {
      ok = refuse("it has a VRT band of another kind than a mosaic's (" + sub + ")");
    } else if ((strcasecmp(tag, "PixelFunctionLanguage") == 0 && xml_text(n) &&
                strcasecmp(xml_text(n), "C") != 0) ||
               strcasecmp(tag, "PixelFunctionCode") == 0) {
      ok = refuse("it runs code of its own (a pixel function in Python)");
    } else if (strcasecmp(tag, "SourceFilename") == 0 || strcasecmp(tag, "SourceDataset") == 0) {
      const char *t = xml_text(n);
      std::string src = t ? t : "";
      if (atoi(xml_attribute(n, "relativeToVRT").c_str()) != 0 && !folder.empty() &&
          !starts_with(src, "/") && !src.empty())
        src = folder + "/" + src;
      ok = file(src, false, depth + 1);
    }
    push_all(n->psChild, level + 1);
  }
  CPLDestroyXMLNode(tree);
  return ok;
}

// The inputs of vardel-peaks: local regular files only, opened here (never by name in a library
// that might fetch a URL through a child process), and decompressed with libosmium's gzip and
// bzip2 decompressors, which take the open descriptor.

#include "OsmReaders.h"

#include "InputFile.h"

#include <osmium/io/bzip2_compression.hpp>
#include <osmium/io/compression.hpp>
#include <osmium/io/gzip_compression.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace peaks {

size_t MemorySource::read(char *buf, size_t size) {
  const size_t n = size < left ? size : left;
  memcpy(buf, data, n);
  data += n;
  left -= n;
  return n;
}

std::string shown(const std::string &text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < 40; i++)
    out += static_cast<unsigned char>(text[i]) < 0x20 ? '?' : text[i];
  return out + (text.size() > 40 ? "...\"" : "\"");
}

bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  if (s.size() < n)
    return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i])
      return false;
  }
  return true;
}

namespace {

// The decompressed bytes of a libosmium decompressor, which hands them out in chunks of its
// own size. Its close() is called at the end, where a gzip stream cut short is reported.
class DecompressorSource : public ByteSource {
public:
  DecompressorSource(std::unique_ptr<osmium::io::Decompressor> d, bool is_compressed)
      : dec(std::move(d)), compressed(is_compressed) {}
  size_t read(char *buf, size_t size) override {
    size_t done = 0;
    while (done < size && !finished) {
      if (pos == chunk.size()) {
        try {
          chunk = dec->read();
          pos = 0;
          if (chunk.empty()) {
            finished = true;
            dec->close();
            break;
          }
        } catch (const std::exception &e) {
          if (!compressed)
            throw;
          throw InputError(std::string("the compressed data is broken or cut short (") + e.what() +
                           ")");
        }
      }
      const size_t n = std::min(size - done, chunk.size() - pos);
      memcpy(buf + done, chunk.data() + pos, n);
      done += n;
      pos += n;
    }
    return done;
  }

private:
  std::unique_ptr<osmium::io::Decompressor> dec;
  bool compressed;
  std::string chunk;
  size_t pos = 0;
  bool finished = false;
};

} // namespace

OsmFormat osm_format(const std::string &path) {
  if (ends_with(path, ".pbf"))
    return OsmFormat::pbf;
  if (ends_with(path, ".osm"))
    return OsmFormat::xml;
  if (ends_with(path, ".osm.gz"))
    return OsmFormat::xml_gzip;
  if (ends_with(path, ".osm.bz2"))
    return OsmFormat::xml_bzip2;
  return OsmFormat::unknown;
}

bool is_url(const std::string &path) {
  // RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
  size_t i = 0;
  while (i < path.size() && (isalpha(static_cast<unsigned char>(path[i])) ||
                             (i > 0 && (isdigit(static_cast<unsigned char>(path[i])) ||
                                        path[i] == '+' || path[i] == '-' || path[i] == '.'))))
    i++;
  return i > 0 && path.compare(i, 3, "://") == 0;
}

FILE *open_local_file(const std::string &path, std::string *error) {
  if (is_url(path)) {
    *error = "a URL: only local files are read";
    return nullptr;
  }
  int not_regular = 0;
  FILE *fp = open_input_file(path.c_str(), "rb", true, &not_regular);
  if (!fp)
    *error = not_regular ? "not a regular file" : strerror(errno);
  return fp;
}

std::unique_ptr<ByteSource> file_source(FILE *fp, OsmFormat format) {
  // The decompressor owns a descriptor of its own; the stream is closed here.
  const int fd = fcntl(fileno(fp), F_DUPFD_CLOEXEC, 0);
  const int saved = errno;
  fclose(fp);
  if (fd < 0)
    throw InputError(strerror(saved));
  std::unique_ptr<osmium::io::Decompressor> dec;
  switch (format) {
  case OsmFormat::xml_gzip: dec.reset(new osmium::io::GzipDecompressor(fd)); break;
  case OsmFormat::xml_bzip2: dec.reset(new osmium::io::Bzip2Decompressor(fd)); break;
  default: dec.reset(new osmium::io::NoDecompressor(fd)); break;
  }
  return std::unique_ptr<ByteSource>(new DecompressorSource(
      std::move(dec), format == OsmFormat::xml_gzip || format == OsmFormat::xml_bzip2));
}

int read_osm(const std::string &file, PeakList &list, std::string *error) {
  FILE *fp = open_local_file(file, error);
  if (!fp)
    return 1;
  const OsmFormat format = osm_format(file);
  if (format == OsmFormat::unknown) {
    fclose(fp);
    *error = "unknown format: the name ends in none of .osm, .osm.gz, .osm.bz2, .osm.pbf, "
             ".geojson, .json";
    return 1;
  }
  try {
    std::unique_ptr<ByteSource> in = file_source(fp, format);
    if (format == OsmFormat::pbf)
      read_osm_pbf(*in, list);
    else
      read_osm_xml(*in, list);
  } catch (const std::exception &e) {
    *error = e.what();
    return 1;
  }
  return 0;
}

} // namespace peaks

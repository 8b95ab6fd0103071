// OsmReaders: the readers of OpenStreetMap files for vardel-peaks: local files only (a URL, a
// FIFO or a device is refused before anything is read), XML (plain, gzip or bzip2, parsed with
// expat) and PBF (decoded with protozero and zlib). Both read only the nodes and check what they
// decode: every position lies on the earth and every number fits, so a broken or hostile file
// is refused with a reason instead of giving made-up peaks.

#ifndef VARDEL_OSMREADERS_H
#define VARDEL_OSMREADERS_H

#include "PeakList.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace peaks {

/// Why an input cannot be read: a read error, or data that is broken or not of its format.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The bytes of one input, in order.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  /// Up to `size` bytes into `buf`: fewer only at the end of the input, 0 there. Throws
  /// (InputError or another std::exception) when reading fails.
  virtual size_t read(char *buf, size_t size) = 0;
};

/// Bytes in memory (not copied: they must outlive the source).
class MemorySource : public ByteSource {
public:
  MemorySource(const char *bytes, size_t size) : data(bytes), left(size) {}
  size_t read(char *buf, size_t size) override;

private:
  const char *data;
  size_t left;
};

/// `text` (read from a file) for a message: in double quotes, at most 40 bytes of it, control
/// characters as '?', so that a message stays one short line.
std::string shown(const std::string &text);

/// Whether the name `s` ends with `suffix` (lower case), ignoring the case of ASCII letters.
bool ends_with(const std::string &s, const char *suffix);

/// How an OpenStreetMap file is stored, as its name tells.
enum class OsmFormat { xml, xml_gzip, xml_bzip2, pbf, unknown };

/// The format the name `path` gives (case-insensitive): .osm, .osm.gz, .osm.bz2, .osm.pbf (also
/// .pbf alone).
OsmFormat osm_format(const std::string &path);

/// Whether `path` is a URL ("http://…", "file:///…": a scheme and "://"). vardel-peaks reads
/// local files only.
bool is_url(const std::string &path);

/// Opens the local file `path` for reading and checks on the open file that it is a regular
/// one (so a FIFO neither blocks nor a device feeds without end). Null with the reason in
/// `*error` for a URL ("a URL: only local files are read"), a file that is not regular ("not a
/// regular file") or one that does not open (the system's message).
FILE *open_local_file(const std::string &path, std::string *error);

/// The bytes of the open file `fp` (closed with the source), decompressed as `format` says.
std::unique_ptr<ByteSource> file_source(FILE *fp, OsmFormat format);

/// Offers the nodes of OpenStreetMap XML (root <osm>, or <osmChange> whose deleted nodes are
/// skipped) to `list`. Nodes without a position or marked visible="false" are skipped. Throws
/// InputError for data that is not well-formed, not OpenStreetMap XML, holds a node whose
/// position is no number or off the earth (|lat| ≤ 90°, |lon| ≤ 180°) or whose id is no
/// number, or holds one tag (with its attributes) of more than 256 MiB. `list` keeps the peaks
/// offered before an error.
void read_osm_xml(ByteSource &in, PeakList &list);

/// Offers the nodes of an OpenStreetMap PBF file (plain and dense nodes; ways and relations
/// are skipped) to `list`. Nodes marked invisible are skipped. Throws InputError for a file that
/// ends inside a block, holds no header block before its data, needs a feature or compression
/// this reader lacks, has a granularity that is not positive, or a node whose position
/// (offset + granularity · value, nanodegrees) overflows or lies off the earth, or whose id
/// overflows. `list` keeps the peaks offered before an error.
void read_osm_pbf(ByteSource &in, PeakList &list);

} // namespace peaks

#endif

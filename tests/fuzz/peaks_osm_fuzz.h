// The check both OpenStreetMap reader fuzzers make: the reader takes the bytes or refuses them
// with an InputError (any other exception, or a fault, is a finding), and every peak it keeps
// lies on the earth, with a height in the data file's range and a name that fits one field of
// the data file.

#ifndef VARDEL_PEAKS_OSM_FUZZ_H
#define VARDEL_PEAKS_OSM_FUZZ_H

#include "Hill.h"
#include "OsmReaders.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

inline int fuzz_osm_reader(void (*reader)(peaks::ByteSource &, peaks::PeakList &),
                           const uint8_t *data, size_t size) {
  peaks::PeakList list({"de"});
  peaks::MemorySource in(reinterpret_cast<const char *>(data), size);
  try {
    reader(in, list);
  } catch (const peaks::InputError &) {
  }
  for (const peaks::Peak &p : list.peaks()) {
    if (!(std::fabs(p.lat) <= 90.0) || !(std::fabs(p.lon) <= 180.0) ||
        !(p.height >= Hills::lowest_height && p.height <= Hills::highest_height))
      abort();
    if (p.name.empty() || p.name.size() > peaks::max_name_bytes)
      abort();
    for (char c : p.name)
      if (c == ',' || static_cast<unsigned char>(c) < 0x20)
        abort();
  }
  return 0;
}

#endif

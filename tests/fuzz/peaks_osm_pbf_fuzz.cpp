// Fuzzes the OpenStreetMap PBF reader of vardel-peaks (peaks_osm_fuzz.h says what is checked).

#include "peaks_osm_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_osm_reader(peaks::read_osm_pbf, data, size);
}

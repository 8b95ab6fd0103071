// Fuzzes the parameter record reader with arbitrary comment texts: no fault, and a record that
// is taken and written again must read back to the same values within the six-decimal rounding.

#include "ImageMetaData.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The same value after a write and a read: NaN stays NaN, infinities keep their sign, finite
// values move by at most half a unit of the sixth decimal plus the rounding of the reread.
bool same_after_round_trip(double before, double after) {
  if (std::isnan(before))
    return std::isnan(after);
  if (std::isinf(before))
    return after == before;
  return std::fabs(after - before) <= 0.5e-6 + 4e-16 * std::fabs(before);
}

// Finite values below this magnitude keep the eleven values within the record's 1023
// characters, so the written record is complete.
const double printable = 1e50;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A comment may hold zero bytes; the reader sees the text up to the first of them.
  std::string text(reinterpret_cast<const char *>(data), size);
  ImageMetaData md;
  if (md.read_record(text.c_str()) != 0)
    return 0;

  double k0, k1, x0;
  md.distortion_params(&k0, &k1, &x0);
  const double values[] = {md.longitude(),
                           md.latitude(),
                           md.height(),
                           md.direction(),
                           md.nick(),
                           md.tilt(),
                           md.focal_length_35mm(),
                           k0,
                           k1,
                           x0};
  for (double v : values)
    if (std::isfinite(v) && std::fabs(v) >= printable)
      return 0;

  char buf[ImageMetaData::record_size];
  md.write_record(buf, sizeof(buf));
  ImageMetaData back;
  if (back.read_record(buf) != 0)
    abort();
  double bk0, bk1, bx0;
  back.distortion_params(&bk0, &bk1, &bx0);
  const double again[] = {back.longitude(),
                          back.latitude(),
                          back.height(),
                          back.direction(),
                          back.nick(),
                          back.tilt(),
                          back.focal_length_35mm(),
                          bk0,
                          bk1,
                          bx0};
  for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); i++)
    if (!same_after_round_trip(values[i], again[i]))
      abort();
  if (back.projection_type() != md.projection_type())
    abort();
  return 0;
}

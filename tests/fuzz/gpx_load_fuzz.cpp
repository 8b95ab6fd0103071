// Fuzzes the GPX reader: arbitrary bytes as a GPX file must load or be refused without a
// fault, and every point it makes must lie on the earth with a height in the data file's range.

#include "GpxReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-fuzz-gpx-" +
           std::to_string(getpid()) + ".gpx";
  }();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  Hills points;
  // A terrain that knows every height, so the path of points without <ele> is taken too.
  const int rc = load_gpx(path.c_str(), &points, [](double lat, double) { return lat * 10.0; });
  if (rc != 0 && points.get_num() != 0)
    abort(); // a refused file leaves the list as it was
  for (int i = 0; i < points.get_num(); i++) {
    const Hill *h = points.get(i);
    if (!h->name || !(std::fabs(h->phi) <= M_PI / 2) || !(std::fabs(h->lam) <= M_PI) ||
        !(h->height >= Hills::lowest_height && h->height <= Hills::highest_height))
      abort();
  }
  points.clobber();
  unlink(path.c_str());
  return 0;
}

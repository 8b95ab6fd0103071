// Fuzzes the data file reader: arbitrary bytes as a data or track file must load without a
// fault, and every hill it makes must carry a name and no flags.

#include "Hill.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-fuzz-hills-" +
           std::to_string(getpid()) + ".dat";
  }();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  Hills list;
  if (list.load(path.c_str()) != 0)
    abort();
  for (int i = 0; i < list.get_num(); i++)
    if (!list.get(i)->name || list.get(i)->flags != 0)
      abort();
  list.mark_duplicates(0.00001);
  list.sort(Hills::SORT_NAME);
  list.clobber();
  unlink(path.c_str());
  return 0;
}

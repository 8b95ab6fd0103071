// Fuzzes the hill index reader: arbitrary bytes as the cache file of a small data file must load
// without a fault, a hang or an absurd allocation, and every hill the store then gives (from the
// index where it is taken, else from the text) must be one the data file reader could have made,
// found again by a query at its own position.
//
// The input is an index file without the data file's path. Where it holds a whole header, the
// harness puts the path after the header and makes the header name the data file (path length,
// size and modification time) and the index's own size, then seals the checksums
// (hill_index::seal): random bytes would otherwise fail those before any other check.

#include "Angles.h"
#include "Geodesy.h"
#include "Hill.h"
#include "HillIndex.h"
#include "HillStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary folder with the data file and the cache folder, removed at exit.
std::string folder;
std::string data_file;
struct stat data_stat;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

void remove_folder() { nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// A few peaks in several tiles (a duplicate pair, a nameless point, a record of the odd tile),
// padded with lines the reader skips to the size from which a data file is indexed.
bool set_up() {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-fuzz-index-XXXXXX";
  if (!mkdtemp(&templ[0]))
    return false;
  folder = templ;
  atexit(remove_folder);
  setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
  std::string text = ",Wildspitze,,46.885243,10.867279,3768\n"
                     ",Weisskugel,,46.797,10.727,3739\n"
                     ",Twin,,47.1,11.1,3000\n"
                     ",Twin,,47.1,11.1,3010\n"
                     "47.0,11.9,2500\n"
                     ",Erebus,,-77.53,167.15,3794\n"
                     ",Nowhere,,nan,10,100\n";
  while (text.size() < HillStore::cache_min_bytes)
    text += "# a line of one field\n";
  data_file = folder + "/peaks.dat";
  FILE *f = fopen(data_file.c_str(), "wb");
  if (!f)
    return false;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  HillStore first; // makes the cache folder and the index of the text
  return stat(data_file.c_str(), &data_stat) == 0 && first.load(data_file.c_str()) == 0;
}

// Whether `h` is a hill the data file reader could have handed over: a name without comma or
// newline, a height in range, no flags but the duplicate mark, and an earth-centred position
// near the one of its position and height (the same for a position that is no plain latitude
// and longitude; else within 2°, its tile's size, and at a height in range).
bool sound(const Hill &h) {
  const size_t length = strlen(h.name);
  if (length > hill_index::longest_name || strpbrk(h.name, ",\n") != nullptr)
    return false;
  if (!(h.height >= Hills::lowest_height && h.height <= Hills::highest_height) ||
      (h.flags & ~HILL_DUPLICATE) != 0)
    return false;
  const geodesy::Vector v = geodesy::ecef({h.phi, h.lam, h.height});
  const double lat = angles::rad2deg(h.phi), lon = angles::rad2deg(h.lam);
  if (!(lat >= -90 && lat <= 90 && lon >= -360 && lon <= 360)) {
    auto same = [](double stored, double computed) {
      return std::isnan(computed) ? std::isnan(stored) : std::fabs(stored - computed) <= 0.001;
    };
    return same(h.ecef_x, v.x) && same(h.ecef_y, v.y) && same(h.ecef_z, v.z);
  }
  const double r = std::sqrt(h.ecef_x * h.ecef_x + h.ecef_y * h.ecef_y + h.ecef_z * h.ecef_z);
  const double rv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const double c = (h.ecef_x * v.x + h.ecef_y * v.y + h.ecef_z * v.z) / (r * rv);
  return r >= 6356752.0 - 502 && r <= 6378137.0 + 9002 && c >= std::cos(angles::deg2rad(2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = set_up();
  if (!ready)
    abort();
  const std::string cache = HillStore::cache_file(data_file.c_str());

  std::string index(reinterpret_cast<const char *>(data), size);
  if (size >= sizeof(hill_index::Header)) {
    hill_index::Header h;
    memcpy(&h, data, sizeof h);
    index.insert(sizeof h, data_file);
    h.path_length = data_file.size();
    h.data_size = static_cast<uint64_t>(data_stat.st_size);
    h.data_mtime_sec = data_stat.st_mtim.tv_sec;
    h.data_mtime_nsec = data_stat.st_mtim.tv_nsec;
    h.file_size = index.size();
    memcpy(&index[0], &h, sizeof h);
    hill_index::seal(&index);
  }
  const int fd = open(cache.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    abort();
  const bool written = write(fd, index.data(), index.size()) == static_cast<ssize_t>(index.size());
  close(fd);
  if (!written)
    abort();

  HillStore store;
  if (store.load(data_file.c_str()) != 0)
    abort();
  std::vector<Hill *> all;
  store.all(&all);
  if (all.size() != store.size())
    abort();
  for (const Hill *h : all)
    if (!sound(*h))
      abort();
  // A query at a hill's own position returns it (its tile is the one of its position).
  const size_t asked = std::min<size_t>(all.size(), 32);
  for (size_t i = 0; i < asked; i++) {
    std::vector<Hill *> near;
    store.candidates(all[i]->phi, all[i]->lam, 0.01, &near);
    if (std::find(near.begin(), near.end(), all[i]) == near.end())
      abort();
  }
  std::vector<Hill *> found;
  store.find("Wildspitze", &found);
  for (const Hill *h : found)
    if (strcmp(h->name, "Wildspitze") != 0)
      abort();
  return 0;
}

// Fuzzes the whole load of a picture file: the JPEG decoder, the record and EXIF through exiv2,
// the distortion profile lookup of the camera, and the hill export of what was loaded (all
// hills, and the points of a file) to /dev/null. No fault, and a picture that loads has the
// pixels its size says.
//
// The input bytes become a picture file in a folder of the target's own; the mountain data is
// a dozen summits around the demo pictures' viewpoint, written there once. Decoding is capped
// at max_fuzz_bytes, so that a frame header declaring a huge picture is refused instead of
// spending the run on allocations (the program's own limit is 2^31 − 1 bytes).

#include "Picture.h"
#include "ProfileStore.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// 2^22 pixels of 3 bytes: 12 MiB of pixels, and libjpeg's buffers within a few times that.
const size_t max_fuzz_bytes = (size_t{1} << 22) * 3;

// Summits (data file lines) the demo pictures show, seen from 46.858 N, 10.792 E.
const char summits[] = ",Zuckerhütl,,46.964312,11.153797,3508\n"
                       ",Aperer Freiger,,46.976715,11.179667,3262\n"
                       ",Pfaffenkogel,,46.967393,11.145237,3366\n"
                       ",Wildspitze,,46.885243,10.867279,3768\n"
                       ",Wildspitze (Nordgipfel),,46.886683,10.867664,3757\n"
                       ",Östlicher Daunkogel,,46.986810,11.094729,3330\n"
                       ",Warenkarseitenspitze,,46.979692,11.075894,3347\n"
                       ",Niederer Nebelkogel,,46.975567,11.062333,3084\n"
                       ",Westlicher Daunkogel,,46.988641,11.090083,3301\n"
                       ",Hoher Nebelkogel,,46.978904,11.064038,3211\n"
                       ",Mutkogel,,46.915062,10.919742,3312\n"
                       ",Windacher Daunkogel,,46.987399,11.081145,3348\n";

// Profiles in memory, with one for the camera of the Canon seed so that the lookup finds one.
class MemoryProfileStore : public ProfileStore {
public:
  int get(const char *profile, const char *entry, double *value) override {
    auto p = profiles.find(profile);
    if (p == profiles.end())
      return 0;
    auto e = p->second.find(entry);
    if (e == p->second.end())
      return 0;
    *value = e->second;
    return 1;
  }
  int set(const char *profile, const char *entry, double value) override {
    profiles[profile][entry] = value;
    return 0;
  }
  bool has(const char *profile, const char *entry) override {
    auto p = profiles.find(profile);
    return p != profiles.end() && p->second.count(entry) > 0;
  }

private:
  std::map<std::string, std::map<std::string, double>> profiles;
};

struct Files {
  std::string dir, picture, data;
  FILE *null = nullptr;
};

void remove_files();

Files &files() {
  static Files *f = [] {
    Files *n = new Files();
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-fuzz-XXXXXX";
    if (!mkdtemp(&templ[0]))
      abort();
    n->dir = templ;
    n->picture = n->dir + "/picture.jpg";
    n->data = n->dir + "/summits.dat";
    FILE *fp = fopen(n->data.c_str(), "wb");
    if (!fp || fputs(summits, fp) == EOF || fclose(fp) != 0)
      abort();
    n->null = fopen("/dev/null", "w");
    if (!n->null)
      abort();
    atexit(remove_files);
    return n;
  }();
  return *f;
}

void remove_files() {
  Files &f = files();
  unlink(f.picture.c_str());
  unlink(f.data.c_str());
  rmdir(f.dir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // exiv2's warnings about damaged metadata would drown the fuzzer's own output.
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  files();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Files &f = files();
  FILE *fp = fopen(f.picture.c_str(), "wb");
  if (!fp || fwrite(data, 1, size, fp) != size || fclose(fp) != 0)
    abort();

  MemoryProfileStore profiles;
  profiles.set("Canon_Canon EOS 40D_135.00_mm", "k0", -0.01);
  profiles.set("Canon_Canon EOS 40D_135.00_mm", "k1", 0.002);
  Picture pic(&profiles);
  if (pic.load_image(f.picture.c_str(), max_fuzz_bytes) != 0) {
    if (pic.loaded() || !pic.pixels().empty())
      abort(); // a failed load leaves the picture as it was: none
    return 0;
  }
  const PixelImage &px = pic.pixels();
  if (px.empty() || px.channels != 3 ||
      px.data.size() != static_cast<size_t>(px.width) * px.height * px.channels ||
      px.data.size() > max_fuzz_bytes)
    abort();

  if (pic.load_data(f.data.c_str()) != 0)
    abort();
  pic.panorama()->set_height_dist_ratio(0.07);
  pic.export_hills(nullptr, f.null);
  pic.export_hills(f.data.c_str(), f.null);
  return 0;
}

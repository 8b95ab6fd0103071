// Speed of the picture metadata: loading the record and EXIF of a 20-megapixel JPEG (which must
// not decode its pixels), and saving a calibration into a picture of about 10 MB (copy beside
// the output, comment written by exiv2, fsync, rename).
// The pictures are made at start with libjpeg from seeded noise over a gradient, in a folder
// below $TMPDIR (else /var/tmp, which unlike a tmpfs /tmp is on disk, so fsync costs what it
// costs for a user's photo).

#include "ImageMetaData.h"

#include "BenchPicture.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder for the pictures, removed with them at exit.
struct BenchDir {
  std::string path;
  BenchDir() {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/vardel-bench-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      perror("mkdtemp");
      exit(1);
    }
    path = buf.data();
  }
  ~BenchDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string file(const char *name) const { return path + "/" + name; }
};

BenchDir &bench_dir() {
  static BenchDir dir;
  return dir;
}

void write_jpeg(const std::string &path, int width, int height, int quality, int noise) {
  write_bench_jpeg(path, width, height, quality, noise);
}

long file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// A calibration as the view would save it.
void set_calibration(ImageMetaData *md) {
  md->longitude(11.5);
  md->latitude(47.25);
  md->height(574.0);
  md->direction(182.5);
  md->nick(-1.25);
  md->tilt(0.4);
  md->focal_length_35mm(50.0);
  md->projection_type(0);
  md->distortion_params(0.01, -0.02, 3.0);
}

// Gives the picture the EXIF entries a camera with GPS writes (make, model, focal lengths,
// position), as the pictures the program loads carry them.
void add_camera_exif(const std::string &path) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
#pragma GCC diagnostic pop
  image->readMetadata();
  Exiv2::ExifData &exif = image->exifData();
  exif["Exif.Image.Make"] = "NIKON";
  exif["Exif.Image.Model"] = "COOLPIX P6000";
  exif["Exif.Photo.FocalLength"] = "24/1";
  exif["Exif.Photo.FocalLengthIn35mmFilm"] = "112";
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  exif["Exif.GPSInfo.GPSLatitude"] = "47/1 15/1 0/1";
  exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
  exif["Exif.GPSInfo.GPSLongitude"] = "11/1 30/1 0/1";
  exif["Exif.GPSInfo.GPSAltitude"] = "574/1";
  image->writeMetadata();
}

// A picture at `name` in the bench folder, made once, carrying camera EXIF and a record.
std::string calibrated_picture(const char *name, int width, int height, int quality, int noise) {
  std::string path = bench_dir().file(name);
  if (file_size(path) == 0) {
    write_jpeg(path, width, height, quality, noise);
    add_camera_exif(path);
    ImageMetaData md;
    set_calibration(&md);
    if (md.save_image(path.c_str(), path.c_str()) != 0)
      exit(1);
  }
  return path;
}

void BM_LoadMetadata20Megapixels(benchmark::State &state) {
  std::string path = calibrated_picture("20mp.jpg", 5472, 3648, 90, 8);
  for (auto _ : state) {
    ImageMetaData md;
    md.load_image(path.c_str());
    benchmark::DoNotOptimize(md.longitude());
  }
  state.counters["MB"] = static_cast<double>(file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadMetadata20Megapixels)->Unit(benchmark::kMillisecond);

void BM_Save10MB(benchmark::State &state) {
  std::string in = calibrated_picture("10mb.jpg", 4000, 3000, 95, 50);
  std::string out = bench_dir().file("saved.jpg");
  ImageMetaData md;
  set_calibration(&md);
  for (auto _ : state) {
    if (md.save_image(in.c_str(), out.c_str()) != 0)
      state.SkipWithError("save failed");
  }
  state.counters["MB"] = static_cast<double>(file_size(in)) / 1e6;
}
BENCHMARK(BM_Save10MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Writes the pictures of the stitch benchmark: `count` rectilinear pictures of the synthetic
// landscape, `width` × `height` pixels, looking at bearings 360° / count apart (the first at
// half that step), pitched a little up and down, 25% wider than their spacing so that they
// overlap. Each is a JPEG of quality 90 with its calibration in the comment, and
// "cameras.txt" lists one camera per line as "<file> <bearing> <nick> <tilt> <hfov>", angles in
// degrees, for the comparison with other remappers.
//
// usage: stitch_pictures <dir> [count [width height]]

#include "Angles.h"
#include "JpegEncoder.h"
#include "SyntheticScene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes `rgb` (width × height × 3) as a baseline JPEG of quality 90 with the comment `text`.
bool write_picture(const std::string &path, const vt::Camera &cam,
                   const std::vector<unsigned char> &rgb, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  JpegEncoder::Settings settings;
  settings.quality = 90;
  settings.comment = text.c_str();
  settings.comment_length = text.size();
  int bad = encode_jpeg(f, rgb.data(), cam.width, cam.height, settings);
  return fclose(f) == 0 && !bad;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3 && argc != 5) {
    fputs("usage: stitch_pictures <dir> [count [width height]]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int count = argc >= 3 ? atoi(argv[2]) : 8;
  const int width = argc == 5 ? atoi(argv[3]) : 1600;
  const int height = argc == 5 ? atoi(argv[4]) : 1067;
  if (count <= 0 || width <= 0 || height <= 0) {
    fputs("stitch_pictures: count, width and height must be positive\n", stderr);
    return 2;
  }
  const double spacing = 360.0 / count, hfov = 1.25 * spacing;

  std::vector<vt::Camera> cams(count);
  for (int i = 0; i < count; i++) {
    cams[i].projection = 0;
    cams[i].width = width;
    cams[i].height = height;
    cams[i].direction = spacing * (i + 0.5);
    cams[i].nick = 2.0 * sin(1.7 * i);
    cams[i].tilt = 0;
    // hfov = 2 atan(width / 2 / scale)
    cams[i].scale = width / 2.0 / tan(angles::deg2rad(hfov / 2));
  }

  // One thread per picture: the rendering takes 9 scene samples per pixel.
  std::vector<char> ok(count, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; i++)
    threads.emplace_back([&, i] {
      const std::string path = dir + "/pic" + std::to_string(i) + ".jpg";
      ok[i] = write_picture(path, cams[i], vt::render(cams[i]), cams[i].record());
    });
  for (std::thread &t : threads)
    t.join();
  for (int i = 0; i < count; i++)
    if (!ok[i])
      return 1;

  FILE *list = fopen((dir + "/cameras.txt").c_str(), "w");
  if (!list) {
    perror("cameras.txt");
    return 1;
  }
  for (int i = 0; i < count; i++)
    fprintf(list, "pic%d.jpg %.9f %.9f %.9f %.9f\n", i, cams[i].direction, cams[i].nick,
            cams[i].tilt, hfov);
  return fclose(list) == 0 ? 0 : 1;
}

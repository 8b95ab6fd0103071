// vardel -E against the truth: pictures rendered from the shipped data file through known
// cameras, with their parameter record, export their peaks where the camera really shows them.

#include "TruthFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Exported {
  std::string name;
  int px, py;
};

std::vector<Exported> parse_export(const std::string &out) {
  std::vector<Exported> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    Exported e;
    std::string height;
    std::getline(fields, e.name, '\t');
    std::getline(fields, height, '\t');
    fields >> e.px >> e.py;
    lines.push_back(e);
  }
  return lines;
}

TEST(ExportTruth, PeaksWhereTheCameraShowsThem) {
  // Cameras on the Fluchtkogel (3494 m), among the Ötztal peaks. Sizes are even, so the export's
  // integer halves equal the exact ones and a peak is exported within half a pixel (its rounding)
  // of its true position; 1 px is the promise.
  struct Camera {
    const char *what;
    std::vector<std::string> args;
  } cameras[] = {
      {"rectilinear with nick, tilt and distortion",
       {"--direction", "40", "--nick", "-2", "--tilt", "1.2", "--focal35", "35", "--k0", "-0.012",
        "--k1", "0.002", "--x0", "0.003", "--size", "800x534"}},
      {"rectilinear telephoto to the north-east",
       {"--direction", "55", "--focal35", "105", "--size", "640x426"}},
      {"cylindrical across north",
       {"-p", "cylindrical", "--direction", "0", "--scale", "300", "--nick", "1", "--size",
        "1000x300"}},
  };
  for (const Camera &camera : cameras) {
    SCOPED_TRACE(camera.what);
    vt::TempDir dir;
    std::string picture = dir.file("scene.jpg");
    std::vector<std::string> args = {
        "-o", picture, "-d", VARDEL_SOURCE_DIR "/data/vardel.dat", "-v", "Fluchtkogel",
        "-r", "-q",    "70"};
    args.insert(args.end(), camera.args.begin(), camera.args.end());
    vt::RunResult r = vt::run(VARDEL_RENDER_BINARY, args);
    ASSERT_EQ(r.status, 0) << r.err;
    Truth truth;
    ASSERT_EQ(read_truth(dir.file("scene.truth").c_str(), &truth), 0);
    ASSERT_GT(truth.peaks.size(), 20u);

    // -V 0: every hill counts as close, so the export is limited only by the view, the
    // duplicates and the program's own hidden test.
    r = vt::run_vardel({"-d", VARDEL_SOURCE_DIR "/data/vardel.dat", "-V", "0", "-E", picture},
                       {{"DISPLAY", ""}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Exported> lines = parse_export(r.out);
    for (const Exported &e : lines) {
      EXPECT_TRUE(e.px >= 0 && e.px <= truth.width && e.py >= 0 && e.py <= truth.height)
          << e.name << " at " << e.px << ", " << e.py << " lies outside the picture";
    }
    // Every peak the picture shows is exported at its true position, but for the few the
    // program's hidden test or its duplicate marking leaves out. No export is a near miss.
    size_t matched = 0;
    for (const TruthPeak &p : truth.peaks) {
      const double tx = truth.width / 2.0 + p.x, ty = truth.height / 2.0 + p.y;
      double best = HUGE_VAL;
      for (const Exported &e : lines)
        if (e.name == p.name)
          best = std::min(best, std::max(fabs(e.px - tx), fabs(e.py - ty)));
      if (best <= 1.0)
        matched++;
      else
        EXPECT_GT(best, 20.0) << p.name << " exported " << best << " px from its true place";
    }
    EXPECT_GE(matched, truth.peaks.size() * 9 / 10)
        << matched << " of " << truth.peaks.size() << " shown peaks exported in place";
  }
}

} // namespace

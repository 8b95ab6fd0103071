// vardel -E and -e on the real binary: the exported lines of a calibrated picture, the export
// file's points, the messages and exit statuses, and runs without a display.

#include "Angles.h"
#include "Panorama.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A calibrated picture 1000 × 800 taken from 46.5° N 8.0° E at 1500 m looking at bearing 64°
// with a 35 mm focal length (scale 1000 px), and a small data file around it.
class HillExport : public ::testing::Test {
protected:
  void SetUp() override {
    image = dir.file("calibrated.jpg");
    vt::write_jpeg(image, 1000, 800, [](int, int) { return 0x7090b0u; });
    vt::set_comment(image, "vardel: longitude 8.000000, latitude 46.500000, height 1500.000000, "
                           "direction 64.000000, nick 0.000000, tilt 0.000000, "
                           "focal_length_35mm 35.000000, projection type 0, k0 0.000000, "
                           "k1 0.000000, x0 0.000000");
    data = dir.file("peaks.dat");
    vt::write_file(data, ",Piz Alpha,,46.6,8.3,3500\n" // in view, right of the centre
                         ",Piz Beta,,46.65,8.2,3300\n" // in view, left of the centre
                         ",Piz Gamma,,46.3,7.9,3400\n" // behind the camera
                         ",Low Hill,,46.7,8.9,600\n"); // too low to be close
    points = dir.file("points.dat");
    vt::write_file(points, ",Point P,,46.62,8.25,2000\n");
  }

  // The line the export must write for a hill, from the panorama of the same camera.
  std::string expected_line(const char *name, double lat, double lon, double height) {
    Panorama p;
    p.set_view_lat(46.5);
    p.set_view_long(8.0);
    p.set_view_height(1500);
    p.set_direction(64);
    p.set_scale(1000);
    Hills l;
    Hill hill(name, angles::deg2rad(lat), angles::deg2rad(lon), height);
    Hill *m = &hill;
    l.add(m);
    p.add_hills(&l); // the panorama does not own it; it ends with this function, as the hill
    double x = NAN, y = NAN;
    p.get_coordinates(m->alph, m->a_nick, &x, &y);
    char buf[256];
    snprintf(buf, sizeof(buf), "%s\t%d\t%d\t%d\t%d\n", name, static_cast<int>(nearbyint(height)),
             static_cast<int>(nearbyint(x)) + 500, static_cast<int>(nearbyint(y)) + 400,
             static_cast<int>(nearbyint(p.get_real_distance(m))));
    return buf;
  }

  const std::string header = "#\n# name\theight\tx\ty\tdistance\tflags\n#\n";
  vt::TempDir dir;
  std::string image, data, points;
};

TEST_F(HillExport, DataFileHillsInBearingOrder) {
  vt::RunResult r = vt::run_vardel({"-d", data, "-E", image});
  EXPECT_EQ(r.status, 0) << r.err;
  // Beta lies left of Alpha (smaller bearing); the visible list runs by descending bearing.
  EXPECT_EQ(r.out, header + expected_line("Piz Alpha", 46.6, 8.3, 3500) +
                       expected_line("Piz Beta", 46.65, 8.2, 3300));
}

TEST_F(HillExport, PointsOfAnExportFileOnly) {
  vt::RunResult r = vt::run_vardel({"-d", data, "-e", points, image});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header + expected_line("Point P", 46.62, 8.25, 2000));
  // The visibility threshold applies to the file's points too: at 0.2 Point P is not close.
  r = vt::run_vardel({"-d", data, "-V", "0.2", "-e", points, image});
  EXPECT_EQ(r.out, header);
}

TEST_F(HillExport, WorksWithoutADisplay) {
  vt::RunResult with = vt::run_vardel({"-d", data, "-E", image});
  vt::RunResult without = vt::run_vardel({"-d", data, "-E", image}, {{"DISPLAY", ""}});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out, with.out);
}

TEST_F(HillExport, MessagesAndStatuses) {
  // A picture without parameters: the message, nothing on standard output, status 0.
  std::string plain = dir.file("plain.jpg");
  vt::write_jpeg(plain, 64, 48, [](int, int) { return 0u; });
  vt::RunResult r = vt::run_vardel({"-d", data, "-E", plain});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No vardel info available for " + plain + ".\n"), std::string::npos)
      << r.err;
  // An export file that cannot be read: the reader's report, nothing written, status 1.
  r = vt::run_vardel({"-d", data, "-e", dir.file("missing.dat"), image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // (after the picture's "no EXIF" note, which ends without a line break)
  EXPECT_NE(r.err.find("fopen: No such file or directory\n"), std::string::npos) << r.err;
  // A picture file that is missing: it cannot be loaded, status 1 (the undecodable ones are
  // in the bad picture test).
  r = vt::run_vardel({"-d", data, "-E", dir.file("nothing.jpg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Could not load image " + dir.file("nothing.jpg") + "\n");
}

} // namespace

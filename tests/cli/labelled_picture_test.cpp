// vardel -o: the labelled picture without a display. The SVG (read with Python's XML parser)
// holds a label per name with its leader from the pixel the hill export prints and the box's
// corners, names of other scripts and a name that is not UTF-8 (as U+FFFD) included; the PNG
// keeps every pixel away from the labels; a pattern writes one file a picture; -S sets the text
// size; -A orients and then labels in one run, and -H adds hidden hills after the visible ones;
// and bad input (no record, an unwritable path, an unknown extension, one name for several
// pictures, the picture itself as output, no font) writes nothing and ends with status 1.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return out;
    start = end + 1;
  }
}

struct Label {
  std::string title, text;
  double x1, y1, x2, y2;
  std::vector<std::pair<double, double>> corners;
  bool hidden;
};

struct Svg {
  std::string version, href;
  int width = 0, height = 0;
  std::vector<Label> labels;
};

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class LabelledPicture : public ::testing::Test {
protected:
  void SetUp() override {
    // 1000 × 800, 46.5° N 8.0° E, 1500 m, bearing 64°, 35 mm; a pattern every pixel differs in.
    image = vt::picture(dir, "view.jpg", 1000, 800, vt::record(8.0, 46.5, 1500, 64, 2, 1.5, 35, 0),
                        {}, vt::noise);
    data = dir.file("peaks.dat");
    vt::write_file(data, ",Piz Alpha,,46.6,8.3,3500\n"
                         ",Эльбрус,,46.65,8.2,3300\n"
                         ",Όλυμπος,,46.62,8.25,3200\n"
                         ",جبل الشيخ,,46.7,8.35,3400\n"
                         ",Gro\xdf Gamma,,46.58,8.28,3100\n" // Latin-1, not UTF-8
                         ",Piz Delta,,46.3,7.9,3400\n");     // behind the camera
  }

  Svg svg_of(const std::string &path) {
    Svg s;
    vt::RunResult p = vt::run(PYTHON3, {VARDEL_SOURCE_DIR "/tests/cli/svg_labels.py", path});
    EXPECT_EQ(p.status, 0) << p.err;
    std::istringstream in(p.out);
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split(line, '\t');
      if (f[0] == "svg" && f.size() == 5 && s.version.empty()) {
        s.version = f[1];
        s.width = atoi(f[2].c_str());
        s.height = atoi(f[3].c_str());
        s.href = f[4];
        continue;
      }
      EXPECT_EQ(f.size(), 8u) << line;
      if (f.size() != 8)
        continue;
      Label l{f[0],
              f[6],
              atof(f[1].c_str()),
              atof(f[2].c_str()),
              atof(f[3].c_str()),
              atof(f[4].c_str()),
              {},
              f[7] == "hidden"};
      for (const std::string &xy : split(f[5], ' ')) {
        const std::vector<std::string> c = split(xy, ',');
        EXPECT_EQ(c.size(), 2u) << f[5];
        if (c.size() == 2)
          l.corners.push_back({atof(c[0].c_str()), atof(c[1].c_str())});
      }
      s.labels.push_back(l);
    }
    return s;
  }

  // name → (x, y) of the hill export.
  std::map<std::string, std::pair<int, int>> exported() {
    vt::RunResult r = vt::run_vardel({"-d", data, "-E", image});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::pair<int, int>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#')
        continue;
      const std::vector<std::string> f = split(line, '\t');
      if (f.size() >= 4)
        out[f[0]] = {atoi(f[2].c_str()), atoi(f[3].c_str())};
    }
    return out;
  }

  vt::TempDir dir;
  std::string image, data;
};

TEST_F(LabelledPicture, SvgHoldsEveryLabelFromTheExportsPixel) {
  const std::string out = dir.file("view.svg");
  vt::RunResult r = vt::run_vardel({"-d", data, "-o", out, image});
  ASSERT_EQ(r.status, 0) << r.err;
  const Svg s = svg_of(out);
  EXPECT_EQ(s.version, "1.1");
  EXPECT_EQ(s.width, 1000);
  EXPECT_EQ(s.height, 800);
  EXPECT_EQ(s.href, "view.jpg"); // beside the SVG
  std::map<std::string, std::pair<int, int>> e = exported();
  ASSERT_EQ(e.size(), 5u);
  ASSERT_EQ(s.labels.size(), e.size()); // room for all five
  for (const Label &l : s.labels) {
    SCOPED_TRACE(l.title);
    EXPECT_EQ(l.text, l.title);
    EXPECT_FALSE(l.hidden);
    // The export keeps the Latin-1 byte; the picture shows U+FFFD for it.
    const std::string name = l.title == "Gro\xef\xbf\xbd Gamma" ? "Gro\xdf Gamma" : l.title;
    ASSERT_EQ(e.count(name), 1u);
    EXPECT_LE(std::hypot(l.x1 - e[name].first, l.y1 - e[name].second), 1.5);
    // The box's corners lie in the picture, and the leader ends on the box's bottom side.
    ASSERT_EQ(l.corners.size(), 4u);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto &c : l.corners) {
      x0 = std::min(x0, c.first), x1 = std::max(x1, c.first);
      y0 = std::min(y0, c.second), y1 = std::max(y1, c.second);
    }
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LE(x1, 1000);
    EXPECT_LE(y1, 800);
    EXPECT_GT(x1 - x0, 0);
    EXPECT_NEAR(l.y2, y1, 0.01);
    EXPECT_TRUE(l.x2 >= x0 && l.x2 <= x1);
  }
  for (const char *name : {"Эльбрус", "Όλυμπος", "جبل الشيخ", "Gro\xef\xbf\xbd Gamma"}) {
    bool found = false;
    for (const Label &l : s.labels)
      found = found || l.title == name;
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(LabelledPicture, PngKeepsEveryPixelAwayFromTheLabels) {
  const std::string png = dir.file("view.png"), svg = dir.file("view.svg"),
                    raw = dir.file("view.rgb");
  ASSERT_EQ(vt::run_vardel({"-d", data, "-o", png, image}).status, 0);
  ASSERT_EQ(vt::run_vardel({"-d", data, "-o", svg, image}).status, 0);
  vt::RunResult p =
      vt::run(PYTHON3, {"-c",
                        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                        "print(im.format, im.mode, im.size[0], im.size[1]); "
                        "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())",
                        png, raw});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "PNG RGB 1000 800\n");
  const std::string labelled = vt::read_file(raw);
  const vt::Pixels original = vt::decode_jpeg(image);
  ASSERT_EQ(labelled.size(), original.data.size());
  const Svg s = svg_of(svg);
  ASSERT_FALSE(s.labels.empty());
  auto near_label = [&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    for (const Label &l : s.labels) {
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (const auto &c : l.corners) {
        x0 = std::min(x0, c.first), x1 = std::max(x1, c.first);
        y0 = std::min(y0, c.second), y1 = std::max(y1, c.second);
      }
      if (px >= x0 - 1 && px <= x1 + 1 && py >= y0 - 1 && py <= y1 + 1)
        return true;
      // Within 3 px of the leader.
      const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, len2 = dx * dx + dy * dy;
      const double t =
          len2 > 0 ? std::max(0.0, std::min(1.0, ((px - l.x1) * dx + (py - l.y1) * dy) / len2)) : 0;
      if (std::hypot(px - (l.x1 + t * dx), py - (l.y1 + t * dy)) <= 3)
        return true;
    }
    return false;
  };
  size_t changed_far = 0, changed_near = 0;
  for (int y = 0; y < 800; y++)
    for (int x = 0; x < 1000; x++) {
      const size_t o = (static_cast<size_t>(y) * 1000 + x) * 3;
      const bool same =
          labelled.compare(o, 3, reinterpret_cast<const char *>(&original.data[o]), 3) == 0;
      if (!same)
        (near_label(x, y) ? changed_near : changed_far)++;
    }
  EXPECT_EQ(changed_far, 0u);
  EXPECT_GT(changed_near, 500u);
}

TEST_F(LabelledPicture, APatternWritesOneJpegAPictureAndTheSizeIsSet) {
  const std::string second = dir.file("other.jpg");
  vt::copy_file(image, second);
  ASSERT_EQ(
      vt::run_vardel({"-d", data, "-S", "30", "-o", dir.file("%n-labelled.jpg"), image, second})
          .status,
      0);
  for (const char *name : {"view-labelled.jpg", "other-labelled.jpg"}) {
    const vt::Pixels p = vt::decode_jpeg(dir.file(name));
    EXPECT_EQ(p.width, 1000) << name;
    EXPECT_EQ(p.height, 800) << name;
  }
  // -S 30 against the default (the smaller side / 65: 12.3 px): larger boxes.
  ASSERT_EQ(vt::run_vardel({"-d", data, "-S", "30", "-o", dir.file("large.svg"), image}).status, 0);
  ASSERT_EQ(vt::run_vardel({"-d", data, "-o", dir.file("small.svg"), image}).status, 0);
  const std::string large = vt::read_file(dir.file("large.svg")),
                    small = vt::read_file(dir.file("small.svg"));
  EXPECT_NE(large.find("font-size: 30.00px"), std::string::npos);
  EXPECT_NE(small.find("font-size: 12.31px"), std::string::npos);
}

TEST_F(LabelledPicture, OrientedThenLabelledInOneRunHiddenHillsOnlyWhenAsked) {
  // The demo's centre picture has no record: -A orients and saves it, then -o labels it.
  const std::string demo = dir.file("demo.jpg"), svg = dir.file("demo.svg"),
                    terrain = VARDEL_SOURCE_DIR "/data/demo/demo-terrain.tif";
  vt::copy_file(VARDEL_SOURCE_DIR "/data/demo/demo.jpg", demo);
  vt::RunResult r = vt::run_vardel({"-T", terrain, "-A", "-o", dir.file("%n.svg"), demo});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(vt::comment_of(demo).find("vardel: "), std::string::npos);
  const Svg plain = svg_of(svg);
  EXPECT_GE(plain.labels.size(), 1600u / 50);
  for (const Label &l : plain.labels)
    EXPECT_FALSE(l.hidden) << l.title;
  ASSERT_EQ(vt::run_vardel({"-T", terrain, "-H", "-o", svg, demo}).status, 0);
  const Svg with_hidden = svg_of(svg);
  size_t hidden = 0;
  for (const Label &l : with_hidden.labels)
    hidden += l.hidden;
  EXPECT_GT(hidden, 0u);
  // The hidden ones yield: the visible labels stay what they were.
  EXPECT_EQ(with_hidden.labels.size() - hidden, plain.labels.size());
  for (size_t i = 0; i < plain.labels.size() && i < with_hidden.labels.size(); i++)
    EXPECT_EQ(with_hidden.labels[i].title, plain.labels[i].title);
}

TEST_F(LabelledPicture, BadInputWritesNothingAndEndsWithStatus1) {
  const std::string bare = vt::picture(dir, "bare.jpg", 400, 300); // no record
  const std::string before = vt::read_file(image);
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string said, not_written;
  } cases[] = {
      {"a picture without a record",
       {"-o", dir.file("bare.png"), bare},
       "no parameters",
       dir.file("bare.png")},
      {"a folder that does not exist",
       {"-o", dir.file("none/view.png"), image},
       "none/view.png",
       dir.file("none")},
      {"an unknown extension", {"-o", dir.file("view.gif"), image}, ".svg", dir.file("view.gif")},
      {"one name for two pictures",
       {"-o", dir.file("both.png"), image, bare},
       "%n",
       dir.file("both.png")},
      {"the picture itself", {"-o", image, image}, "one of the pictures", ""},
      {"a text size that is no size",
       {"-S", "big", "-o", dir.file("s.png"), image},
       "text size",
       dir.file("s.png")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-d", data};
    args.insert(args.end(), c.args.begin(), c.args.end());
    vt::RunResult r = vt::run_vardel(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.not_written.empty()) {
      EXPECT_FALSE(exists(c.not_written));
    }
  }
  // No font at all: the package to install is named.
  const std::string conf = dir.file("fonts.conf");
  vt::write_file(conf, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir.file("fc") +
                           "</cachedir></fontconfig>\n");
  vt::RunResult r = vt::run_vardel({"-d", data, "-o", dir.file("nofont.png"), image},
                                   {{"FONTCONFIG_FILE", conf}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("install fonts-dejavu-core"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.file("nofont.png")));
  vt::run("/bin/rm", {"-rf", conf, dir.file("fc")});
  EXPECT_EQ(vt::read_file(image), before);
  // Nothing else was left in the folder: no temporary file.
  std::map<std::string, std::string> files = vt::snapshot(dir.path());
  EXPECT_EQ(files.size(), 3u) << "view.jpg, bare.jpg and peaks.dat only";
}

} // namespace

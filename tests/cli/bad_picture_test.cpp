// vardel -E, -e and -s on pictures that cannot be loaded, made at test time from the demo
// picture: each keeps the demo's parameter record, so only the pixels are wrong. The export
// names the file, writes no data line and ends with status 1; the stitcher skips the picture
// with the same message. Nothing appears in HOME or beside the pictures.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string demo = VARDEL_SOURCE_DIR "/data/demo/demo-left.jpg";
const std::string data = VARDEL_SOURCE_DIR "/data/vardel.dat";

// Offset of the first marker `code` in the JPEG bytes `jpeg` before the scan (its 0xFF byte),
// walking the segments from the start of image; fails the test when there is none.
size_t marker(const std::string &jpeg, unsigned char code) {
  size_t p = 2;
  while (p + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[p]) == 0xFF) {
    const unsigned char m = static_cast<unsigned char>(jpeg[p + 1]);
    if (m == code)
      return p;
    if (m == 0xDA)
      break;
    p += 2 + (static_cast<unsigned char>(jpeg[p + 2]) << 8) +
         static_cast<unsigned char>(jpeg[p + 3]);
  }
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

// The demo picture with its frame header (baseline, SOF0) changed by `edit`, which gets the
// segment's offset: marker at +1, precision at +4, height at +5, width at +7.
std::string with_frame(const std::function<void(std::string &, size_t)> &edit) {
  std::string jpeg = vt::read_file(demo);
  edit(jpeg, marker(jpeg, 0xC0));
  return jpeg;
}

std::string with_size(unsigned w, unsigned h) {
  return with_frame([=](std::string &j, size_t sof) {
    j[sof + 5] = static_cast<char>(h >> 8);
    j[sof + 6] = static_cast<char>(h & 0xFF);
    j[sof + 7] = static_cast<char>(w >> 8);
    j[sof + 8] = static_cast<char>(w & 0xFF);
  });
}

// Writes the demo picture converted by Pillow (Debian's python3-pil) into `path` with the
// demo's record as its comment: `how` is "CMYK" (a CMYK JPEG) or "PNG" (the record set
// through exiv2, which reads a PNG's comment from the chunk it writes itself).
void with_pillow(const std::string &path, const std::string &how) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "src, out, how = sys.argv[1:4]\n"
      "im = Image.open(src)\n"
      "if how == 'CMYK':\n"
      "    im.convert('CMYK').save(out, 'JPEG', comment=im.info['comment'],\n"
      "                            exif=im.info['exif'])\n"
      "else:\n"
      "    im.save(out, 'PNG')\n";
  vt::RunResult r = vt::run(PYTHON3, {"-c", script, demo, path, how});
  ASSERT_EQ(r.status, 0) << r.err;
  if (how == "PNG")
    vt::set_comment(path, vt::comment_of(demo));
}

class BadPicture : public ::testing::Test {
protected:
  vt::TempDir dir, home;
};

TEST_F(BadPicture, ExportRefusesWhatDoesNotDecode) {
  const std::string record = vt::comment_of(demo);
  ASSERT_EQ(record.compare(0, 7, "vardel:"), 0) << "the demo picture carries a record";
  vt::write_file(dir.file("huge40000.jpg"), with_size(40000, 40000));
  vt::write_file(dir.file("huge65500.jpg"), with_size(65500, 65500));
  // A 12-bit and a lossless frame header over the demo's baseline data: libjpeg in 8 bits
  // refuses both kinds at the header, as it refuses real files of them.
  vt::write_file(dir.file("12bit.jpg"),
                 with_frame([](std::string &j, size_t sof) { j[sof + 4] = 12; }));
  vt::write_file(dir.file("lossless.jpg"), with_frame([](std::string &j, size_t sof) {
                   j[sof + 1] = static_cast<char>(0xC3);
                 }));
  const std::string bytes = vt::read_file(demo);
  vt::write_file(dir.file("cut.jpg"), bytes.substr(0, marker(bytes, 0xDA)));
  with_pillow(dir.file("cmyk.jpg"), "CMYK");
  with_pillow(dir.file("png.jpg"), "PNG");

  struct Row {
    const char *name;
    const char *also; // further text standard error must hold, or null
    const char *why;
  } rows[] = {
      {"huge40000.jpg", "is too large: 40000 x 40000 pixels need 4800000000 bytes",
       "size wraps the toolkit's int"},
      {"huge65500.jpg", "is too large: 65500 x 65500 pixels need 12870750000 bytes",
       "larger than memory"},
      {"12bit.jpg", "is too large or contains errors!", "12 bits per sample"},
      {"lossless.jpg", "is too large or contains errors!", "lossless process"},
      {"cut.jpg", "is too large or contains errors!", "cut before its scan"},
      {"cmyk.jpg", "is too large or contains errors!", "CMYK: no RGB conversion"},
      {"png.jpg", "is too large or contains errors!", "a PNG named .jpg"},
      {"missing.jpg", nullptr, "no such file"},
  };
  for (const Row &row : rows) {
    const std::string file = dir.file(row.name);
    SCOPED_TRACE(std::string(row.why) + ": " + file);
    if (row.also) {
      // The record is there; only the pixels are missing.
      EXPECT_EQ(vt::comment_of(file), record);
    }
    const auto before = vt::snapshot(dir.path());
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{"-E"}, std::vector<std::string>{"-e", data}}) {
      std::vector<std::string> args = {"-d", data};
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back(file);
      vt::RunResult r = vt::run_vardel(args, {{"HOME", home.path()}});
      EXPECT_EQ(r.status, 1) << mode[0];
      EXPECT_EQ(r.out, "") << mode[0];
      EXPECT_NE(r.err.find("Could not load image " + file + "\n"), std::string::npos) << r.err;
      if (row.also) {
        EXPECT_NE(r.err.find("JPEG file \"" + file + "\" " + row.also), std::string::npos) << r.err;
      }
    }
    EXPECT_EQ(vt::snapshot(dir.path()), before);
    EXPECT_TRUE(vt::snapshot(home.path()).empty());
  }

  // The demo picture itself exports its hills, and a picture without a record exports
  // nothing with status 0, as scripts expect.
  vt::RunResult r = vt::run_vardel({"-d", data, "-E", demo}, {{"HOME", home.path()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nWildspitze\t"), std::string::npos) << r.out;
  vt::write_jpeg(dir.file("plain.jpg"), 32, 24, [](int, int) { return 0x808080u; });
  r = vt::run_vardel({"-d", data, "-E", dir.file("plain.jpg")}, {{"HOME", home.path()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No vardel info available for " + dir.file("plain.jpg") + ".\n"),
            std::string::npos)
      << r.err;

  // The stitcher skips each of them with the message and stitches the rest.
  std::vector<std::string> args = {"-d", data,  "-s", "-j", dir.file("pano.jpg"),
                                   "-w", "200", "-h", "50"};
  for (const Row &row : rows)
    args.push_back(dir.file(row.name));
  args.push_back(demo);
  r = vt::run_vardel(args, {{"HOME", home.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const Row &row : rows)
    EXPECT_NE(r.err.find("Could not load image " + dir.file(row.name) + "\n"), std::string::npos)
        << row.name;
  EXPECT_EQ(r.err.find("Could not load image " + demo), std::string::npos) << r.err;
  EXPECT_EQ(vt::decode_jpeg(dir.file("pano.jpg")).width, 200);
}

} // namespace

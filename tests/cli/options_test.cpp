// The real vardel binary: usage text, exit statuses, data file lookup and mode selection.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string usage_text() { return vt::read_file(VARDEL_FIXTURES "/usage.txt"); }

// A copy of the binary in a folder with no vardel.dat beside it, so the lookup finds nothing
// (the test build's installation prefix holds no data file either).
class WithoutDataFile : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    program = dir.file("bin/vardel");
    vt::copy_file(VARDEL_BINARY, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }
  vt::TempDir dir;
  std::string program;
};

TEST(Cli, UsageTextExactlyWithStatus0) {
  for (const char *arg : {"-?", "-x", "-Z"}) {
    SCOPED_TRACE(arg);
    vt::RunResult r = vt::run_vardel({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_text());
  }
  // -? ends the program at once, even before a missing argument is noticed.
  vt::RunResult r = vt::run_vardel({"-?", "-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, usage_text());
}

// The long options: --help writes the usage text to standard output, --version the version
// from project(); both end the program at once with status 0, whatever follows. An unknown
// long option is an unknown option: the usage text on standard error, status 0.
TEST(Cli, HelpAndVersionLongOptions) {
  vt::RunResult r = vt::run_vardel({"--help", "-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, usage_text());
  EXPECT_EQ(r.err, "");
  r = vt::run_vardel({"--version", "-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("vardel ") + VARDEL_PROJECT_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  r = vt::run_vardel({"--colour"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, usage_text());
}

TEST(Cli, MissingOptionArgumentGivesUsageAndStatus1) {
  // The missing argument is noted and parsing goes on to the end.
  for (const char *opt : {"-d", "-v", "-w", "-h", "-j", "-t", "-u", "-r", "-e", "-V", "-f", "-P"}) {
    SCOPED_TRACE(opt);
    vt::RunResult r = vt::run_vardel({"-p", opt});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage_text());
  }
}

TEST(Cli, ExportWithoutImage) {
  for (const char *opt : {"-E", "-p"}) {
    SCOPED_TRACE(opt);
    vt::RunResult r = vt::run_vardel({opt});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "export: No image file given.\n");
  }
  // -e names a file, and also selects hill export.
  vt::RunResult r = vt::run_vardel({"-e", "points.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "export: No image file given.\n");
  // A data file named with -d is not checked before the mode runs.
  r = vt::run_vardel({"-d", "/nonexistent/vardel.dat", "-p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "export: No image file given.\n");
}

TEST_F(WithoutDataFile, UsageAndStatus1InEveryMode) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"-E"}, {"-p"}, {"-s", "a.jpg"}, {"-p", "a.jpg"}}) {
    SCOPED_TRACE(args.size());
    vt::RunResult r = vt::run(program, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage_text());
  }
}

TEST_F(WithoutDataFile, FindsTheDataFileAboveTheProgramsFolder) {
  vt::write_file(dir.file("vardel.dat"), ",A,,46,8,1000\n");
  vt::RunResult r = vt::run(program, {"-p"});
  EXPECT_EQ(r.err, "export: No image file given.\n");
  // Relative program paths work too: the folder is the directory part of argv[0].
  r = vt::run("bin/vardel", {"-p"}, {}, dir.path());
  EXPECT_EQ(r.err, "export: No image file given.\n");
  // -d names the file and needs no lookup.
  vt::write_file(dir.file("own.dat"), "");
  EXPECT_EQ(::remove(dir.file("vardel.dat").c_str()), 0);
  r = vt::run(program, {"-d", dir.file("own.dat"), "-E"});
  EXPECT_EQ(r.err, "export: No image file given.\n");
}

// Modes are tested in the order stitch, hill export, position export, interactive. Stitching a
// picture that does not exist reports the picture and writes a black panorama (status 0); hill
// export reports the picture (status 1); position export reports the failed reading and the
// missing position (status 1); the interactive mode without an X display ends with the
// toolkit's message and status 1 before it reads anything.
TEST(Cli, ModeSelectionOrder) {
  const std::string unreadable = "Error reading metadata\nError reading metadata\n";
  vt::TempDir dir;
  const std::string pano = dir.file("pano.jpg");
  struct Case {
    std::vector<std::string> args;
    const char *mode;
    int status;
    std::string err;
  } cases[] = {
      {{"-s", "-E", "-p", "a.jpg", "-j", pano, "-w", "20", "-h", "10"},
       "stitch",
       0,
       "Could not load image a.jpg\n"},
      {{"-r", "100", "-E", "a.jpg", "-t", pano, "-w", "20", "-h", "10"},
       "stitch",
       0,
       "Could not load image a.jpg\n"},
      {{"-E", "-p", "a.jpg"}, "hill export", 1, "Could not load image a.jpg\n"},
      // options after image arguments count
      {{"a.jpg", "-e", "p.dat", "-p"}, "hill export", 1, "Could not load image a.jpg\n"},
      {{"-p", "a.jpg"},
       "position export",
       1,
       unreadable + "export: No position stored in a.jpg.\n"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.mode);
    vt::RunResult r = vt::run_vardel(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
  vt::RunResult r = vt::run_vardel({"a.jpg"}, {{"DISPLAY", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Can't open display", 0), 0u) << r.err;
}

} // namespace

// The real vardel binary with inputs that are not regular files: FIFOs, /dev/zero, a directory
// and a socket as picture, data file, point file or stitch picture. Each is refused with a
// message and status 1 and nothing is written; each run has a time limit, so that a program
// that waits on a FIFO or reads /dev/zero fails the test instead of hanging it.

#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Seconds a run may take: the refusals need no reading at all.
const char *const time_limit = "20";

class InputFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.dat").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder.jpg").c_str(), 0755), 0);
    // A socket in the file system: open() refuses it, it is still named as what it is.
    sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir.file("socket.jpg");
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
  }
  void TearDown() override {
    if (sock >= 0)
      close(sock);
  }

  // vardel with `args` in the folder, under `timeout`, with its own HOME.
  vt::RunResult vardel(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-k", "5", time_limit, VARDEL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return vt::run(TIMEOUT, all, {{"HOME", dir.path()}}, dir.path());
  }

  vt::TempDir dir;
  int sock = -1;
};

TEST_F(InputFiles, AreRefusedWithoutBeingRead) {
  const std::string demo = VARDEL_SOURCE_DIR "/data/demo/demo.jpg";
  const std::string data = VARDEL_SOURCE_DIR "/data/vardel.dat";
  struct Row {
    std::vector<std::string> args;
    std::string refused; // the path named in the message
  } rows[] = {
      // position export of a picture
      {{"-p", "fifo.jpg"}, "fifo.jpg"},
      {{"-p", "/dev/zero"}, "/dev/zero"},
      {{"-p", "folder.jpg"}, "folder.jpg"},
      {{"-p", "socket.jpg"}, "socket.jpg"},
      // hill export: the picture, the data file, the point file
      {{"-d", data, "-E", "fifo.jpg"}, "fifo.jpg"},
      {{"-d", data, "-E", "socket.jpg"}, "socket.jpg"},
      {{"-d", "fifo.dat", "-E", demo}, "fifo.dat"},
      {{"-d", "/dev/zero", "-E", demo}, "/dev/zero"},
      {{"-d", "folder.jpg", "-E", demo}, "folder.jpg"},
      {{"-d", data, "-e", "fifo.dat", demo}, "fifo.dat"},
      {{"-d", data, "-e", "/dev/zero", demo}, "/dev/zero"},
      // the pictures of a stitch, into a file and into the preview
      {{"-d", data, "-s", "-t", "pano.tif", "-w", "20", "-h", "10", "fifo.jpg"}, "fifo.jpg"},
      {{"-d", data, "-s", "-j", "pano.jpg", "-w", "20", "-h", "10", demo, "/dev/zero"},
       "/dev/zero"},
      {{"-d", data, "-s", "-w", "20", "-h", "10", demo, "folder.jpg"}, "folder.jpg"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1] + " … " + row.args.back());
    auto before = vt::snapshot(dir.path());
    vt::RunResult r = vardel(row.args);
    EXPECT_EQ(r.status, 1) << "124: the time limit ended the run";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.refused + " is not a regular file.\n");
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

// A missing input keeps its messages; only what exists and is not a regular file is refused.
TEST_F(InputFiles, MissingFilesAreReportedAsBefore) {
  vt::RunResult r = vardel({"-p", "missing.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error reading metadata\nError reading metadata\n"
                   "export: No position stored in missing.jpg.\n");
}

} // namespace

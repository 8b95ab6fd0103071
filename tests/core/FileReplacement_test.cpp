// FileReplacement: a committed replacement is the whole new file with the right permission
// bits; every failure and every replacement given up leaves the folder exactly as it was.
// The folder is compared with a snapshot (names, types, permission bits and contents).

#include "FileReplacement.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string new_text = "the new contents\n";

// Ways in which the program's writers fill the temporary file.
struct Writer {
  const char *name;
  std::function<int(FileReplacement &)> fill; // 0 when the text went in
};
const Writer writers[] = {
    // The sinks and the renderer: stdio on the descriptor.
    {"stream", [](FileReplacement &r) { return fputs(new_text.c_str(), r.stream()) < 0; }},
    // A plain descriptor, left for commit() to close.
    {"descriptor",
     [](FileReplacement &r) {
       return write(r.fd(), new_text.data(), new_text.size()) !=
              static_cast<ssize_t>(new_text.size());
     }},
    // exiv2 in the picture save: the file opened anew by its name.
    {"by name",
     [](FileReplacement &r) {
       r.close();
       FILE *f = fopen(r.temporary_path(), "wb");
       return !f || fputs(new_text.c_str(), f) < 0 || fclose(f) != 0;
     }},
    // libtiff in the TIFF sink: the descriptor handed over and closed by its new owner.
    {"descriptor handed over",
     [](FileReplacement &r) {
       int fd = r.release_descriptor();
       bool ok =
           write(fd, new_text.data(), new_text.size()) == static_cast<ssize_t>(new_text.size());
       return close(fd) != 0 || !ok;
     }},
};

// Replaces `path` with new_text through `w`: create, fill, sync, commit. The step's result.
int replace(const std::string &path, const Writer &w) {
  FileReplacement r(path.c_str());
  if (r.create() != 0 || w.fill(r) != 0 || r.sync() != 0)
    return 1;
  return r.commit();
}

TEST(FileReplacement, CommitReplacesTheTargetAndKeepsItsMode) {
  for (const Writer &w : writers) {
    SCOPED_TRACE(w.name);
    vt::TempDir dir;
    const std::string path = dir.file("target");

    // A new file gets 0666 less the umask, as fopen gives it (hand-derived: 0666 & ~027).
    mode_t old_mask = umask(027);
    vt::StderrCapture err;
    int result = replace(path, w);
    umask(old_mask);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vt::read_file(path), new_text);
    EXPECT_EQ(vt::mode_of(path), 0640u);

    // A file replaced keeps its bits, whatever the umask.
    vt::write_file(path, "the old contents\n");
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    EXPECT_EQ(replace(path, w), 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(vt::read_file(path), new_text);
    EXPECT_EQ(vt::mode_of(path), 0604u);
    EXPECT_EQ(vt::snapshot(dir.path()).size(), 1u) << "a temporary file was left";
  }
}

TEST(FileReplacement, FailureOrAbortLeavesTheFolderAsItWas) {
  // Each row runs in a child process: as the user "nobody" where permission bits matter (the
  // tests may run as root), with a file size limit for the short write. The folder holds
  // "target" (the old contents, 0644), a folder "sub" and a folder "locked" (0555) with a
  // "target" inside.
  struct Row {
    const char *what;
    const char *target; // below the row's folder
    bool sink_rules;    // Options::open_like_fopen
    bool unprivileged;
    long file_size_limit;
    std::function<int(FileReplacement &)> run; // after a successful create()
    int status;
    std::string err; // "<target>" stands for the target's path
  } rows[] = {
      {"aborted", "target", false, false, 0,
       [](FileReplacement &r) {
         fputs(new_text.c_str(), r.stream());
         r.abort();
         return 0;
       },
       0, ""},
      {"destroyed before commit", "target", false, false, 0,
       [](FileReplacement &r) { return fputs(new_text.c_str(), r.stream()) < 0; }, 0, ""},
      {"short write", "target", false, false, 4096,
       [](FileReplacement &r) {
         const std::string big(100000, 'x');
         fwrite(big.data(), 1, big.size(), r.stream());
         return r.commit();
       },
       1, "write: File too large\n"},
      {"rename onto a folder", "sub", false, false, 0,
       [](FileReplacement &r) {
         fputs(new_text.c_str(), r.stream());
         return r.commit();
       },
       1, "rename: Is a directory\n"},
      {"folder missing", "missing/target", false, false, 0, nullptr, 1,
       "mkstemp: No such file or directory\n"},
      {"folder not writable", "locked/target", false, true, 0, nullptr, 1,
       "mkstemp: Permission denied\n"},
      {"folder missing, sink rules", "missing/target", true, false, 0, nullptr, 1,
       "can't open <target>\n"},
      {"folder not writable, sink rules", "locked/target", true, true, 0, nullptr, 1,
       "can't open <target>\n"},
      {"target is a folder, sink rules", "sub", true, false, 0, nullptr, 1,
       "can't open <target>\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    vt::write_file(dir.file("target"), "the old contents\n");
    ASSERT_EQ(chmod(dir.file("target").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    vt::write_file(dir.file("locked/target"), "the old contents\n");
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    const auto before = vt::snapshot(dir.path());

    const std::string target = dir.file(row.target);
    vt::ChildResult r = vt::in_child(
        [&] {
          FileReplacement::Options options;
          options.open_like_fopen = row.sink_rules;
          FileReplacement output(target.c_str(), options);
          if (output.create() != 0)
            return 1;
          return row.run ? row.run(output) : 2; // 2: create() should have failed
        },
        row.unprivileged, row.file_size_limit);
    EXPECT_EQ(r.status, row.status);
    std::string err = row.err;
    size_t at = err.find("<target>");
    if (at != std::string::npos)
      err.replace(at, strlen("<target>"), target);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(vt::snapshot(dir.path()), before);
  }
}

} // namespace

// FileReplacement: a committed replacement is the whole new file with the right permission
// bits; every failure and every replacement given up leaves the folder exactly as it was.
// The folder is compared with a snapshot (names, types, permission bits and contents).
// Targets that are symbolic links are written through; signals remove a named temporary file.

#include "FileReplacement.h"
#include "ImageMetaData.h"
#include "PictureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Everything below `dir` as "name → what": folders, links with their text and files with
// their permission bits and contents; links are not followed (vt::snapshot names entries by
// their resolved paths, so it cannot tell a link from its file).
std::map<std::string, std::string> listing(const std::string &dir, const std::string &below = "") {
  std::map<std::string, std::string> m;
  DIR *d = opendir((dir + below).c_str());
  if (!d)
    return m;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string rel = below + "/" + name;
    struct stat st;
    if (lstat((dir + rel).c_str(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode)) {
      char text[4096];
      ssize_t n = readlink((dir + rel).c_str(), text, sizeof(text));
      m[rel] = "link " + std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      m[rel] = "dir";
      for (const auto &entry : listing(dir, rel))
        m.insert(entry);
    } else {
      char mode[8];
      snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(st.st_mode & 07777));
      m[rel] = std::string("file ") + mode + " " + vt::read_file(dir + rel);
    }
  }
  closedir(d);
  return m;
}

// A target that is a symbolic link is written through: the file at the end of the links gets
// the new contents and keeps its bits, the links stay as they were, and no temporary file is
// left in either folder. The folder holds "a" and "b"; b/file has the old contents (0604).
TEST(FileReplacement, WritesThroughSymbolicLinks) {
  struct Row {
    const char *what;
    std::vector<std::pair<const char *, const char *>> links; // path → text, made in order
    const char *target;
    const char *written; // the file that gets the contents, or null when refused
    std::string err;     // "<target>" stands for the target's path
  } rows[] = {
      {"link to a file beside it", {{"b/link", "file"}}, "b/link", "b/file", ""},
      {"relative link into another folder", {{"a/link", "../b/file"}}, "a/link", "b/file", ""},
      {"absolute link", {{"a/link", "<dir>/b/file"}}, "a/link", "b/file", ""},
      {"chain of two links",
       {{"a/second", "../b/file"}, {"a/first", "second"}},
       "a/first",
       "b/file",
       ""},
      // As opening the link for writing would do: the file it names is made.
      {"dangling link", {{"a/link", "../b/new"}}, "a/link", "b/new", ""},
      {"loop",
       {{"a/one", "two"}, {"a/two", "one"}},
       "a/one",
       nullptr,
       "<target>: Too many levels of symbolic links\n"},
      {"link to itself",
       {{"a/self", "self"}},
       "a/self",
       nullptr,
       "<target>: Too many levels of symbolic links\n"},
  };
  for (const Row &row : rows) {
    for (const Writer &w : writers) {
      SCOPED_TRACE(std::string(row.what) + ", " + w.name);
      vt::TempDir dir;
      ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
      vt::write_file(dir.file("b/file"), "the old contents\n");
      ASSERT_EQ(chmod(dir.file("b/file").c_str(), 0604), 0);
      for (const auto &link : row.links) {
        std::string text = link.second;
        if (text.rfind("<dir>", 0) == 0)
          text = dir.path() + text.substr(5);
        ASSERT_EQ(symlink(text.c_str(), dir.file(link.first).c_str()), 0);
      }
      // Only the file at the end of the links changes (a new one gets 0666 less the umask).
      auto expected = listing(dir.path());
      if (row.written) {
        std::string &entry = expected["/" + std::string(row.written)];
        if (entry.empty()) {
          mode_t mask = umask(0);
          umask(mask);
          char mode[8];
          snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(0666 & ~mask));
          entry = std::string("file ") + mode + " " + new_text;
        } else {
          entry = "file 604 " + new_text;
        }
      }

      const std::string target = dir.file(row.target);
      vt::StderrCapture err;
      int result = replace(target, w);
      std::string expected_err = row.err;
      size_t at = expected_err.find("<target>");
      if (at != std::string::npos)
        expected_err.replace(at, strlen("<target>"), target);
      EXPECT_EQ(err.text(), expected_err);
      EXPECT_EQ(result, row.written ? 0 : 1);
      EXPECT_EQ(listing(dir.path()), expected);
    }
  }
}

// In a folder with the sticky bit that anybody may write to, a link is followed only when it
// belongs to the folder's owner (root here) or to the user who writes ("nobody"), as Linux
// follows links there: another user cannot point the output at a file of the writer's. The
// rows need root to give links and files their owners.
TEST(FileReplacement, LinksOfOtherUsersInSharedFolders) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make files of other users";
  const uid_t nobody = 65534, other = 12345;
  struct Row {
    const char *what;
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  } rows[] = {
      {"another user's link in a shared folder", 01777, other, false},
      {"the folder owner's link", 01777, 0, true},
      {"the writer's own link", 01777, nobody, true},
      {"another user's link in a folder without the sticky bit", 0777, other, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), row.folder_mode), 0);
    const std::string file = shared + "/file", link = shared + "/link";
    vt::write_file(file, "the old contents\n");
    ASSERT_EQ(chown(file.c_str(), nobody, nobody), 0);
    ASSERT_EQ(symlink("file", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), row.link_owner, row.link_owner), 0);
    const auto before = listing(dir.path());

    vt::ChildResult r =
        vt::in_child([&] { return replace(link, writers[0]); }, /*unprivileged=*/true);
    EXPECT_EQ(listing(dir.path()).at("/shared/link"), "link file");
    if (row.followed) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(vt::read_file(file), new_text);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, link + ": symbolic link of another user in a shared folder\n");
      EXPECT_EQ(listing(dir.path()), before);
    }
  }
}

// The picture save goes through FileReplacement too: a picture saved onto the path it was read
// from, where that path is a link into another folder, is replaced at the end of the link, as
// a save to the file's own path does it; the link stays and no copy is left in either folder.
TEST(FileReplacement, PictureSavedOntoItselfThroughALink) {
  vt::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
  const std::string photo = dir.file("b/photo.jpg"), link = dir.file("a/photo.jpg");
  const std::string plain = dir.file("plain.jpg");
  vt::copy_file(vt::camera_jpeg("Canon_40D.jpg"), photo);
  vt::copy_file(photo, plain);
  ASSERT_EQ(chmod(photo.c_str(), 0604), 0);
  ASSERT_EQ(symlink("../b/photo.jpg", link.c_str()), 0);

  ImageMetaData md;
  md.load_image(link.c_str());
  md.longitude(7.5);
  md.latitude(46.5);
  vt::StderrCapture err;
  ASSERT_EQ(md.save_image(plain.c_str(), plain.c_str()), 0); // the same save without a link
  ASSERT_EQ(md.save_image(link.c_str(), link.c_str()), 0);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(vt::read_file(photo), vt::read_file(plain));
  auto files = listing(dir.path());
  EXPECT_EQ(files["/a/photo.jpg"], "link ../b/photo.jpg");
  EXPECT_EQ(files["/b/photo.jpg"].substr(0, 9), "file 604 ");
  EXPECT_EQ(files.size(), 5u) << "a copy was left";
}

// How a child process ended: its wait status.
int wait_status_of(const std::function<int()> &fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0)
    _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A signal that arrives while the temporary file is being written removes it and then has the
// effect it would have had: the process ends of it (default disposition), the program's own
// handler runs, or nothing happens (ignored). Every row runs in a child process, which fills a
// replacement of "target", names it as a writer by name does (or leaves it unnamed) and raises
// the signal; the target keeps its old contents unless the child went on to commit.
TEST(FileReplacement, SignalsRemoveTheTemporaryFile) {
  enum Disposition { by_default, own_handler, ignored };
  struct Row {
    const char *what;
    int sig;
    Disposition disposition;
    bool named; // temporary_path() called before the signal
  } rows[] = {
      {"SIGINT", SIGINT, by_default, true},
      {"SIGTERM", SIGTERM, by_default, true},
      {"SIGHUP", SIGHUP, by_default, true},
      {"SIGTERM, unnamed", SIGTERM, by_default, false},
      // An unnamed file goes with the process however it ends.
      {"SIGKILL, unnamed", SIGKILL, by_default, false},
      {"SIGTERM, the program's handler", SIGTERM, own_handler, true},
      {"SIGHUP ignored (nohup)", SIGHUP, ignored, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vt::TempDir dir;
    if (!row.named && !vt::has_unnamed_files(dir.path())) {
      std::printf("skipped: %s has no files without a name (O_TMPFILE)\n", dir.path().c_str());
      continue;
    }
    const std::string path = dir.file("target");
    vt::write_file(path, "the old contents\n");
    const auto before = vt::snapshot(dir.path());
    const int status = wait_status_of([&] {
      struct sigaction action;
      memset(&action, 0, sizeof(action));
      sigemptyset(&action.sa_mask);
      action.sa_handler = SIG_DFL;
      if (row.disposition == own_handler)
        action.sa_handler = [](int) { _exit(42); };
      if (row.disposition == ignored)
        action.sa_handler = SIG_IGN;
      sigaction(row.sig, &action, nullptr);

      FileReplacement r(path.c_str());
      if (r.create() != 0 || fputs(new_text.c_str(), r.stream()) < 0 || r.close() != 0)
        return 1;
      if (row.named && !r.temporary_path())
        return 2;
      raise(row.sig);
      // Only an ignored signal comes back here: the replacement goes on.
      return r.sync() != 0 || r.commit() != 0 ? 3 : 0;
    });
    if (row.disposition == by_default) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), row.sig);
      EXPECT_EQ(vt::snapshot(dir.path()), before);
    } else if (row.disposition == own_handler) {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 42) << "the program's handler ran";
      EXPECT_EQ(vt::snapshot(dir.path()), before);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(vt::read_file(path), new_text);
      EXPECT_EQ(vt::snapshot(dir.path()).size(), 1u) << "a temporary file was left";
    }
  }
}

} // namespace

// Helpers shared by the tests: temporary folders, whole-file reading and writing, running the
// real vardel binary, per-test random seeds.

#ifndef VARDEL_TEST_SUPPORT_H
#define VARDEL_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vt {

/// A fresh folder below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  /// path() + "/" + name
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

/// Writes `content` to `path`, replacing it; fails the current test on error.
void write_file(const std::string &path, const std::string &content);
/// The whole file as bytes; fails the current test on error.
std::string read_file(const std::string &path);
/// Copies the file `from` to `to` (fixtures are copied before a test writes to them).
void copy_file(const std::string &from, const std::string &to);

/// What a finished program left: exit status (-1 if it died of a signal), standard output and
/// standard error.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with the arguments `args` (argv[1]...), without standard input, in the
/// environment of the test with `env` set on top (an empty value removes the variable), in the
/// folder `cwd` if it is not empty. Waits for the end and returns its status and output.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");

/// Runs the vardel binary built with this test, as run() does.
RunResult run_vardel(const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env = {},
                     const std::string &cwd = "");

/// A seed fixed per test (the hash of its full name), or $VARDEL_TEST_SEED when set, so a
/// failure with random cases reproduces. The test main prints the seed of every failing test.
uint32_t test_seed();
/// The seed test_seed() gives the test "Suite.Name".
uint32_t seed_for(const std::string &test_name);
/// A generator seeded with test_seed().
std::mt19937 test_rng();

/// Whether the file system of `dir` makes files without a name (O_TMPFILE).
bool has_unnamed_files(const std::string &dir);

} // namespace vt

#endif

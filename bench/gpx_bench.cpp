// Speed of the GPX reader (load_gpx) on its worst case, one very long markup token: a way point
// whose start tag carries an attribute of N MB, which the XML parser can only finish once the
// whole tag has arrived. For comparison, a file of ordinary way points of the same size.
// The files are made at start in a folder below $TMPDIR (else /tmp) and removed at exit; the
// argument is the file's size in MB.

#include "GpxReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char head[] = "<?xml version=\"1.0\"?>\n"
                    "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

struct BenchFiles {
  std::string dir;
  std::vector<std::string> made;
  BenchFiles() {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-bench-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      perror("mkdtemp");
      exit(1);
    }
    dir = buf.data();
  }
  ~BenchFiles() {
    for (const std::string &f : made)
      unlink(f.c_str());
    rmdir(dir.c_str());
  }
  // The file `name` with `text`, made once.
  const std::string &file(const std::string &name, const std::string &text) {
    auto it = paths.find(name);
    if (it != paths.end())
      return it->second;
    const std::string path = dir + "/" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp || fwrite(text.data(), 1, text.size(), fp) != text.size() || fclose(fp) != 0) {
      perror(path.c_str());
      exit(1);
    }
    made.push_back(path);
    return paths[name] = path;
  }
  std::map<std::string, std::string> paths;
};

BenchFiles &files() {
  static BenchFiles f;
  return f;
}

void load(benchmark::State &state, const std::string &path, int expected) {
  for (auto _ : state) {
    Hills hills;
    if (load_gpx(path.c_str(), &hills) != 0 || hills.get_num() != expected) {
      state.SkipWithError("the file did not load");
      break;
    }
    hills.clobber();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1000000);
}

void BM_GpxLongAttribute(benchmark::State &state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * 1000000;
  const std::string &path = files().file("long-" + std::to_string(state.range(0)) + ".gpx",
                                         std::string(head) + "<wpt lat=\"47\" lon=\"11\" desc=\"" +
                                             std::string(bytes, 'x') +
                                             "\"><ele>3000</ele><name>Long</name></wpt>\n</gpx>\n");
  load(state, path, 1);
}
BENCHMARK(BM_GpxLongAttribute)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_GpxOrdinaryPoints(benchmark::State &state) {
  const std::string point = "<wpt lat=\"47.1234567\" lon=\"11.1234567\"><ele>3000</ele>"
                            "<name>Point</name></wpt>\n";
  const int n = static_cast<int>(state.range(0) * 1000000 / static_cast<int64_t>(point.size()));
  std::string text = head;
  for (int i = 0; i < n; i++)
    text += point;
  text += "</gpx>\n";
  load(state, files().file("points-" + std::to_string(state.range(0)) + ".gpx", text), n);
}
BENCHMARK(BM_GpxOrdinaryPoints)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

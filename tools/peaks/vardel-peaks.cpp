// vardel-peaks: converts the peaks of OpenStreetMap data (.osm, .osm.pbf, GeoJSON) into a
// mountain data file.

#include "FileReplacement.h"
#include "OsmReaders.h"
#include "PeakList.h"
#include "Version.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: vardel-peaks [-l <lang>[,<lang>...]] [-o <file>] <input>...\n"
    "  Writes the OpenStreetMap nodes tagged natural=peak or natural=volcano that have a name\n"
    "  and a height (ele) as a mountain data file. Inputs (local files): .osm, .osm.bz2,\n"
    "  .osm.gz, .osm.pbf, and GeoJSON (.geojson, .json).\n"
    "  -l, --language <lang>  take name:<lang> (the first of a list that is set) before name\n"
    "  -o, --output <file>    the data file (default: standard output)\n"
    "  -h, --help             this text\n"
    "      --version          the version\n";

} // namespace

int main(int argc, char **argv) {
  // Starts above every character code, so the long-only option cannot collide with the letters
  // that getopt_long returns for the others.
  enum { OPT_VERSION = 256 };
  static const struct option long_options[] = {{"language", required_argument, nullptr, 'l'},
                                               {"output", required_argument, nullptr, 'o'},
                                               {"help", no_argument, nullptr, 'h'},
                                               {"version", no_argument, nullptr, OPT_VERSION},
                                               {nullptr, 0, nullptr, 0}};
  std::vector<std::string> languages;
  const char *output = nullptr;
  int c;
  opterr = 0;
  // The leading ':' makes a missing argument come back as ':' and an unknown option as '?'; both
  // reach the default case, which prints the usage and exits with 1.
  while ((c = getopt_long(argc, argv, ":l:o:h", long_options, nullptr)) != -1) {
    switch (c) {
    // A repeated -l replaces the earlier list: "-l de -l fr" tries only name:fr before name.
    case 'l': languages = peaks::split_languages(optarg); break;
    case 'o': output = optarg; break;
    case 'h': fputs(usage_text, stdout); return 0;
    case OPT_VERSION: printf("vardel-peaks %s\n", vardel_version); return 0;
    default: fputs(usage_text, stderr); return 1;
    }
  }
  if (optind >= argc) {
    fputs(usage_text, stderr);
    return 1;
  }

  // One list takes the peaks of all inputs, so a summit found in two overlapping files is written
  // once, as the first file on the command line gives it.
  peaks::PeakList list(languages);
  for (int i = optind; i < argc; i++) {
    const std::string file = argv[i];
    std::string error;
    // Names with any other ending go to read_osm, which refuses formats it does not know.
    const bool geojson = peaks::ends_with(file, ".geojson") || peaks::ends_with(file, ".json");
    const int rc =
        geojson ? peaks::read_geojson(file, list, &error) : peaks::read_osm(file, list, &error);
    // One failing input ends the run before any output is opened, so the peaks read from earlier
    // inputs are not written either.
    if (rc != 0) {
      fprintf(stderr, "vardel-peaks: %s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
  }

  if (output) {
    FileReplacement out(output);
    FILE *fp = nullptr;
    if (out.create() != 0 || !(fp = out.stream()))
      return 1;
    if (list.write(fp) != 0) {
      fprintf(stderr, "vardel-peaks: %s: %s\n", output, strerror(errno));
      return 1; // the replacement is given up: the file stays as it was
    }
    // Runs only after every line was written, since this step puts the new file in place.
    if (out.commit() != 0)
      return 1; // reported by commit()
  } else if (list.write(stdout) != 0 || fflush(stdout) != 0) {
    // The fflush in the condition matters: stdout is buffered, so a full disk may show only when
    // the buffer is written out.
    fprintf(stderr, "vardel-peaks: standard output: %s\n", strerror(errno));
    return 1;
  }

  const peaks::Counts &n = list.counts();
  // The summary goes to standard error, as standard output may be carrying the data file.
  fprintf(stderr, "vardel-peaks: %ld peaks written%s%s\n", n.written, output ? " to " : "",
          output ? output : "");
  if (n.no_name || n.no_ele || n.bad_ele || n.duplicates)
    fprintf(stderr,
            "vardel-peaks: skipped %ld without a name, %ld without ele, %ld with an ele that is "
            "no height, %ld duplicates\n",
            n.no_name, n.no_ele, n.bad_ele, n.duplicates);
  fprintf(stderr, "%s\n", peaks::attribution + 2);
  return 0;
}

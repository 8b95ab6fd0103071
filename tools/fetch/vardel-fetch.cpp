// vardel-fetch: fetches the elevation model and the peaks around a photograph's position (or a
// latitude and longitude) once, for vardel to use without a network.

#include "DataFetch.h"
#include "DataStore.h"
#include "ImageMetaData.h"
#include "PeakList.h"
#include "Version.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: vardel-fetch [-r <km>] [-l <lang>[,<lang>...]] <picture>... | <lat>,<lon>\n"
    "       vardel-fetch --list | --remove\n"
    "  Fetches the elevation model (Copernicus DEM GLO-30) and the OpenStreetMap peaks within a\n"
    "  radius of the pictures' GPS positions or of a latitude and longitude (degrees, north\n"
    "  and east positive), and keeps them in $XDG_DATA_HOME/vardel (~/.local/share/vardel):\n"
    "  vardel then uses them for pictures taken there, without -T and -d. What is stored is\n"
    "  not fetched again; an interrupted download continues where it stopped.\n"
    "  -r, --radius <km>      the radius, 1 to 500 km (default 150)\n"
    "  -l, --language <lang>  take name:<lang> (the first of a list that is set) before name\n"
    "      --list             what is stored\n"
    "      --remove           remove everything stored\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "  Environment: VARDEL_DEM_URL (the folder of <tile>/<tile>.tif), VARDEL_OVERPASS_URL,\n"
    "  VARDEL_FETCH_TIMEOUT (seconds to connect and of a stalled transfer).\n"
    "\n";

// (lat, lon) from "<lat>,<lon>" (degrees, in range), or false.
bool parse_position(const char *text, double *lat, double *lon) {
  // The outputs are written only once the whole text has passed, so a caller's variables stay
  // untouched on failure. "47.5,8.25" gives 47.5 and 8.25, while "47.5,8.25x" or a file name
  // without a leading number is refused.
  char *end;
  // strtod sets errno on a range error but never resets it, so clearing it once lets the single
  // test after the second number cover both.
  errno = 0;
  const double a = strtod(text, &end);
  if (end == text || *end != ',')
    return false;
  const char *second = end + 1;
  const double b = strtod(second, &end);
  if (end == second || *end != '\0' || errno == ERANGE)
    return false;
  // The condition is negated as a whole because strtod also accepts "nan": a comparison with NaN
  // is false, so NaN is refused too.
  if (!(std::fabs(a) <= 90.0 && std::fabs(b) <= 180.0))
    return false;
  *lat = a;
  *lon = b;
  return true;
}

// The radius of -r: a number of kilometres from 1 to 500, or NaN.
double parse_radius(const char *text) {
  // NaN serves as the failure value because no accepted radius can be NaN; the caller tests for it
  // with isnan.
  char *end;
  errno = 0;
  const double r = strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE ||
      !(r >= FetchOptions::min_radius_km && r <= FetchOptions::max_radius_km))
    return NAN;
  return r;
}

// The progress bar on standard error when it is a terminal: "[#####.....] N46_E010 2/12 ...".
class ProgressBar {
public:
  ProgressBar() : shown_(false), enabled_(isatty(STDERR_FILENO) == 1) {}
  void show(const FetchProgress &p) {
    if (!enabled_)
      return;
    const int width = 30;
    // A total of 0 means the size is not known, and the item then counts as not begun.
    const double part = p.total > 0 ? double(p.have) / double(p.total) : 0.0;
    // Finished items plus the fraction of the current one, over the count: with 1 of 12 done and
    // the next half loaded, 1.5 / 12 = 0.125, which fills 3 of the 30 places.
    const double whole = p.count > 0 ? (p.done + part) / p.count : part;
    // The clamp keeps both string lengths below from going negative, which would turn into huge
    // values as size_t.
    const int filled = std::max(0, std::min(width, int(whole * width)));
    char bytes[64] = "";
    if (p.total > 0)
      snprintf(bytes, sizeof(bytes), " %.1f/%.1f MB", p.have / 1e6, p.total / 1e6);
    else if (p.have > 0)
      snprintf(bytes, sizeof(bytes), " %.1f MB", p.have / 1e6);
    char line[256];
    // The carriage return redraws over the same line, and the escape sequence erases what is left
    // of a longer earlier one. The number shown is done + 1, the item in progress.
    snprintf(line, sizeof(line), "\r[%s%s] %s %d/%d%s\033[K",
             std::string(size_t(filled), '#').c_str(),
             std::string(size_t(width - filled), '.').c_str(), p.item.c_str(), p.done + 1, p.count,
             bytes);
    // The transfer reports many times a second; the line is drawn when it changes.
    if (last_ == line)
      return;
    last_ = line;
    fputs(line, stderr);
    shown_ = true;
  }
  // Forgetting the last line matters as much as erasing it: otherwise an identical line would be
  // taken as already drawn and the bar would stay hidden after a message.
  void clear() {
    if (shown_)
      fputs("\r\033[K", stderr);
    shown_ = false;
    last_.clear();
  }

private:
  bool shown_;
  bool enabled_;
  std::string last_; ///< the line drawn last
};

} // namespace

// Control runs from arguments to stored data to network. Options are parsed first, then the store
// is loaded, which both the list and remove branch and the fetch need. Positions from arguments
// and pictures end in one vector, and each is fetched in turn. The exit status is 0 only if every
// step succeeded.
int main(int argc, char **argv) {
  // Values from 256 up lie outside the range of a character, so the long-only options cannot
  // collide with a short option letter.
  enum { OPT_VERSION = 256, OPT_LIST, OPT_REMOVE };
  static const struct option long_options[] = {{"radius", required_argument, nullptr, 'r'},
                                               {"language", required_argument, nullptr, 'l'},
                                               {"list", no_argument, nullptr, OPT_LIST},
                                               {"remove", no_argument, nullptr, OPT_REMOVE},
                                               {"help", no_argument, nullptr, 'h'},
                                               {"version", no_argument, nullptr, OPT_VERSION},
                                               {nullptr, 0, nullptr, 0}};
  // Positions are taken out before the options are parsed: "-32.95,-70.05" (south, west)
  // would read as options. An argument after -r or -l is that option's value.
  std::vector<std::pair<double, double>> positions;
  std::vector<char *> args = {argv[0]};
  for (int i = 1; i < argc; i++) {
    double lat, lon;
    // With "-l 47,8" the second argument stays with its option, although it would parse as a
    // position.
    const bool value =
        i > 1 && (strcmp(argv[i - 1], "-r") == 0 || strcmp(argv[i - 1], "-l") == 0 ||
                  strcmp(argv[i - 1], "--radius") == 0 || strcmp(argv[i - 1], "--language") == 0);
    if (!value && parse_position(argv[i], &lat, &lon))
      positions.push_back({lat, lon});
    else
      args.push_back(argv[i]);
  }
  const bool any_position = !positions.empty();
  // The count is taken before the terminating null pointer is added, as argc does not include it.
  // From here argv points into args, so the vector must not grow again.
  argc = int(args.size());
  args.push_back(nullptr);
  argv = args.data();

  // The environment gives the starting values; a -r on the command line then replaces the radius.
  FetchOptions options = FetchOptions::from_environment();
  std::vector<std::string> languages;
  bool list = false, remove = false;
  int c;
  // getopt's own messages are off, and the leading colon in the option string makes a missing
  // value return ':'. That and an unknown option both reach the default case.
  opterr = 0;
  while ((c = getopt_long(argc, argv, ":r:l:h", long_options, nullptr)) != -1) {
    switch (c) {
    case 'r':
      options.radius_km = parse_radius(optarg);
      if (std::isnan(options.radius_km)) {
        fprintf(stderr, "vardel-fetch: invalid radius %s (kilometres, from 1 to 500)\n", optarg);
        return 1;
      }
      break;
    // A repeated -l replaces the earlier list instead of adding to it.
    case 'l': languages = peaks::split_languages(optarg); break;
    case OPT_LIST: list = true; break;
    case OPT_REMOVE: remove = true; break;
    case 'h':
      fputs(usage_text, stdout);
      fputs(DataStore::attributions(), stdout);
      return 0;
    case OPT_VERSION: printf("vardel-fetch %s\n", vardel_version); return 0;
    default: fputs(usage_text, stderr); return 1;
    }
  }

  const std::string folder = DataStore::default_folder();
  if (folder.empty()) {
    fputs("vardel-fetch: neither XDG_DATA_HOME nor HOME names a folder\n", stderr);
    return 1;
  }
  DataStore store(folder);
  std::string error;
  if (store.load(&error) != 0) {
    fprintf(stderr, "vardel-fetch: %s\n", error.c_str());
    return 1;
  }
  if (list || remove) {
    if (optind < argc || any_position) {
      fputs(usage_text, stderr);
      return 1;
    }
    // Listing comes before removal, so giving both options prints what is about to be deleted.
    if (list)
      store.list(stdout);
    if (remove) {
      if (store.remove_all(&error) != 0) {
        fprintf(stderr, "vardel-fetch: %s\n", error.c_str());
        return 1;
      }
      fprintf(stderr, "vardel-fetch: removed the data in %s\n", folder.c_str());
    }
    return 0;
  }
  if (optind >= argc && !any_position) {
    fputs(usage_text, stderr);
    return 1;
  }

  // The other arguments are pictures with a GPS position.
  for (int i = optind; i < argc; i++) {
    // All pictures are read before the first fetch, so one unreadable picture or one without a
    // position ends the run before anything is downloaded.
    ImageMetaData meta;
    if (meta.load_image(argv[i]) != 0)
      return 1; // reported
    if (std::isnan(meta.latitude()) || std::isnan(meta.longitude())) {
      fprintf(stderr, "vardel-fetch: %s: the picture has no GPS position\n", argv[i]);
      return 1;
    }
    positions.push_back({meta.latitude(), meta.longitude()});
  }

  // A file size limit makes a write fail (EFBIG) instead of ending the program, as a full disk.
  signal(SIGXFSZ, SIG_IGN);

  ProgressBar bar;
  // The bar is erased first so that the message starts on an empty line; the next progress report
  // draws it again.
  const auto report = [&bar](const std::string &m) {
    bar.clear();
    fprintf(stderr, "vardel-fetch: %s\n", m.c_str());
  };
  // The peaks through vardel-peaks' selection: the stored peaks first, so that a peak fetched
  // again is dropped as a duplicate of the one kept.
  const PeakFileWriter write_peaks = [&languages](const std::vector<OsmNode> &nodes, FILE *fp,
                                                  long *written) {
    // A new list is built on each call, so nothing carries over between calls but the language
    // preference, which is captured by reference.
    peaks::PeakList peaks(languages);
    for (const OsmNode &n : nodes)
      peaks.offer(n.id, n.lat, n.lon, n.tags);
    *written = peaks.counts().written;
    return peaks.write(fp);
  };
  DataFetch fetch(store, options, write_peaks, report);
  fetch.on_progress([&bar](const FetchProgress &p) { bar.show(p); });

  FetchSummary s;
  int rc = 0;
  // Or-ing the results keeps an earlier failure while the remaining positions are still tried.
  for (const auto &p : positions)
    rc |= fetch.fetch(p.first, p.second, &s);
  bar.clear();

  std::string line = "vardel-fetch: " + std::to_string(s.tiles) +
                     " tiles: " + std::to_string(s.fetched) + " fetched";
  char buf[64];
  // Megabytes are decimal: 12,340,000 bytes print as "12.3 MB".
  snprintf(buf, sizeof(buf), " (%.1f MB)", s.bytes / 1e6);
  line += buf;
  line += ", " + std::to_string(s.stored) + " stored before, " + std::to_string(s.sea) +
          " sea (no model there)";
  if (s.failed)
    line += ", " + std::to_string(s.failed) + " failed";
  // A failure is tested first, so it is reported even if peaks_fetched is also set.
  line += "; " + std::to_string(s.peaks) + " peaks" +
          (s.peaks_failed    ? " (could not fetch the peaks)"
           : s.peaks_fetched ? ""
                             : " (stored before)");
  line += "; in " + folder;
  fprintf(stderr, "%s\n", line.c_str());
  if (rc != 0)
    fputs("vardel-fetch: what was stored before is kept; run again to fetch the rest\n", stderr);
  return rc;
}

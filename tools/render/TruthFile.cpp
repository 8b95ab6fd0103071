// Truth file format. Lines starting with '#' are comments. Every other line is a key, a tab and
// a value (the camera's keys are the labels of the program's parameter record: longitude,
// latitude, height, direction, nick, tilt, focal_length_35mm, k0, k1, x0), except the peak lines:
// "peak", then tab-separated name, latitude, longitude, height, x, y, distance, skyline. Camera
// values are written with six decimals, the precision of the program's parameter record (the
// renderer uses them as rounded), the scale and picture positions with nine.

#include "TruthFile.h"

#include "FileReplacement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes a camera and its peaks as tab-separated text and reads the same text back into a Truth.
// The two functions share only the format: the key names, the nine fields of a peak line and the
// '#' that marks comments must change in both together. The writer goes through a FileReplacement,
// so its steps have a fixed order, while the reader works line by line and stops at the first one
// it does not recognise.
const char *header =
    "# vardel-render truth file: the camera this picture was rendered with, and the true\n"
    "# picture position of every peak of the data file that it shows and no ground hides.\n"
    "# The camera keys are those of the parameter record. Angles in degrees (direction: bearing\n"
    "# of the picture centre from north toward east; nick: pitch, up positive; tilt: roll),\n"
    "# lengths in metres. Picture positions x, y in pixels from the picture centre, x right,\n"
    "# y down: pixel column i shows x = i - picture_width/2, row j shows\n"
    "# y = j - picture_height/2. skyline 1: no ground beyond the peak rises above it.\n";

} // namespace

// The stages run as create, write, close, sync, commit, and a failure at one of them returns
// before commit is reached.
int write_truth(const char *path, const Truth &t) {
  FileReplacement::Options options;
  options.temporary_prefix = ".vardel-render.";
  FileReplacement output(path, options);
  if (output.create() != 0)
    return 1;
  FILE *f = output.stream();
  if (!f)
    return 1;
  fputs(header, f);
  fprintf(f, "picture\t%s\n", t.picture.c_str());
  fprintf(f, "picture_width\t%d\n", t.width);
  fprintf(f, "picture_height\t%d\n", t.height);
  fprintf(f, "projection\t%d\n", t.projection);
  fprintf(f, "latitude\t%.6f\n", t.latitude);
  fprintf(f, "longitude\t%.6f\n", t.longitude);
  fprintf(f, "height\t%.6f\n", t.view_height);
  fprintf(f, "direction\t%.6f\n", t.direction);
  fprintf(f, "nick\t%.6f\n", t.nick);
  fprintf(f, "tilt\t%.6f\n", t.tilt);
  fprintf(f, "focal_length_35mm\t%.6f\n", t.focal_length_35mm);
  fprintf(f, "scale\t%.9f\n", t.scale);
  fprintf(f, "k0\t%.6f\n", t.k0);
  fprintf(f, "k1\t%.6f\n", t.k1);
  fprintf(f, "x0\t%.6f\n", t.x0);
  fprintf(f, "terrain\t%s\n", t.terrain.c_str());
  fprintf(f, "data\t%s\n", t.data.c_str());
  // For human readers and other tools: read_truth accepts this key but takes the number of peaks
  // from the peak lines themselves.
  fprintf(f, "peaks\t%d\n", static_cast<int>(t.peaks.size()));
  fputs("# peak\tname\tlatitude\tlongitude\theight\tx\ty\tdistance\tskyline\n", f);
  for (const TruthPeak &p : t.peaks)
    fprintf(f, "peak\t%s\t%.6f\t%.6f\t%.1f\t%.9f\t%.9f\t%.1f\t%d\n", p.name.c_str(), p.latitude,
            p.longitude, p.height, p.x, p.y, p.distance, p.skyline);
  // fprintf results are not checked one by one; flushing and then testing the stream's error flag
  // catches a failed write from any of them, such as on a full disk.
  bool ok = fflush(f) == 0 && !ferror(f);
  if (output.close() != 0)
    ok = false;
  if (!ok) {
    fprintf(stderr, "Could not write truth file %s\n", path);
    return 1;
  }
  // Syncing before the commit puts the contents on disk before the file takes its final name.
  if (output.sync() != 0)
    return 1;
  return output.commit();
}

// Keys may come in any order; a missing one keeps the default of a fresh Truth, and a repeated one
// takes the last value. On a bad line, `t` keeps what was read before it.
int read_truth(const char *path, Truth *t) {
  FILE *f = fopen(path, "r");
  if (!f) {
    perror("fopen");
    return 1;
  }
  *t = Truth();
  char line[4096];
  int lineno = 0;
  int bad = 0;
  while (!bad && fgets(line, sizeof line, f)) {
    lineno++;
    size_t n = strlen(line);
    // The last line may lack its newline, so it is removed only if present.
    if (n && line[n - 1] == '\n')
      line[--n] = '\0';
    if (line[0] == '#' || line[0] == '\0')
      continue;
    std::vector<std::string> fields;
    // Empty fields are kept, so n tabs give n + 1 fields: a key followed by a tab and nothing else
    // still counts as two.
    for (char *p = line;;) {
      char *tab = strchr(p, '\t');
      if (!tab) {
        fields.emplace_back(p);
        break;
      }
      fields.emplace_back(p, tab);
      p = tab + 1;
    }
    const std::string &key = fields[0];
    // Text that does not start with a number reads as 0, without an error.
    auto num = [&](size_t i) {
      return i < fields.size() ? strtod(fields[i].c_str(), nullptr) : 0.0;
    };
    // Peak lines are handled before the two-field check below, which they would fail: they hold
    // the key and eight values.
    if (key == "peak") {
      if (fields.size() != 9) {
        bad = 1;
        break;
      }
      TruthPeak p;
      p.name = fields[1];
      p.latitude = num(2);
      p.longitude = num(3);
      p.height = num(4);
      p.x = num(5);
      p.y = num(6);
      p.distance = num(7);
      p.skyline = static_cast<int>(num(8));
      t->peaks.push_back(p);
      continue;
    }
    if (fields.size() != 2) {
      bad = 1;
      break;
    }
    if (key == "picture")
      t->picture = fields[1];
    else if (key == "picture_width")
      t->width = static_cast<int>(num(1));
    else if (key == "picture_height")
      t->height = static_cast<int>(num(1));
    else if (key == "projection")
      t->projection = static_cast<int>(num(1));
    else if (key == "latitude")
      t->latitude = num(1);
    else if (key == "longitude")
      t->longitude = num(1);
    else if (key == "height")
      t->view_height = num(1);
    else if (key == "direction")
      t->direction = num(1);
    else if (key == "nick")
      t->nick = num(1);
    else if (key == "tilt")
      t->tilt = num(1);
    else if (key == "focal_length_35mm")
      t->focal_length_35mm = num(1);
    else if (key == "scale")
      t->scale = num(1);
    else if (key == "k0")
      t->k0 = num(1);
    else if (key == "k1")
      t->k1 = num(1);
    else if (key == "x0")
      t->x0 = num(1);
    else if (key == "terrain")
      t->terrain = fields[1];
    else if (key == "data")
      t->data = fields[1];
    else if (key == "peaks")
      ; // the count is the number of peak lines
    else
      bad = 1;
  }
  fclose(f);
  if (bad) {
    // A bad line ends the loop before another is read, so lineno still points at it.
    fprintf(stderr, "%s:%d: not a truth file line\n", path, lineno);
    return 1;
  }
  return 0;
}

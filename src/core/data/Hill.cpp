// Hill records, the hill list with its sort orders and duplicate marking, and the data file reader.

#include "Hill.h"

#include "Angles.h"
#include "Geodesy.h"
#include "InputFile.h"

#include "strsep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Hill::Hill(const char *n, double p, double l, double h)
    : phi(p), lam(l), height(h), alph(0), a_nick(0), dist(0), x(0), y(0), label_x(0), label_y(0),
      name(strdup(n ? n : "")), flags(0) {
  const geodesy::Vector v = geodesy::ecef({p, l, h});
  ecef_x = v.x;
  ecef_y = v.y;
  ecef_z = v.z;
}

Hill::Hill(const char *n, double p, double l, double h, double ex, double ey, double ez)
    : phi(p), lam(l), height(h), ecef_x(ex), ecef_y(ey), ecef_z(ez), alph(0), a_nick(0), dist(0),
      x(0), y(0), label_x(0), label_y(0), name(strdup(n ? n : "")), flags(0) {}

Hill::~Hill() { free(name); }

static const int initial_capacity = 100;

Hills::Hills() : num(0), cap(initial_capacity) {
  m = static_cast<Hill **>(malloc(cap * sizeof(Hill *)));
  if (!m) {
    perror("malloc");
    cap = 0;
  }
}

Hills::Hills(const Hills *h) : num(0), cap(0), m(nullptr) {
  if (h->cap > 0) {
    m = static_cast<Hill **>(malloc(h->cap * sizeof(Hill *)));
    if (!m) {
      perror("malloc");
      return;
    }
    cap = h->cap;
    num = h->num;
    if (num > 0)
      memcpy(m, h->m, num * sizeof(Hill *));
  }
}

Hills::~Hills() { free(m); }

void Hills::add(Hill *m1) {
  if (num >= cap) {
    int new_cap = cap > 0 ? 2 * cap : initial_capacity;
    Hill **a = static_cast<Hill **>(realloc(m, new_cap * sizeof(Hill *)));
    if (!a) {
      // Out of memory: the entry is dropped and the list stays as it was.
      perror("realloc");
      return;
    }
    m = a;
    cap = new_cap;
  }
  m[num++] = m1;
}

void Hills::add(Hills *h) {
  int n = h->num; // fixed before the loop, so a list appended to itself doubles once
  for (int i = 0; i < n; i++)
    add(h->m[i]);
}

void Hills::assign(Hill *const *h, int n) {
  const int want = std::max(n, initial_capacity);
  if (want != cap) {
    Hill **a = static_cast<Hill **>(realloc(m, want * sizeof(Hill *)));
    if (!a) {
      perror("realloc");
      return;
    }
    m = a;
    cap = want;
  }
  if (n > 0)
    memcpy(m, h, n * sizeof(Hill *));
  num = n;
}

void Hills::remove(const Hill *h) {
  for (int i = 0; i < num; i++) {
    if (m[i] == h) {
      memmove(&m[i], &m[i + 1], (num - i - 1) * sizeof(Hill *));
      num--;
      return;
    }
  }
}

int Hills::contains(const Hill *h) const {
  for (int i = 0; i < num; i++)
    if (m[i] == h)
      return 1;
  return 0;
}

// Numeric sorts do not chase a hill pointer per comparison: the keys are copied once into a
// contiguous array of (key, position) pairs, which is sorted, and the hills are written back in
// that order. With thousands of hills spread over the heap this is several times faster than
// comparing through the pointers. Key comparisons: a NaN key fails both tests and so compares
// equal to anything, as does a null entry (whose key is made NaN).
static int comp_key_descending(const void *p1, const void *p2) {
  double a = static_cast<const KeyedSlot *>(p1)->key, b = static_cast<const KeyedSlot *>(p2)->key;
  return b > a ? 1 : (a > b ? -1 : 0);
}

static int comp_key_ascending(const void *p1, const void *p2) {
  double a = static_cast<const KeyedSlot *>(p1)->key, b = static_cast<const KeyedSlot *>(p2)->key;
  return a > b ? 1 : (b > a ? -1 : 0);
}

// Names compare byte by byte as unsigned values with only A-Z folded to lower case, so the
// order does not depend on the locale. Equal names compare by the height difference truncated
// toward zero: heights less than 1 m apart are equal. The sign of that truncation is taken
// without converting the double to an int, which would be undefined for huge or NaN heights.
static int comp_name(const void *p1, const void *p2) {
  const Hill *m1 = *static_cast<Hill *const *>(p1);
  const Hill *m2 = *static_cast<Hill *const *>(p2);
  if (!m1 || !m2)
    return 0;
  const unsigned char *a = reinterpret_cast<const unsigned char *>(m1->name);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(m2->name);
  for (;; a++, b++) {
    int ca = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a;
    int cb = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
    if (ca != cb)
      return ca - cb;
    if (ca == 0)
      break;
  }
  double d = m1->height - m2->height;
  return d >= 1.0 ? 1 : (d <= -1.0 ? -1 : 0);
}

// Stable insertion sort of keys[0 … n) by `before`, given up after 2·n moves. A list that was
// in order before a small change (the bearings after a step of the viewpoint) costs O(n) so.
// Returns whether the keys are sorted; if not, only entries with different keys have been
// swapped, so a stable sort of the result gives the stable order of the input. After a latitude
// step of the viewpoint over 200,000 hills the bearing sort takes 8 million instructions so,
// against 41 million for std::stable_sort with or without a test for order first (an eighth of
// the step); a shuffled list pays at most the 2·n moves before the stable sort.
template <typename Before> static bool nearly_sorted(KeyedSlot *keys, int n, Before before) {
  long budget = 2L * n;
  for (int i = 1; i < n; i++) {
    if (!before(keys[i], keys[i - 1]))
      continue;
    const KeyedSlot k = keys[i];
    int j = i;
    while (j > 0 && before(k, keys[j - 1])) {
      keys[j] = keys[j - 1];
      j--;
    }
    keys[j] = k;
    budget -= i - j;
    if (budget < 0)
      return false;
  }
  return true;
}

static double sort_key(const Hill *h, Hills::SortType t) {
  if (!h)
    return NAN;
  switch (t) {
  case Hills::SORT_ALPHA: return h->alph;
  case Hills::SORT_PHI: return h->phi;
  case Hills::SORT_LABEL_Y: return h->y + h->label_y;
  default: return h->x;
  }
}

void sort_keyed_slots(KeyedSlot *keys, int n, bool ascending) {
  bool nan = false;
  for (int i = 0; i < n && !nan; i++)
    nan = std::isnan(keys[i].key);
  if (nan) {
    qsort(keys, n, sizeof(KeyedSlot), ascending ? comp_key_ascending : comp_key_descending);
    return;
  }
  // Without NaN keys the comparison is a strict weak order, and the C library's quicksort
  // (a merge sort in glibc) keeps equal keys in their order: the result is the unique stable
  // order, which std::stable_sort gives faster, and which a list that is in order or nearly
  // so (the bearings after a change of the viewpoint) reaches by a few insertions.
  auto descending = [](const KeyedSlot &a, const KeyedSlot &b) { return a.key > b.key; };
  auto increasing = [](const KeyedSlot &a, const KeyedSlot &b) { return a.key < b.key; };
  bool in_order =
      ascending ? nearly_sorted(keys, n, increasing) : nearly_sorted(keys, n, descending);
  if (!in_order) {
    if (ascending)
      std::stable_sort(keys, keys + n, increasing);
    else
      std::stable_sort(keys, keys + n, descending);
  }
}

void Hills::sort(SortType t) {
  if (!m || num < 2)
    return;
  switch (t) {
  case SORT_NAME: qsort(m, num, sizeof(Hill *), comp_name); return;
  case SORT_ALPHA:
  case SORT_PHI:
  case SORT_LABEL_Y:
  case SORT_X: {
    KeyedSlot *keys = static_cast<KeyedSlot *>(malloc(num * sizeof(KeyedSlot)));
    Hill **before = static_cast<Hill **>(malloc(num * sizeof(Hill *)));
    if (!keys || !before) {
      perror("malloc");
      free(keys);
      free(before);
      return;
    }
    for (int i = 0; i < num; i++)
      keys[i] = {sort_key(m[i], t), i};
    memcpy(before, m, num * sizeof(Hill *));
    sort_keyed_slots(keys, num, t == SORT_X);
    for (int i = 0; i < num; i++)
      m[i] = before[keys[i].slot];
    free(keys);
    free(before);
    return;
  }
  default: fprintf(stderr, "ERROR: Unknown sort type %d\n", static_cast<int>(t)); return;
  }
}

// Duplicate marking works on a contiguous copy of the positions in latitude order; marks go to
// the copy, which keeps the copy's flags current for the entries behind, and from there to the
// hills.
namespace {
const double duplicate_height_tolerance = 50.0; // metres
} // namespace

// Every reference i compares the entries j behind it while their latitude stays within `dist` of
// its own. The work per entry is the number of entries in its latitude band, which stays small
// for real data (a few peaks per 64 m band of latitude).
void mark_duplicate_positions(HillPosition *pos, int num, double dist) {
  for (int i = 0; i < num; i++) {
    const HillPosition &ref = pos[i];
    if (ref.flags < 0 || (ref.flags & HILL_TRACK_POINT))
      continue;
    for (int j = i + 1; j < num && fabs(pos[j].phi - ref.phi) <= dist; j++) {
      HillPosition &n = pos[j];
      if (n.flags == 0 && fabs(n.lam - ref.lam) <= dist &&
          fabs(n.height - ref.height) <= duplicate_height_tolerance)
        n.flags = HILL_DUPLICATE;
    }
  }
}

void Hills::mark_duplicates(double dist) {
  sort(SORT_PHI);
  if (num < 2)
    return;
  HillPosition *pos = static_cast<HillPosition *>(malloc(num * sizeof(HillPosition)));
  if (!pos) {
    perror("malloc");
    return;
  }
  for (int i = 0; i < num; i++)
    pos[i] = m[i] ? HillPosition{m[i]->phi, m[i]->lam, m[i]->height, m[i]->flags}
                  : HillPosition{NAN, NAN, NAN, -1};
  mark_duplicate_positions(pos, num, dist);
  for (int i = 0; i < num; i++)
    if (m[i] && pos[i].flags == HILL_DUPLICATE && m[i]->flags == 0)
      m[i]->flags = HILL_DUPLICATE;
  free(pos);
}

void Hills::clear() {
  free(m);
  m = nullptr;
  cap = 0;
  num = 0;
}

void Hills::clobber() {
  for (int i = 0; i < num; i++)
    delete m[i];
  clear();
}

// atof(s), exactly: a plain decimal with at most 15 significant digits and at most 22 digits
// after the point is m / 10^k with m and 10^k exact doubles, and one IEEE division of exact
// operands rounds correctly, as strtod does (Clinger's fast path). Everything else (exponents,
// hexadecimal, inf, nan, long mantissas) goes to atof itself. Per number this takes about half
// the instructions of std::from_chars (libstdc++ 12) and a sixth of those of atof: a data file
// loads in about 17 % less time than with from_chars and 45 % less than with atof.
static double decimal_atof(const char *s) {
  static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    p++;
  bool negative = false;
  if (*p == '-' || *p == '+')
    negative = *p++ == '-';
  unsigned long long mantissa = 0;
  int digits = 0, fraction_digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++)
    mantissa = mantissa * 10 + (*p - '0');
  if (*p == '.') {
    for (p++; *p >= '0' && *p <= '9'; p++, digits++, fraction_digits++)
      mantissa = mantissa * 10 + (*p - '0');
  }
  if (digits == 0 || digits > 15 || fraction_digits > 22 || *p == 'e' || *p == 'E' || *p == 'x' ||
      *p == 'X')
    return atof(s);
  double v = static_cast<double>(mantissa) / pow10[fraction_digits];
  return negative ? -v : v;
}

// Heights of summits and track points lie between the lowest dry land (the Dead Sea shore,
// about −430 m) and the highest summit (8849 m), with room to spare; a height outside, or NaN,
// is a broken record (a point 100 km high would hide the whole sector behind it).
static bool height_in_range(double h) {
  return h >= Hills::lowest_height && h <= Hills::highest_height;
}

int read_hill_records(const char *file, const HillRecordSink &sink) {
  // Only a regular file is read: a FIFO would block the program until a writer appears,
  // /dev/zero would feed it without end, and a directory yields nothing.
  int not_regular;
  FILE *fp = open_input_file(file, "r", false, &not_regular);
  if (!fp) {
    if (!not_regular)
      perror("fopen");
    return 1;
  }

  // Lines are read in pieces of at most 3999 bytes; the rest of a longer line is a piece of
  // its own. Each piece is split at commas into at most 10 fields. `line` is the number of the
  // line the piece starts in, counted from 1.
  char buf[4000];
  setvbuf(fp, nullptr, _IOFBF, 1 << 16);
  long next_line = 1;
  while (fgets(buf, sizeof(buf), fp)) {
    const long line = next_line;
    if (strchr(buf, '\n'))
      next_line++;
    char *fields[10];
    int n = 0;
    char *rest = buf;
    char *tok;
    while (n < 10 && (tok = strsep(&rest, ",")) != nullptr)
      fields[n++] = tok;

    if (n != 6 && n != 3)
      continue;
    const double height = decimal_atof(fields[n == 6 ? 5 : 2]);
    if (!height_in_range(height)) {
      fprintf(stderr, "%s:%ld: height %.10g m is out of range, line skipped\n", file, line, height);
      continue;
    }
    if (n == 6)
      sink(fields[1], angles::deg2rad(decimal_atof(fields[3])),
           angles::deg2rad(decimal_atof(fields[4])), height);
    else
      sink("", angles::deg2rad(decimal_atof(fields[0])), angles::deg2rad(decimal_atof(fields[1])),
           height);
  }
  fclose(fp);
  return 0;
}

int Hills::load(const char *file) {
  return read_hill_records(file, [this](const char *name, double phi, double lam, double height) {
    add(new Hill(name, phi, lam, height));
  });
}

// The horizon of one viewpoint over an elevation model: every cell within reach is placed in
// the eye's east/north/up frame with Geodesy's formulas and raises the elevation angle of the
// bearing bins it spans at its distance ring; a running maximum over the rings follows.
//
// Notation: s horizontal distance (metres), α bearing (radians from north toward east), ε the
// elevation angle geodesy::elevation(U, s) with refraction; w the cell's width in metres, the
// larger of its north–south and east–west sides on the Gaussian sphere of radius R at the eye.
// A cell's centre stands for the ground across half its width, the bearings α ± w / (4 s): the
// bilinear surface falls from the centre toward lower neighbours, and a sharp top seen across
// the whole width of its cell is drawn half a cell too wide (measured against rendered pictures
// of the same terrain, tests/cli/skyline_test.cpp). Neighbouring cells and rings fill the
// bearings between. Sub-cells near the eye stand for their whole width.
//
// The silhouette is kept apart, sampled at bearings j · δ (δ = silhouette_deg): every edge of
// the triangulated grid (to the west and north neighbour of each node, and one diagonal of each
// cell) is projected
// to its end points (α₁, ε₁), (α₂, ε₂) and raises each sample β between them to
//   ε₁ + (β − α₁) / (α₂ − α₁) · (ε₂ − ε₁).
// Along a bearing through a plane triangle, u = a + b·s, so ε = atan(a / s + b) is monotonic
// in s and the triangle is highest on its boundary: the envelope of the edges is the
// silhouette of the triangulated surface (the curvature term −s² / 2R bends u by less than a
// millimetre across a cell). Of a cell with corner heights a, b (north-west, north-east), c, d
// (south-west, south-east), the triangle (a, b, d) at (x, y) (east, south, in cells; x ≥ y) lies
// y (1 − x) (a + d − b − c) above the bilinear surface: with the diagonal a–d where a + d ≥
// b + c (else b–c) the triangles are nowhere below it, and above it by at most a quarter of
// the difference, at the centre. A sharp top sampled by cells stands higher than its cells
// (measured against rendered pictures, tests/cli/skyline_test.cpp, this choice and the fixed
// a–d diagonal put 80 % of the columns within a pixel, the lower diagonal 75 %). The linear
// interpolation in bearing is exact to second order in
// the edge's angular width θ (an error of about θ² / 8 of the rise across it), which the split
// of near edges into straight pieces of at most 2° keeps below 2e-4 of that rise.

#include "Horizon.h"

#include "Angles.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// atan2 for the millions of cells of a horizon: atan of the ratio t = min / max of |y|, |x| in
// [0, 1] from a table of 4097 values with linear interpolation (error below 5e-9 rad, the
// truncation h² max|atan''| / 8 with h = 1/4096), then the octant. The ring array stores floats,
// which round an elevation of 0.1 rad by 4e-9 rad already; the library's atan2 made the horizon
// of a 1° × 1° 3″ tile take 1.7 times as long. NaN gives NaN; (0, 0) gives 0.
class AtanTable {
public:
  static constexpr int size = 4096;
  AtanTable() {
    for (int i = 0; i <= size; i++)
      v[i] = std::atan(static_cast<double>(i) / size);
  }
  double atan2(double y, double x) const {
    const double ay = std::fabs(y), ax = std::fabs(x);
    if (!(ay == ay) || !(ax == ax))
      return NAN;
    const bool steep = ay > ax;
    const double big = steep ? ay : ax;
    if (big == 0)
      return x < 0 || std::signbit(x) ? (std::signbit(y) ? -angles::pi : angles::pi) : y;
    const double t = (steep ? ax : ay) / big * size;
    const int i = std::min(static_cast<int>(t), size - 1);
    double a = v[i] + (t - i) * (v[i + 1] - v[i]);
    if (steep)
      a = angles::pi / 2 - a;
    if (x < 0)
      a = angles::pi - a;
    return y < 0 ? -a : a;
  }

private:
  double v[size + 1];
};
const AtanTable atan_table;

// Bilinear height of grid `g` at fractional column x, row y (cell units), NaN-aware.
double grid_height(const ElevationGrid &g, double x, double y) {
  x = std::min(std::max(x, 0.0), g.cols - 1.0);
  y = std::min(std::max(y, 0.0), g.rows - 1.0);
  const int c0 = std::min(static_cast<int>(x), std::max(g.cols - 2, 0));
  const int r0 = std::min(static_cast<int>(y), std::max(g.rows - 2, 0));
  const int c1 = std::min(c0 + 1, g.cols - 1), r1 = std::min(r0 + 1, g.rows - 1);
  const float z[4] = {g.at(c0, r0), g.at(c1, r0), g.at(c0, r1), g.at(c1, r1)};
  return ElevationGrid::bilinear(z, x - c0, y - r0);
}
} // namespace

namespace {
Horizon::ProgressHook progress_hook = nullptr;
void *progress_data = nullptr;
std::chrono::steady_clock::duration progress_after = std::chrono::milliseconds(100);

// The window of the model a horizon reads: max_distance (metres on the Gaussian sphere at the
// eye) to each side in latitude and, widened by 1 / cos φ (at most 100 times), in longitude,
// thinned to at most max_cells. False when the model has no cell there.
bool read_window(const ElevationModel &model, const geodesy::Position &eye,
                 const HorizonOptions &opt, ElevationGrid *g) {
  const double radius = geodesy::gaussian_radius(eye.phi);
  const double lat = angles::rad2deg(eye.phi), lon = angles::rad2deg(eye.lam);
  const double span_lat = angles::rad2deg(opt.max_distance / radius);
  const double span_lon =
      angles::rad2deg(opt.max_distance / (radius * std::max(cos(eye.phi), 0.01)));
  return model.read_grid(lat - span_lat, lat + span_lat, lon - span_lon, lon + span_lon,
                         opt.max_cells, g);
}
} // namespace

void Horizon::set_progress_hook(ProgressHook hook, void *data, double after_s) {
  progress_hook = hook;
  progress_data = data;
  progress_after = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(after_s, 0.0)));
}

Horizon::Progress::Progress() : start(std::chrono::steady_clock::now()) {}

void Horizon::Progress::at(double fraction) {
  if (!progress_hook)
    return;
  if (!reported && std::chrono::steady_clock::now() - start < progress_after)
    return;
  reported = true;
  progress_hook(fraction, progress_data);
}

Horizon::Progress::~Progress() {
  if (reported && progress_hook)
    progress_hook(1.0, progress_data);
}

int Horizon::bin_of(double a_alph) const {
  const double a = a_alph - angles::two_pi * std::floor(a_alph / angles::two_pi);
  const int b = static_cast<int>(a / bin_w);
  return b >= nbins ? nbins - 1 : (b < 0 ? 0 : b);
}

double Horizon::max_elevation(double a_alph, double dist) const {
  if (rings == 0 || !(a_alph == a_alph) || !(dist > 0))
    return -HUGE_VAL;
  const double n = std::floor(dist / ring_w);
  if (n < 1)
    return -HUGE_VAL;
  const int i = n >= rings ? rings - 1 : static_cast<int>(n) - 1;
  return elev[static_cast<size_t>(i) * nbins + bin_of(a_alph)];
}

double Horizon::skyline(double a_alph) const {
  if (rings == 0 || !(a_alph == a_alph))
    return -HUGE_VAL;
  return elev[static_cast<size_t>(rings - 1) * nbins + bin_of(a_alph)];
}

double Horizon::silhouette_step() const {
  if (!sil_built)
    build_silhouette();
  return sil.empty() ? 0.0 : sil_w;
}

double Horizon::silhouette(double a_alph) const {
  if (!sil_built)
    build_silhouette();
  if (sil.empty() || !(a_alph == a_alph))
    return -HUGE_VAL;
  const double t = (a_alph - angles::two_pi * std::floor(a_alph / angles::two_pi)) / sil_w;
  const size_t n = sil.size();
  const size_t j = std::min(static_cast<size_t>(t), n - 1);
  const double v0 = sil[j], v1 = sil[j + 1 == n ? 0 : j + 1];
  if (!(v0 > -HUGE_VAL) || !(v1 > -HUGE_VAL))
    return -HUGE_VAL;
  return v0 + (t - j) * (v1 - v0);
}

double Horizon::silhouette_distance(double a_alph) const {
  if (!sil_built)
    build_silhouette();
  if (sil.empty() || !(a_alph == a_alph))
    return NAN;
  const double t = (a_alph - angles::two_pi * std::floor(a_alph / angles::two_pi)) / sil_w;
  const size_t j = std::min(static_cast<size_t>(std::lround(t)), sil.size()) % sil.size();
  return sil[j] > -HUGE_VALF ? sil_s[j] : NAN;
}

double Horizon::skyline_distance(double a_alph) const {
  const double top = skyline(a_alph);
  if (!(top > -HUGE_VAL))
    return NAN;
  const int b = bin_of(a_alph);
  int i = 0;
  while (elev[static_cast<size_t>(i) * nbins + b] < top)
    i++;
  return (i + 1) * ring_w;
}

void Horizon::prepare_silhouette(const std::atomic<bool> *cancel) const {
  if (!sil_built)
    build_silhouette(cancel);
}

Horizon Horizon::without_silhouette() const {
  Horizon c;
  c.eye_pos = eye_pos;
  c.nbins = nbins;
  c.rings = rings;
  c.bin_w = bin_w;
  c.ring_w = ring_w;
  c.thin = thin;
  c.elev = elev;
  c.ridge_pts = ridge_pts;
  c.sil_opt = sil_opt;
  c.sil_built = true;
  return c;
}

size_t Horizon::compute(const ElevationModel &model, const geodesy::Position &eye,
                        const HorizonOptions &opt, const std::atomic<bool> *cancel) {
  eye_pos = eye;
  nbins = std::max(1, static_cast<int>(std::lround(360.0 / opt.bin_deg)));
  bin_w = angles::two_pi / nbins;
  ring_w = opt.ring_m;
  rings = 0;
  thin = 1;
  elev.clear();
  ridge_pts.clear();
  sil_model = &model;
  sil_opt = opt;
  sil_built = false;
  sil.clear();
  sil_s.clear();
  sil_w = 0;
  Progress progress;

  const geodesy::Frame f = geodesy::local_frame(eye);
  const double radius = geodesy::gaussian_radius(eye.phi);
  ElevationGrid g;
  if (!read_window(model, eye, opt, &g))
    return 0;
  thin = std::max(1, static_cast<int>(std::lround(g.dlat / model.cell_lat())));

  const double metres_per_deg = angles::deg2rad(radius);
  const double cell_m =
      std::max(g.dlat * metres_per_deg, g.dlon * metres_per_deg * std::max(cos(eye.phi), 0.01));

  // Rings up to the farthest corner of the window (the farthest point of a box), at most
  // max_distance.
  double far = 0;
  for (int r : {0, g.rows - 1})
    for (int c : {0, g.cols - 1}) {
      const geodesy::Vector p = geodesy::ecef(
          {angles::deg2rad(g.lat0 - r * g.dlat), angles::deg2rad(g.lon0 + c * g.dlon), eye.h});
      double e, n;
      geodesy::east_north(f, p.x, p.y, p.z, &e, &n);
      far = std::max(far, geodesy::horizontal_distance(e, n));
    }
  far = std::min(far + cell_m, opt.max_distance);
  rings = static_cast<int>(far / ring_w) + 1;
  elev.assign(static_cast<size_t>(nbins) * rings, -HUGE_VALF);

  // One point of the ground, at east e, north n, up u (metres, the eye's frame) and horizontal
  // distance s: its ε at (α, s) raises every bin within α ± half_width_m / s.
  const double per_bin = 1.0 / bin_w, per_ring = 1.0 / ring_w;
  auto add = [&](double e, double n, double u, double s, double half_width_m) {
    if (!(s >= 1.0) || s > opt.max_distance)
      return;
    // geodesy::elevation(u, s) and geodesy::bearing(e, n), with the tabulated atan2.
    const float eps = static_cast<float>(atan_table.atan2(u, s) + f.lift_per_metre * s);
    const double a = angles::wrap_two_pi_once(atan_table.atan2(e, n) + angles::two_pi);
    const double half = half_width_m / s;
    long b0 = 0, b1 = nbins - 1;
    if (half < angles::pi) {
      b0 = static_cast<long>(std::floor((a - half) * per_bin));
      b1 = std::min(static_cast<long>(std::floor((a + half) * per_bin)), b0 + nbins - 1);
    }
    float *ring =
        &elev[static_cast<size_t>(std::min(static_cast<int>(s * per_ring), rings - 1)) * nbins];
    for (long b = b0; b <= b1; b++) {
      const long bb = b < 0 ? b + nbins : (b >= nbins ? b - nbins : b);
      if (eps > ring[bb])
        ring[bb] = eps;
    }
  };

  std::vector<double> sin_lam(g.cols), cos_lam(g.cols);
  for (int c = 0; c < g.cols; c++) {
    const double l = angles::deg2rad(g.lon0 + c * g.dlon);
    sin_lam[c] = sin(l);
    cos_lam[c] = cos(l);
  }
  size_t used = 0;
  for (int r = 0; r < g.rows; r++) {
    const double phi = angles::deg2rad(g.lat0 - r * g.dlat);
    const double sp = sin(phi), cp = cos(phi), nr = geodesy::prime_vertical_radius(sp);
    if (r % 64 == 0)
      progress.at(static_cast<double>(r) / g.rows);
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      rings = 0;
      elev.clear();
      sil_built = true;
      return 0;
    }
    for (int c = 0; c < g.cols; c++) {
      const float h = g.at(c, r);
      if (!(h == h))
        continue;
      used++;
      const geodesy::Vector p = geodesy::ecef(sp, cp, sin_lam[c], cos_lam[c], h, nr);
      double e, n;
      geodesy::east_north(f, p.x, p.y, p.z, &e, &n);
      const double s = geodesy::horizontal_distance(e, n);
      if (s > opt.max_distance + cell_m)
        continue;
      // Sub-cells near the eye, so that no point spans more than near_sample_bins bins.
      const double k_real = cell_m / (opt.near_sample_bins * std::max(s, 1.0) * bin_w);
      const int k = k_real <= 1.0 ? 1 : std::min(8, static_cast<int>(std::ceil(k_real)));
      if (k == 1) {
        add(e, n, geodesy::up(f, p.x, p.y, p.z), s, 0.25 * cell_m);
        continue;
      }
      for (int j = 0; j < k; j++)
        for (int i = 0; i < k; i++) {
          const double fx = (i + 0.5) / k - 0.5, fy = (j + 0.5) / k - 0.5;
          const double hs = grid_height(g, c + fx, r + fy);
          if (!(hs == hs))
            continue;
          const double ps = angles::deg2rad(g.lat0 - (r + fy) * g.dlat);
          const double ls = angles::deg2rad(g.lon0 + (c + fx) * g.dlon);
          const double sps = sin(ps);
          const geodesy::Vector q = geodesy::ecef(sps, cos(ps), sin(ls), cos(ls), hs,
                                                  geodesy::prime_vertical_radius(sps));
          double qe, qn;
          geodesy::east_north(f, q.x, q.y, q.z, &qe, &qn);
          add(qe, qn, geodesy::up(f, q.x, q.y, q.z), geodesy::horizontal_distance(qe, qn),
              0.5 * cell_m / k);
        }
    }
  }
  if (used == 0) {
    rings = 0;
    elev.clear();
    return 0;
  }
  // The nearer ridges of each bin, from the rings' own maxima before the running maximum: a
  // crest is the last ring of a rise above all nearer terrain that the ground behind it then
  // falls below by ridge_margin_m at the crest's distance (as seen from the eye, the angle
  // ridge_margin_m / s). Rings without a cell in the bin say nothing. The crest that forms the
  // skyline is left out.
  ridge_pts.clear();
  // Ring by ring, each bin's running maximum over the rings (in place), and with it the nearer
  // ridges: below[b] is the height the ground behind the bin's crest must fall under (the crest
  // less the margin's angle at its distance), crest_ring[b] the crest's ring (−1: none open).
  std::vector<float> below(nbins, -HUGE_VALF);
  std::vector<int> crest_ring(nbins, -1);
  for (int i = 0; i < rings; i++) {
    float *row = &elev[static_cast<size_t>(i) * nbins];
    const float *prev = i > 0 ? row - nbins : nullptr;
    const float margin = static_cast<float>(opt.ridge_margin_m / ((i + 0.5) * ring_w));
    for (int b = 0; b < nbins; b++) {
      const float v = row[b], seen = prev ? prev[b] : -HUGE_VALF;
      if (v > seen) {
        below[b] = v - margin;
        crest_ring[b] = i;
      } else {
        if (v < below[b] && v > -HUGE_VALF && crest_ring[b] >= 0) {
          // (a ring without a cell in the bin, −∞, says nothing)
          ridge_pts.push_back({b, seen, static_cast<float>((crest_ring[b] + 0.5) * ring_w)});
          crest_ring[b] = -1;
          below[b] = -HUGE_VALF;
        }
        row[b] = seen;
      }
    }
  }
  const float *last = &elev[static_cast<size_t>(rings - 1) * nbins];
  ridge_pts.erase(std::remove_if(ridge_pts.begin(), ridge_pts.end(),
                                 [&](const Ridge &k) { return !(k.eps < last[k.bin]); }),
                  ridge_pts.end());
  std::stable_sort(ridge_pts.begin(), ridge_pts.end(),
                   [](const Ridge &p, const Ridge &q) { return p.bin < q.bin; });
  return used;
}

void Horizon::build_silhouette(const std::atomic<bool> *cancel) const {
  sil_built = true;
  if (rings == 0 || !sil_model || !(sil_opt.silhouette_deg > 0))
    return;
  Progress progress;
  // The window compute() read, read again (from the model's tile cache when it fits there).
  const geodesy::Frame f = geodesy::local_frame(eye_pos);
  ElevationGrid g;
  if (!read_window(*sil_model, eye_pos, sil_opt, &g))
    return;

  // The silhouette's samples and the edges of the grid that raise them.
  const long nsil =
      sil_opt.silhouette_deg > 0 ? std::max(1L, std::lround(360.0 / sil_opt.silhouette_deg)) : 0;
  if (nsil > 0) {
    sil_w = angles::two_pi / nsil;
    sil.assign(static_cast<size_t>(nsil), -HUGE_VALF);
    sil_s.assign(static_cast<size_t>(nsil), NAN);
  }
  const double per_sample = nsil > 0 ? 1.0 / sil_w : 0;
  // The lowest sample of each block of `block` samples (the last block may be shorter), brought
  // up to date every few rows: edges wholly below it are skipped.
  constexpr long block = 32;
  const long nblocks = nsil > 0 ? (nsil + block - 1) / block : 0;
  std::vector<float> block_min(static_cast<size_t>(nblocks), -HUGE_VALF);
  auto update_block_min = [&]() {
    for (long k = 0; k < nblocks; k++) {
      float m = HUGE_VALF;
      for (long j = k * block; j < std::min(nsil, (k + 1) * block); j++)
        m = std::min(m, sil[j]);
      block_min[k] = m;
    }
  };
  // The line from (α₁, ε₁) to (α₂, ε₂), at most half a turn wide, raises the samples between.
  auto raise = [&](double a1, double e1, double s1, double a2, double e2, double s2) {
    double d = a2 - a1;
    if (d > angles::pi)
      d -= angles::two_pi;
    else if (d < -angles::pi)
      d += angles::two_pi;
    if (d < 0) {
      a1 += d;
      d = -d;
      std::swap(e1, e2);
      std::swap(s1, s2);
    }
    if (!(d > 0))
      return;
    // ceil and floor of the ends in samples (the casts truncate toward zero).
    const double x0 = a1 * per_sample, x1 = (a1 + d) * per_sample;
    long j0 = static_cast<long>(x0), j1 = static_cast<long>(x1);
    j0 += j0 < x0;
    j1 -= j1 > x1;
    if (j1 < j0)
      return;
    // Below the lowest sample of the blocks it spans (a value from earlier rows, never above
    // the current one, as samples only rise): it raises none.
    long k0 = (j0 + nsil) / block, k1 = (j1 + nsil) / block;
    if (k1 - k0 <= 1) {
      k0 -= k0 >= nblocks ? nblocks : 0;
      k1 -= k1 >= nblocks ? nblocks : 0;
      k1 -= k1 >= nblocks ? nblocks : 0;
      const float top = static_cast<float>(std::max(e1, e2));
      if (top <= block_min[k0] && top <= block_min[k1])
        return;
    }
    const double slope = (e2 - e1) / d;
    for (long j = j0; j <= j1; j++) {
      const double t = j * sil_w - a1;
      const float e = static_cast<float>(e1 + t * slope);
      const long jj = j < 0 ? j + nsil : (j >= nsil ? j - nsil : j);
      if (e > sil[jj]) {
        sil[jj] = e;
        sil_s[jj] = static_cast<float>(s1 + t / d * (s2 - s1));
      }
    }
  };
  // A grid node seen from the eye.
  struct Seen {
    double east = 0, north = 0, up = 0; ///< metres in the eye's frame
    double a = 0, e = 0, s = 0;         ///< atan2(east, north), ε, horizontal distance
    bool ok = false;
  };
  // The point at (east, north, up) metres in the eye's frame.
  auto see = [&](double east, double north, double u) {
    Seen v;
    v.east = east;
    v.north = north;
    v.up = u;
    v.s = geodesy::horizontal_distance(east, north);
    v.a = atan_table.atan2(east, north);
    v.e = atan_table.atan2(u, v.s) + f.lift_per_metre * v.s;
    v.ok = v.s >= 1.0 && v.s <= sil_opt.max_distance;
    return v;
  };
  const double max_piece = angles::deg2rad(2.0);
  // The edge from p to q: the straight segment between the two nodes, in pieces at most
  // max_piece wide in bearing near the eye.
  auto edge = [&](const Seen &p, const Seen &q) {
    if (!p.ok || !q.ok)
      return;
    double d = std::fabs(q.a - p.a);
    if (d > angles::pi)
      d = angles::two_pi - d;
    if (d <= max_piece) {
      raise(p.a, p.e, p.s, q.a, q.e, q.s);
      return;
    }
    const int pieces = std::min(64, static_cast<int>(std::ceil(d / max_piece)));
    Seen prev = p;
    for (int k = 1; k <= pieces; k++) {
      const double t = static_cast<double>(k) / pieces;
      const Seen next = k == pieces
                            ? q
                            : see(p.east + t * (q.east - p.east), p.north + t * (q.north - p.north),
                                  p.up + t * (q.up - p.up));
      if (prev.ok && next.ok)
        raise(prev.a, prev.e, prev.s, next.a, next.e, next.s);
      prev = next;
    }
  };
  std::vector<Seen> seen_prev(g.cols), seen_cur(g.cols);

  std::vector<double> sin_lam(g.cols), cos_lam(g.cols);
  for (int c = 0; c < g.cols; c++) {
    const double l = angles::deg2rad(g.lon0 + c * g.dlon);
    sin_lam[c] = sin(l);
    cos_lam[c] = cos(l);
  }
  for (int r = 0; r < g.rows; r++) {
    const double phi = angles::deg2rad(g.lat0 - r * g.dlat);
    const double sp = sin(phi), cp = cos(phi), nr = geodesy::prime_vertical_radius(sp);
    seen_prev.swap(seen_cur);
    if (r % 16 == 0)
      update_block_min();
    if (r % 64 == 0)
      progress.at(static_cast<double>(r) / g.rows);
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      sil.clear();
      sil_s.clear();
      sil_w = 0;
      return;
    }
    for (int c = 0; c < g.cols; c++) {
      const float h = g.at(c, r);
      seen_cur[c] = Seen();
      if (!(h == h))
        continue;
      const geodesy::Vector p = geodesy::ecef(sp, cp, sin_lam[c], cos_lam[c], h, nr);
      double e, n;
      geodesy::east_north(f, p.x, p.y, p.z, &e, &n);
      const Seen &v = seen_cur[c] = see(e, n, geodesy::up(f, p.x, p.y, p.z));
      if (c > 0)
        edge(seen_cur[c - 1], v);
      if (r > 0) {
        edge(seen_prev[c], v);
        // The cell's diagonal between the pair of opposite corners higher in sum: the two
        // triangles are then nowhere below the bilinear surface (see the top).
        if (c > 0) {
          if (g.at(c - 1, r - 1) + h >= g.at(c, r - 1) + g.at(c - 1, r))
            edge(seen_prev[c - 1], v);
          else
            edge(seen_prev[c], seen_cur[c - 1]);
        }
      }
    }
  }
}

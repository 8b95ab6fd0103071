// The camera from the skyline: a coarse search of the direction over the full turn against
// the terrain's horizon, then Gauss–Newton on the picture positions of the two skylines.
//
// Notation: photograph column i at picture position (xᵢ, yᵢ) (pixels from the centre, x right,
// y down) with confidence wᵢ; for the scale f (pixels) its direction relative to the camera
// without nick or tilt is the bearing offset βᵢ and elevation εᵢ (rectilinear: βᵢ =
// atan2(xᵢ, f), εᵢ = atan2(−yᵢ, √(xᵢ² + f²)); cylindrical: βᵢ = xᵢ / f, εᵢ = atan(−yᵢ / f)).
// T(α) is the terrain's skyline elevation (Horizon::skyline, radians, up positive) at bearing α
// (radians from north toward east), linear between bin centres. For the centre bearing α the
// differences rᵢ = εᵢ − T(α + βᵢ) are fitted robustly by rᵢ ≈ a + b βᵢ (started at the mode
// of the rᵢ, the ±c window of most weight, then twice over the residuals under 2c and c), so
// that the nick ν = −a (the centre looks up by ν, the terrain drops by ν in the picture) and
// the tilt τ = b (tilt > 0 raises the horizon toward the right). The coarse cost is Σ wᵢ min(eᵢ²,
// c²) / Σ wᵢ with eᵢ the fit's residuals and c = cap_deg, a column without terrain counted as c².
// The valleys of lowest coarse cost (at least 2° apart) are candidates. Each is refined: the
// refinement minimises Σ wᵢ min(dᵢ², C²) with dᵢ = yᵢ − y_T(xᵢ), y_T the horizon_polyline of the
// panorama at the candidate camera, by Gauss–Newton on the columns with |dᵢ| < C (truncated
// least squares, C halving from 2 cap_deg to cap_px). A refined candidate is judged by its
// inlier share, Σ vᵢ [|dᵢ| < tolerance] / Σ vᵢ with vᵢ = wᵢ (0.2 + min(1, |skyline slope| / 0.3));
// the best wins, the margin is its share over the best share of a candidate more than 1° away
// (one tilted beyond max_tilt_deg cannot win but still counts as such a rival).

#include "Orientation.h"

#include "Angles.h"
#include "LineOfSight.h"
#include "Panorama.h"
#include "Picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Sample {
  double x, y, w; ///< picture position and confidence of a photograph column
  /// Weight of the column in the judgement: its confidence times 0.2 + min(1, |slope| / 0.3),
  /// the slope of the photograph's skyline there (pixels per pixel). A flat stretch of horizon
  /// fits in any direction; the flanks of the peaks tell directions apart.
  double info;
};

// The photograph's columns with some evidence.
std::vector<Sample> samples_of(const PhotoSkyline &sky, double min_conf) {
  std::vector<Sample> out;
  const size_t n = sky.x.size();
  for (size_t i = 0; i < n; i++)
    if (sky.conf[i] >= min_conf) {
      const size_t a = i >= 2 ? i - 2 : 0, b = std::min(n - 1, i + 2);
      const double slope = b > a ? std::fabs(sky.y[b] - sky.y[a]) / (sky.x[b] - sky.x[a]) : 0;
      out.push_back(
          {sky.x[i], sky.y[i], sky.conf[i], sky.conf[i] * (0.2 + std::min(1.0, slope / 0.3))});
    }
  return out;
}

// A candidate camera of the coarse search: the bottom of one valley of the cost over the
// direction.
struct Coarse {
  double cost = HUGE_VAL;
  double a_direction = 0, a_nick = 0, a_tilt = 0; ///< radians
  double scale = 0;                               ///< pixels
};

// Weighted line fit r ≈ a + b β over the samples whose residual is under the cap.
void fit_line(const std::vector<double> &beta, const std::vector<double> &r,
              const std::vector<double> &w, double cap, double *a, double *b) {
  for (int it = 0; it < 3; it++) {
    double s = 0, sb = 0, sr = 0, sbb = 0, sbr = 0;
    for (size_t i = 0; i < r.size(); i++) {
      if (std::isnan(r[i]))
        continue;
      const double e = r[i] - *a - *b * beta[i];
      if (std::fabs(e) >= cap)
        continue;
      s += w[i];
      sb += w[i] * beta[i];
      sr += w[i] * r[i];
      sbb += w[i] * beta[i] * beta[i];
      sbr += w[i] * beta[i] * r[i];
    }
    if (s <= 0)
      return;
    const double det = s * sbb - sb * sb;
    if (det > 1e-12 * s * s) {
      *b = std::max(-0.12, std::min(0.12, (s * sbr - sb * sr) / det));
      *a = (sr - *b * sb) / s;
    } else {
      *a = sr / s;
    }
  }
}

// The coarse search at scale f over every bin of the horizon: the `keep` valleys of lowest
// cost, at least 2° apart, best first.
std::vector<Coarse> coarse_search(const Horizon &hz, const std::vector<Sample> &smp, double f,
                                  bool cylindrical, const OrientOptions &opt, size_t keep) {
  std::vector<Coarse> out;
  const int n = hz.bins();
  const double bw = hz.bin_width();
  std::vector<double> T(n);
  for (int b = 0; b < n; b++) {
    const double e = hz.skyline((b + 0.5) * bw);
    T[b] = e > -HUGE_VAL ? e : NAN;
  }
  // At most 240 columns: the coarse search needs the shape, not every column.
  const size_t stride = std::max<size_t>(1, smp.size() / 240);
  std::vector<double> beta, eps, w;
  std::vector<int> idx;
  std::vector<double> frac;
  for (size_t i = 0; i < smp.size(); i += stride) {
    const double x = smp[i].x, y = smp[i].y;
    const double be = cylindrical ? x / f : std::atan2(x, f);
    const double ep = cylindrical ? std::atan(-y / f) : std::atan2(-y, std::hypot(x, f));
    beta.push_back(be);
    eps.push_back(ep);
    w.push_back(smp[i].w);
    const double u = be / bw - 0.5;
    const double fl = std::floor(u);
    idx.push_back(static_cast<int>(fl));
    frac.push_back(u - fl);
  }
  const size_t m = beta.size();
  if (m < 8)
    return out;
  double wsum = 0;
  for (double v : w)
    wsum += v;
  const double cap = angles::deg2rad(opt.cap_deg);
  std::vector<double> cost(n, HUGE_VAL), na(n, 0), nb(n, 0);
  std::vector<double> r(m);
  std::vector<std::pair<double, double>> tmp; // (residual, weight)
  tmp.reserve(m);
  for (int k = 0; k < n; k++) {
    tmp.clear();
    for (size_t i = 0; i < m; i++) {
      int b0 = (k + idx[i]) % n;
      if (b0 < 0)
        b0 += n;
      const int b1 = b0 + 1 == n ? 0 : b0 + 1;
      const double t = T[b0] * (1 - frac[i]) + T[b1] * frac[i];
      r[i] = eps[i] - t;
      if (!std::isnan(r[i]))
        tmp.push_back({r[i], w[i]});
    }
    if (tmp.size() < m / 2)
      continue;
    // The offset most columns agree on (the mode: the window of ±cap holding the largest
    // weight, its weighted mean) starts the line fit; a median would be pulled off by a
    // stretch of cloud, foreground or terrain beyond the model.
    std::sort(tmp.begin(), tmp.end());
    double a = tmp[tmp.size() / 2].first, b = 0;
    {
      double win = 0, wr = 0, best_w = -1;
      size_t lo = 0;
      for (size_t hi = 0; hi < tmp.size(); hi++) {
        win += tmp[hi].second;
        wr += tmp[hi].second * tmp[hi].first;
        while (tmp[hi].first - tmp[lo].first > 2 * cap) {
          win -= tmp[lo].second;
          wr -= tmp[lo].second * tmp[lo].first;
          lo++;
        }
        if (win > best_w && win > 0) {
          best_w = win;
          a = wr / win;
        }
      }
    }
    fit_line(beta, r, w, 2 * cap, &a, &b);
    fit_line(beta, r, w, cap, &a, &b);
    double c = 0;
    for (size_t i = 0; i < m; i++) {
      const double e = std::isnan(r[i]) ? cap : r[i] - a - b * beta[i];
      c += w[i] * std::min(e * e, cap * cap);
    }
    cost[k] = c / wsum;
    na[k] = a;
    nb[k] = b;
  }
  // Valley bottoms: bins no higher than every bin within 2° on either side.
  const int excl = static_cast<int>(std::ceil(angles::deg2rad(2.0) / bw));
  std::vector<int> minima;
  for (int k = 0; k < n; k++) {
    if (!(cost[k] < HUGE_VAL))
      continue;
    bool lowest = true;
    for (int d = 1; d <= excl && lowest; d++)
      lowest = cost[k] <= cost[(k + d) % n] && cost[k] < cost[(k - d + n) % n];
    if (lowest)
      minima.push_back(k);
  }
  std::sort(minima.begin(), minima.end(), [&](int x, int y) { return cost[x] < cost[y]; });
  for (size_t i = 0; i < minima.size() && i < keep; i++) {
    const int k = minima[i];
    Coarse c;
    c.cost = cost[k];
    c.a_direction = k * bw; // bin k's samples were looked up at α = k · bin width
    c.a_nick = -na[k];
    c.a_tilt = nb[k];
    c.scale = f;
    out.push_back(c);
  }
  return out;
}

// Half the bearing range, radians, that can reach a picture of width × height pixels at the
// panorama's scale: 1.5 times the half diagonal's angle (rectilinear) or the half width's
// (cylindrical), plus 2°, at most π. The factor covers nick and tilt: off the horizon a
// bearing offset β is at least β · cos(max(|ε|, |ν|)) from the axis, and cos 48° > 1 / 1.5.
double view_half_range(Panorama *pan, int width, int height) {
  const double f = pan->parms.scale;
  const bool cyl = pan->get_projection() == Camera::PROJECTION_CYLINDRICAL;
  const double half =
      cyl ? 0.5 * std::hypot(width, height) / f : std::atan(0.5 * std::hypot(width, height) / f);
  return std::min(angles::pi, 1.5 * half + angles::deg2rad(2.0));
}

// The horizon's polyline in picture coordinates at the panorama's current camera: each bearing
// bin's highest elevation at the bin's centre, the values the coarse search matches, over the
// bins within `half_range` radians of the centre's bearing; a bin without terrain or outside
// the view ends a run (a pair of NaNs).
std::vector<double> horizon_polyline(Panorama *pan, double half_range) {
  std::vector<double> xy;
  const Horizon &hz = pan->get_line_of_sight().horizon();
  if (hz.empty())
    return xy;
  const double w = hz.bin_width();
  const int first = static_cast<int>(std::floor((pan->parms.a_direction - half_range) / w));
  const int last = std::min(first + hz.bins(),
                            static_cast<int>(std::ceil((pan->parms.a_direction + half_range) / w)));
  bool in_run = false;
  for (int b = first; b <= last; b++) {
    const double a = (b + 0.5) * w;
    const double a_wrapped = a - angles::two_pi * std::floor(a / angles::two_pi);
    const double e = hz.skyline(a_wrapped);
    double x, y;
    if (e > -HUGE_VAL && pan->get_coordinates(a_wrapped, e, &x, &y) == 0 && std::isfinite(x) &&
        std::isfinite(y)) {
      xy.push_back(x);
      xy.push_back(y);
      in_run = true;
    } else if (in_run) {
      xy.push_back(NAN);
      xy.push_back(NAN);
      in_run = false;
    }
  }
  return xy;
}

// The terrain's skyline y at every picture column (NaN where it has none), from the horizon's
// polyline at the panorama's current camera.
void terrain_columns(Panorama *pan, int width, int height, std::vector<double> *yc) {
  yc->assign(width + 1, NAN);
  const std::vector<double> xy = horizon_polyline(pan, view_half_range(pan, width, height));
  for (size_t i = 0; i + 3 < xy.size(); i += 2) {
    const double x0 = xy[i], y0 = xy[i + 1], x1 = xy[i + 2], y1 = xy[i + 3];
    if (std::isnan(x0) || std::isnan(x1) || x1 <= x0)
      continue;
    const int c0 = std::max(0, static_cast<int>(std::ceil(x0 + 0.5 * width)));
    const int c1 = std::min(width, static_cast<int>(std::floor(x1 + 0.5 * width)));
    for (int c = c0; c <= c1; c++) {
      const double t = (c - 0.5 * width - x0) / (x1 - x0);
      (*yc)[c] = y0 + t * (y1 - y0);
    }
  }
}

double at_column(const std::vector<double> &yc, int width, double x) {
  const double u = x + 0.5 * width;
  if (!(u >= 0) || u > width)
    return NAN;
  const int c = std::min(width - 1, static_cast<int>(u));
  const double t = u - c;
  return yc[c] * (1 - t) + yc[c + 1] * t;
}

struct Residuals {
  std::vector<double> d; ///< yᵢ − y_T(xᵢ), NaN without terrain
};

Residuals residuals(Panorama *pan, int width, int height, const std::vector<Sample> &smp) {
  std::vector<double> yc;
  terrain_columns(pan, width, height, &yc);
  Residuals r;
  r.d.resize(smp.size());
  for (size_t i = 0; i < smp.size(); i++)
    r.d[i] = smp[i].y - at_column(yc, width, smp[i].x);
  return r;
}

void set_params(Panorama *pan, const double *p, int np, double scale0) {
  pan->parms.a_direction = p[0] - angles::two_pi * std::floor(p[0] / angles::two_pi);
  pan->parms.a_nick = p[1];
  pan->parms.a_tilt = p[2];
  pan->parms.scale = np > 3 ? scale0 * std::exp(p[3]) : scale0;
}

// Solves the n × n system A x = b (n ≤ 4) by Gaussian elimination with pivoting; false when
// singular.
bool solve(double A[4][4], double *b, int n) {
  for (int c = 0; c < n; c++) {
    int piv = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(A[r][c]) > std::fabs(A[piv][c]))
        piv = r;
    if (std::fabs(A[piv][c]) < 1e-300)
      return false;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < n; r++) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < n; k++)
        A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; c--) {
    for (int k = c + 1; k < n; k++)
      b[c] -= A[c][k] * b[k];
    b[c] /= A[c][c];
  }
  return true;
}

// Truncated least squares on the picture residuals, caps shrinking from `cap0` to `cap1`
// pixels. p: centre bearing, nick, tilt (radians) and with np = 4 the log of the scale's
// factor.
void refine(Panorama *pan, int width, int height, const std::vector<Sample> &smp, double *p, int np,
            double scale0, double cap0, double cap1) {
  const double h[4] = {2e-4, 2e-4, 2e-4, 1e-3};
  for (int it = 0; it < 10; it++) {
    const double cap = std::max(cap1, cap0 * std::pow(0.5, it));
    set_params(pan, p, np, scale0);
    const Residuals r0 = residuals(pan, width, height, smp);
    std::vector<Residuals> dp(np), dm(np);
    for (int j = 0; j < np; j++) {
      double q[4] = {p[0], p[1], p[2], np > 3 ? p[3] : 0};
      q[j] += h[j];
      set_params(pan, q, np, scale0);
      dp[j] = residuals(pan, width, height, smp);
      q[j] -= 2 * h[j];
      set_params(pan, q, np, scale0);
      dm[j] = residuals(pan, width, height, smp);
    }
    double A[4][4] = {}, g[4] = {};
    int used = 0;
    for (size_t i = 0; i < smp.size(); i++) {
      const double d = r0.d[i];
      if (std::isnan(d) || std::fabs(d) >= cap)
        continue;
      double J[4];
      bool ok = true;
      for (int j = 0; j < np; j++) {
        J[j] = (dp[j].d[i] - dm[j].d[i]) / (2 * h[j]);
        ok = ok && std::isfinite(J[j]);
      }
      if (!ok)
        continue;
      used++;
      for (int a = 0; a < np; a++) {
        g[a] -= smp[i].w * J[a] * d;
        for (int b = 0; b < np; b++)
          A[a][b] += smp[i].w * J[a] * J[b];
      }
    }
    if (used < 2 * np)
      break;
    for (int a = 0; a < np; a++)
      A[a][a] *= 1.0 + 1e-6;
    if (!solve(A, g, np))
      break;
    for (int j = 0; j < np; j++)
      p[j] += g[j];
    if (std::fabs(g[0]) < 1e-6 && cap <= cap1)
      break;
  }
  set_params(pan, p, np, scale0);
}

// How well the panorama's current camera puts the terrain's skyline on the photograph's.
struct Judged {
  double inliers = 0;      ///< weighted share of the columns within the inlier tolerance
  double rms_px = NAN;     ///< RMS of those
  double relief_px = 0;    ///< range of the terrain's skyline about its straight-line fit
  double max_rms = 0;      ///< the RMS the rules allow at this scale, pixels
  size_t with_terrain = 0; ///< columns where the terrain has a skyline
};

Judged judge(Panorama *pan, int width, int height, const std::vector<Sample> &smp,
             const OrientOptions &opt) {
  Judged j;
  std::vector<double> yc;
  terrain_columns(pan, width, height, &yc);
  // Tolerances in pixels grow with the picture (a larger picture of the same view has larger
  // residuals in pixels) and with the scale: a model of 3″ cells draws its ridges to about
  // 0.1° at a few kilometres.
  const double height_factor = std::max(1.0, height / 1000.0);
  const double tan_tenth = std::tan(angles::deg2rad(0.1));
  const double inlier_px = std::max(0.5 * opt.cap_px * height_factor, pan->parms.scale * tan_tenth);
  j.max_rms = std::max(opt.max_rms_px * height_factor, 0.8 * pan->parms.scale * tan_tenth);
  double wall = 0, win = 0, ss = 0;
  std::vector<double> tx, ty;
  for (const Sample &s : smp) {
    wall += s.info;
    const double yt = at_column(yc, width, s.x);
    if (std::isnan(yt))
      continue;
    tx.push_back(s.x);
    ty.push_back(yt);
    const double d = s.y - yt;
    if (std::fabs(d) < inlier_px) {
      win += s.info;
      ss += s.info * d * d;
    }
  }
  j.with_terrain = tx.size();
  j.inliers = wall > 0 ? win / wall : 0;
  j.rms_px = win > 0 ? std::sqrt(ss / win) : NAN;
  if (tx.size() > 2) {
    double mx = 0, my = 0;
    for (size_t i = 0; i < tx.size(); i++)
      mx += tx[i], my += ty[i];
    mx /= tx.size();
    my /= tx.size();
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < tx.size(); i++)
      sxy += (tx[i] - mx) * (ty[i] - my), sxx += (tx[i] - mx) * (tx[i] - mx);
    const double slope = sxx > 0 ? sxy / sxx : 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (size_t i = 0; i < tx.size(); i++) {
      const double e = ty[i] - my - slope * (tx[i] - mx);
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    }
    j.relief_px = hi - lo;
  }
  return j;
}

} // namespace

namespace {
OrientResult match(Panorama *pan, int width, int height, bool focal_known, const OrientOptions &opt,
                   PhotoSkyline sky);
OrientResult orient_panorama(Panorama *pan, const PixelImage &pixels, bool focal_known,
                             const OrientOptions &opt, const std::atomic<bool> *cancel);

std::string margin_reason(double margin) {
  char buf[100];
  snprintf(buf, sizeof(buf), "the skyline fits other directions almost as well (margin %.2f)",
           margin);
  return buf;
}
} // namespace

OrientResult orient(Picture *pic, bool focal_known, const OrientOptions &opt) {
  if (!pic->loaded() || pic->pixels().empty()) {
    OrientResult res;
    res.reason = "the picture has no pixels";
    return res;
  }
  return orient_panorama(pic->panorama(), pic->pixels(), focal_known, opt, nullptr);
}

OrientInput orient_input(const Picture &pic) {
  OrientInput in;
  if (!pic.loaded())
    return in;
  in.pixels = pic.pixels();
  in.camera = pic.panorama()->camera();
  in.terrain = pic.panorama()->get_line_of_sight().shared_terrain();
  // The focal length counts as known from the record or EXIF; else it is searched.
  const double f35 = pic.metadata().focal_length_35mm();
  in.focal_known = pic.has_vardel_info() || (std::isfinite(f35) && f35 > 0);
  return in;
}

OrientResult orient(const OrientInput &in, const OrientOptions &opt,
                    const std::atomic<bool> *cancel) {
  OrientResult res;
  if (in.pixels.empty()) {
    res.reason = "the picture has no pixels";
    return res;
  }
  // A panorama of its own without hills: only the viewpoint, the camera and the terrain
  // matter to the match, and its horizon is computed here on the calling thread.
  Panorama pan;
  pan.set_projection(in.camera.projection);
  pan.set_view_lat(in.camera.lat);
  pan.set_view_long(in.camera.lon);
  pan.set_view_height(in.camera.height);
  pan.parms = in.camera.view;
  pan.set_terrain(in.terrain);
  return orient_panorama(&pan, in.pixels, in.focal_known, opt, cancel);
}

namespace {

OrientResult orient_panorama(Panorama *pan, const PixelImage &pixels, bool focal_known,
                             const OrientOptions &opt, const std::atomic<bool> *cancel) {
  OrientResult res;
  const auto cancelled = [cancel, &res] {
    if (cancel && cancel->load()) {
      res.reason = "cancelled";
      return true;
    }
    return false;
  };
  if (!pan->get_line_of_sight().terrain()) {
    res.reason = "no elevation model";
    return res;
  }
  if (std::isnan(pan->get_view_lat()) || std::isnan(pan->get_view_long())) {
    res.reason = "the picture has no position";
    return res;
  }
  // Stage 3 brings the horizon to the viewpoint.
  pan->set_direction(pan->get_direction());
  const Horizon &hz = pan->get_line_of_sight().horizon();
  if (hz.empty()) {
    res.reason = "the terrain has no data around the viewpoint";
    return res;
  }
  // One match per skyline of the photograph: found with the weights of the edges above the
  // boundary the options list. The confident match of most support (inliers × margin) wins;
  // without one, the one of most support gives the reason.
  std::vector<double> weights = opt.skyline_edge_weights;
  if (weights.empty())
    weights.push_back(PhotoSkylineOptions().edge_above_weight);
  std::vector<OrientResult> all;
  size_t best = 0;
  for (double ew : weights) {
    if (cancelled())
      return res;
    PhotoSkylineOptions so;
    so.edge_above_weight = ew;
    all.push_back(
        match(pan, pixels.width, pixels.height, focal_known, opt, find_photo_skyline(pixels, so)));
    const OrientResult &r = all.back(), &b = all[best];
    if ((r.ok && !b.ok) || (r.ok == b.ok && r.inliers * r.margin > b.inliers * b.margin))
      best = all.size() - 1;
  }
  if (cancelled())
    return res;
  res = std::move(all[best]);
  return res;
}

} // namespace

namespace {

// The match of the photograph's skyline `sky` against the terrain's horizon (see orient()).
// The panorama's horizon is at the viewpoint.
OrientResult match(Panorama *pan, int width, int height, bool focal_known, const OrientOptions &opt,
                   PhotoSkyline sky) {
  OrientResult res;
  const ViewParams saved = pan->parms;
  const Horizon &hz = pan->get_line_of_sight().horizon();
  res.skyline = std::move(sky);
  const double share = res.skyline.sky_share();
  if (share < opt.min_sky_share) {
    res.reason = "no sky found in the picture";
    return res;
  }
  const std::vector<Sample> smp = samples_of(res.skyline, 0.1);
  const bool cyl = pan->get_projection() == Camera::PROJECTION_CYLINDRICAL;

  // Coarse: over the full turn, at the picture's scale or at each focal length of the range.
  std::vector<double> scales;
  if (focal_known)
    scales.push_back(saved.scale);
  else
    for (double f35 : opt.focal_range)
      scales.push_back(width * f35 / 35.0);
  std::vector<Coarse> cands;
  for (double f : scales) {
    const std::vector<Coarse> c = coarse_search(hz, smp, f, cyl, opt, opt.candidates);
    cands.insert(cands.end(), c.begin(), c.end());
  }
  std::sort(cands.begin(), cands.end(),
            [](const Coarse &x, const Coarse &y) { return x.cost < y.cost; });
  if (cands.size() > opt.candidates)
    cands.resize(opt.candidates);
  if (cands.empty()) {
    res.reason = "the terrain has no data in any direction the picture could show";
    pan->parms = saved;
    pan->set_direction(pan->get_direction());
    return res;
  }

  // Each candidate refined on the picture positions and judged there; the one with the most
  // columns in agreement wins, the runner-up gives the margin.
  const int np = focal_known ? 3 : 4;
  Judged best, second;
  best.inliers = second.inliers = -HUGE_VAL;
  ViewParams best_params = saved;
  std::vector<std::pair<double, double>> rivals; // (centre bearing, inlier share)
  for (const Coarse &c : cands) {
    pan->parms = saved;
    double p[4] = {c.a_direction, c.a_nick, c.a_tilt, 0};
    refine(pan, width, height, smp, p, np, c.scale, angles::deg2rad(opt.cap_deg) * c.scale * 2,
           opt.cap_px);
    const Judged j = judge(pan, width, height, smp, opt);
    // A refinement that wandered far from its candidate found some other fit than the one
    // the coarse search saw: dropped.
    if (std::fabs(angles::wrap_pi(pan->parms.a_direction - c.a_direction)) > angles::deg2rad(1.5) ||
        std::fabs(pan->parms.a_nick - c.a_nick) > angles::deg2rad(2.0))
      continue;
    // A fit tilted beyond max_tilt_deg cannot win, but it still rivals the winner.
    if (std::fabs(pan->parms.a_tilt) > angles::deg2rad(opt.max_tilt_deg)) {
      rivals.push_back({pan->parms.a_direction, j.inliers});
      continue;
    }
    // A refined candidate within 1° of a better one is the same match.
    if (best.inliers > -HUGE_VAL &&
        std::fabs(angles::wrap_pi(pan->parms.a_direction - best_params.a_direction)) <
            angles::deg2rad(1.0)) {
      if (j.inliers > best.inliers) {
        best = j;
        best_params = pan->parms;
      }
      continue;
    }
    if (j.inliers > best.inliers) {
      second = best;
      best = j;
      best_params = pan->parms;
    } else if (j.inliers > second.inliers) {
      second = j;
    }
  }
  if (best.inliers == -HUGE_VAL) {
    res.reason = "no direction fits the skyline";
    pan->parms = saved;
    pan->set_direction(pan->get_direction());
    return res;
  }
  double runner_up = second.inliers;
  for (const auto &rv : rivals)
    if (std::fabs(angles::wrap_pi(rv.first - best_params.a_direction)) >= angles::deg2rad(1.0))
      runner_up = std::max(runner_up, rv.second);
  pan->parms = best_params;
  res.inliers = best.inliers;
  res.rms_px = best.rms_px;
  res.relief_px = best.relief_px;
  res.margin = best.inliers / std::max(runner_up, 0.02);
  const double max_rms = best.max_rms;
  const size_t with_terrain = best.with_terrain;
  res.params = pan->parms;
  pan->parms = saved;
  pan->set_direction(pan->get_direction());

  res.direction = angles::rad2deg(res.params.a_direction);
  res.nick = angles::rad2deg(res.params.a_nick);
  res.tilt = angles::rad2deg(res.params.a_tilt);
  res.focal35 = res.params.scale * 35.0 / width;
  res.focal_searched = !focal_known;
  // Confidence: 1 at twice the support and relief the rules ask for and a small RMS; 0.5 or
  // less at the rules' limits.
  res.confidence = std::min(1.0, res.inliers * res.margin / (2 * opt.min_support)) *
                   std::min(1.0, res.relief_px / (2 * opt.min_relief_px)) *
                   std::exp(-0.5 * std::pow(res.rms_px / max_rms, 2));
  if (!std::isfinite(res.confidence))
    res.confidence = 0;
  char buf[160];
  if (with_terrain < smp.size() / 2) {
    res.reason = "the terrain does not reach across the picture";
  } else if (res.relief_px < opt.min_relief_px) {
    snprintf(buf, sizeof(buf), "the terrain in view is too flat (%.1f pixels of relief)",
             res.relief_px);
    res.reason = buf;
  } else if (res.inliers < opt.min_inliers) {
    snprintf(buf, sizeof(buf),
             "the skylines of the picture and the terrain agree in only %.0f %% of the columns",
             100 * res.inliers);
    res.reason = buf;
  } else if (!(res.rms_px <= max_rms)) {
    snprintf(buf, sizeof(buf), "the skylines differ by %.1f pixels RMS", res.rms_px);
    res.reason = buf;
  } else if (res.margin < opt.min_margin || res.margin * res.inliers < opt.min_support) {
    res.reason = margin_reason(res.margin);
  } else {
    res.ok = true;
  }
  return res;
}

} // namespace

void apply_orientation(Picture *pic, const OrientResult &r) {
  if (!r.ok)
    return;
  Panorama *pan = pic->panorama();
  pan->set_scale(r.params.scale);
  pan->set_nick_angle(r.nick);
  pan->set_tilt_angle(r.tilt);
  pan->set_direction(r.direction);
}

std::vector<Hill *> skyline_candidates(Picture *pic, const PhotoSkyline &sky, double tol_px) {
  std::vector<Hill *> out;
  Hills *vis = pic->visible_hills();
  for (int i = 0; i < vis->get_num(); i++) {
    Hill *m = vis->get(i);
    if (hill_hidden(m) || (m->flags & HILL_DUPLICATE))
      continue;
    if (std::fabs(m->x) > 0.5 * pic->width() || std::fabs(m->y) > 0.5 * pic->height())
      continue;
    const double ys = sky.y_at(m->x);
    if (std::isfinite(ys) && std::fabs(m->y - ys) <= tol_px)
      out.push_back(m);
  }
  return out;
}

namespace {

// Whether the sample of `sky` nearest picture column `px` lies within a block of it and is
// confident: the interpolated boundary of a column without evidence says nothing.
bool confident_at(const PhotoSkyline &sky, double px, double min_conf) {
  size_t best = sky.x.size();
  double best_d = HUGE_VAL;
  for (size_t i = 0; i < sky.x.size() && i < sky.conf.size(); i++)
    if (std::fabs(sky.x[i] - px) < best_d) {
      best_d = std::fabs(sky.x[i] - px);
      best = i;
    }
  return best < sky.x.size() && best_d <= sky.block && sky.conf[best] >= min_conf;
}

} // namespace

std::vector<SkylineTip> sure_skyline_peaks(Picture *pic, const PhotoSkyline &sky,
                                           const SkylineTipRule &rule) {
  std::vector<SkylineTip> out;
  if (sky.x.empty() || pic->pixels().empty())
    return out;
  // The labelled peaks: visible, neither hidden nor duplicates, inside the picture.
  std::vector<Hill *> labelled;
  Hills *vis = pic->visible_hills();
  for (int i = 0; i < vis->get_num(); i++) {
    Hill *m = vis->get(i);
    if (hill_hidden(m) || (m->flags & HILL_DUPLICATE))
      continue;
    if (!(std::fabs(m->x) <= 0.5 * pic->width()) || !(std::fabs(m->y) <= 0.5 * pic->height()))
      continue;
    labelled.push_back(m);
  }
  for (Hill *m : labelled) {
    // The highest point of the skyline within reach of the summit's column, then again within
    // reach of that point's own column: the same point (within a pixel) only at a local
    // maximum, not on a slope that rises beyond the first window.
    double tx, ty, ux, uy;
    if (!find_skyline_summit(pic->pixels(), sky, m->x, rule.reach_px, &tx, &ty) ||
        !find_skyline_summit(pic->pixels(), sky, tx, rule.reach_px, &ux, &uy) ||
        std::fabs(ux - tx) > 1.0 || !confident_at(sky, tx, rule.min_conf))
      continue;
    if (std::hypot(tx - m->x, ty - m->y) > rule.tip_px)
      continue;
    bool alone = true;
    for (const Hill *n : labelled)
      if (n != m && std::fabs(n->x - tx) <= rule.reach_px)
        alone = false;
    if (alone)
      out.push_back({m, tx, ty});
  }
  return out;
}

// The sky/ground boundary of a photograph by a minimum-cost path across its columns.
//
// Notation: the picture is averaged in blocks of s × s pixels into W × H samples; per sample
// L = (R + G + B) / 3 (luminance, 0 … 255) and Q = B − (R + G) / 2 (blueness). A sky model of
// row r is median and spread (μL, σL, μQ, σQ) of the sky's samples in that row; a sample's sky
// likeness is k = exp(−d² / 18), d² = ((L − μL)/σL)² + ((Q − μQ)/σQ)² (1 within 3σ, falling
// beyond). The contrast at the boundary between rows r − 1 and r is g = |ΔL| + 2 |ΔQ| of the
// means over two rows either side, divided by its 98th percentile over the picture and capped
// at 1. Cost of boundary r in column c: λ (Σ_{r'<r} (1 − k) + Σ_{r'≥r} k) / H − g(r)
// + μ Σ_{r'<r−2} min(1, max(0, g₀(r') − 15) / 85) with g₀ the contrast before its
// normalisation (μ = edge_above_weight; 15 leaves a sky's own gradient and the JPEG noise out,
// 100 is a clear edge; the two rows next to the boundary are its own edge); the path
// minimises the sum of the columns' costs plus step_cost per row moved between columns. Two
// passes: the first with one model for all rows from the top rows, the second with a model per
// row from the samples above the first path (a sky brightens toward the horizon).

#include "PhotoSkyline.h"

#include <algorithm>
#include <cmath>
#include <limits>

double PhotoSkyline::sky_share(double min_conf) const {
  if (conf.empty())
    return 0;
  size_t n = 0;
  for (double c : conf)
    n += c >= min_conf;
  return static_cast<double>(n) / conf.size();
}

double PhotoSkyline::y_at(double px) const {
  if (x.empty() || px < x.front() || px > x.back())
    return NAN;
  const double step = x.size() > 1 ? x[1] - x[0] : 1;
  const double f = (px - x.front()) / step;
  const size_t i = std::min(static_cast<size_t>(f), x.size() - 1);
  if (i + 1 >= x.size())
    return y[i];
  const double t = f - i;
  return y[i] * (1 - t) + y[i + 1] * t;
}

namespace {

struct Channels {
  int w = 0, h = 0;
  std::vector<float> lum, blue;
};

// Block means of luminance and blueness, s × s pixels per sample (the last partial block
// dropped).
Channels reduce(const PixelImage &img, int s) {
  Channels c;
  c.w = img.width / s;
  c.h = img.height / s;
  c.lum.assign(static_cast<size_t>(c.w) * c.h, 0.f);
  c.blue.assign(c.lum.size(), 0.f);
  const int ch = img.channels;
  const float norm = 1.0f / (s * s);
  for (int r = 0; r < c.h * s; r++) {
    const unsigned char *row = img.data.data() + static_cast<size_t>(r) * img.width * ch;
    float *lrow = c.lum.data() + static_cast<size_t>(r / s) * c.w;
    float *brow = c.blue.data() + static_cast<size_t>(r / s) * c.w;
    for (int i = 0; i < c.w * s; i++) {
      const unsigned char *p = row + static_cast<size_t>(i) * ch;
      float l, q;
      if (ch >= 3) {
        l = (p[0] + p[1] + p[2]) / 3.0f;
        q = p[2] - 0.5f * (p[0] + p[1]);
      } else {
        l = p[0];
        q = 0;
      }
      lrow[i / s] += l * norm;
      brow[i / s] += q * norm;
    }
  }
  return c;
}

// Luminance + 2 blueness contrast across the boundary above row r of column c, from the means
// of up to two rows on either side.
float contrast(const Channels &c, int col, int r) {
  float la = 0, qa = 0, lb = 0, qb = 0;
  int na = 0, nb = 0;
  for (int k = 1; k <= 2; k++) {
    if (r - k >= 0) {
      la += c.lum[static_cast<size_t>(r - k) * c.w + col];
      qa += c.blue[static_cast<size_t>(r - k) * c.w + col];
      na++;
    }
    if (r + k - 1 < c.h) {
      lb += c.lum[static_cast<size_t>(r + k - 1) * c.w + col];
      qb += c.blue[static_cast<size_t>(r + k - 1) * c.w + col];
      nb++;
    }
  }
  if (!na || !nb)
    return 0;
  return std::fabs(la / na - lb / nb) + 2 * std::fabs(qa / na - qb / nb);
}

// The sky's colour in one row or band: median and spread (1.4826 × median absolute deviation,
// at least the floors: JPEG noise and a smooth gradient must not make other sky unlike it) of
// luminance and blueness. `widen` multiplies the floors.
struct SkyRow {
  double ml = 0, mq = 0, dl = 1, dq = 1;
};
SkyRow robust_model(std::vector<float> *l, std::vector<float> *q, double widen) {
  SkyRow m;
  auto med = [](std::vector<float> *v) {
    std::nth_element(v->begin(), v->begin() + v->size() / 2, v->end());
    return static_cast<double>((*v)[v->size() / 2]);
  };
  m.ml = med(l);
  m.mq = med(q);
  for (float &v : *l)
    v = std::fabs(v - static_cast<float>(m.ml));
  for (float &v : *q)
    v = std::fabs(v - static_cast<float>(m.mq));
  m.dl = std::max(6.0 * widen, 1.4826 * med(l));
  m.dq = std::max(4.0 * widen, 1.4826 * med(q));
  return m;
}

// Sky likeness per sample against the row models, as prefix sums down each column:
// (*skyc)[col · (H + 1) + r] = Σ_{r' < r} k(col, r').
void sky_prefix(const Channels &c, const std::vector<SkyRow> &model, std::vector<float> *skyc) {
  const int W = c.w, H = c.h;
  skyc->assign(static_cast<size_t>(W) * (H + 1), 0.f);
  for (int col = 0; col < W; col++) {
    float *p = skyc->data() + static_cast<size_t>(col) * (H + 1);
    for (int r = 0; r < H; r++) {
      const size_t k = static_cast<size_t>(r) * W + col;
      const double a = (c.lum[k] - model[r].ml) / model[r].dl;
      const double b = (c.blue[k] - model[r].mq) / model[r].dq;
      p[r + 1] = p[r] + static_cast<float>(std::exp(-(a * a + b * b) / 18.0));
    }
  }
}

// The dynamic programme: the boundary row (1 … H − 1) of every column on the path of least
// total cost.
std::vector<int> min_cost_path(const std::vector<float> &skyc, const std::vector<float> &g,
                               const std::vector<float> &ga, int W, int H,
                               const PhotoSkylineOptions &opt) {
  // Edges above the boundary (Σ ga over the rows more than two above it, prefix sums down each
  // column): a sky is smooth, so a boundary with a ridge's edge or the ground's texture above
  // it pays for them.
  std::vector<float> gc(static_cast<size_t>(W) * (H + 1), 0.f);
  for (int col = 0; col < W; col++) {
    float *p = gc.data() + static_cast<size_t>(col) * (H + 1);
    for (int r = 0; r < H; r++)
      p[r + 1] = p[r] + ga[static_cast<size_t>(r) * W + col];
  }
  auto cost = [&](int col, int r) {
    const float *p = skyc.data() + static_cast<size_t>(col) * (H + 1);
    const double above = r - p[r];    // Σ (1 − k) over the rows above
    const double below = p[H] - p[r]; // Σ k over the rows below
    const double edges_above = r > 2 ? gc[static_cast<size_t>(col) * (H + 1) + r - 2] : 0.0;
    return opt.region_weight * (above + below) / H - g[static_cast<size_t>(r) * W + col] +
           opt.edge_above_weight * edges_above;
  };
  std::vector<double> acc(H, 0.0), next(H, 0.0);
  std::vector<int> from(static_cast<size_t>(W) * H, 0);
  for (int r = 1; r < H; r++)
    acc[r] = cost(0, r);
  acc[0] = std::numeric_limits<double>::infinity();
  for (int col = 1; col < W; col++) {
    next[0] = std::numeric_limits<double>::infinity();
    for (int r = 1; r < H; r++) {
      double best = std::numeric_limits<double>::infinity();
      int arg = r;
      for (int d = -opt.max_step; d <= opt.max_step; d++) {
        const int q = r + d;
        if (q < 1 || q >= H)
          continue;
        const double v = acc[q] + opt.step_cost * std::abs(d);
        if (v < best) {
          best = v;
          arg = q;
        }
      }
      next[r] = best + cost(col, r);
      from[static_cast<size_t>(col) * H + r] = arg;
    }
    std::swap(acc, next);
  }
  std::vector<int> path(W);
  path[W - 1] = static_cast<int>(std::min_element(acc.begin() + 1, acc.end()) - acc.begin());
  for (int col = W - 1; col > 0; col--)
    path[col - 1] = from[static_cast<size_t>(col) * H + path[col]];
  return path;
}

} // namespace

PhotoSkyline find_photo_skyline(const PixelImage &img, const PhotoSkylineOptions &opt) {
  PhotoSkyline out;
  if (img.empty() || img.width < 16 || img.height < 16 || img.channels < 1 ||
      img.data.size() < static_cast<size_t>(img.width) * img.height * img.channels)
    return out;
  const int s = std::max(1, (img.width + opt.work_width - 1) / std::max(1, opt.work_width));
  const Channels c = reduce(img, s);
  const int W = c.w, H = c.h;
  if (W < 4 || H < 8)
    return out;
  out.block = s;
  out.width = img.width;
  out.height = img.height;

  // Contrast, normalised by its 98th percentile.
  std::vector<float> g(static_cast<size_t>(W) * H, 0.f); // row-major, boundary above row r
  for (int r = 1; r < H; r++)
    for (int col = 0; col < W; col++)
      g[static_cast<size_t>(r) * W + col] = contrast(c, col, r);
  // The edges' strength on a fixed scale for the term above the boundary: a normalised
  // contrast would make a smooth sky's gradient an edge in a picture with few others.
  std::vector<float> ga(g.size());
  for (size_t i = 0; i < g.size(); i++)
    ga[i] = std::min(1.0f, std::max(0.0f, g[i] - 15.0f) / 85.0f);
  {
    std::vector<float> tmp(g.begin() + W, g.end());
    const size_t k = tmp.size() * 98 / 100;
    std::nth_element(tmp.begin(), tmp.begin() + k, tmp.end());
    const float norm = std::max(tmp[k], 10.0f);
    for (float &v : g)
      v = std::min(1.0f, v / norm);
  }

  // First pass: one sky model for every row, from the top rows.
  std::vector<SkyRow> model(H);
  {
    const int top = std::max(2, static_cast<int>(std::lround(opt.sky_rows * H)));
    std::vector<float> l, q;
    for (int r = 0; r < top; r++)
      for (int col = 0; col < W; col++) {
        l.push_back(c.lum[static_cast<size_t>(r) * W + col]);
        q.push_back(c.blue[static_cast<size_t>(r) * W + col]);
      }
    const SkyRow m = robust_model(&l, &q, 2.0);
    std::fill(model.begin(), model.end(), m);
  }
  std::vector<float> skyc;
  sky_prefix(c, model, &skyc);
  std::vector<int> path = min_cost_path(skyc, g, ga, W, H, opt);

  // Second pass: the sky's colour row by row (a sky brightens toward the horizon) from the
  // samples at least two rows above the first path, carried down below the lowest row with
  // enough of them.
  {
    const size_t need = std::max<size_t>(8, W / 10);
    std::vector<float> l, q;
    SkyRow last = model[0];
    for (int r = 0; r < H; r++) {
      l.clear();
      q.clear();
      for (int col = 0; col < W; col++)
        if (path[col] > r + 1) {
          l.push_back(c.lum[static_cast<size_t>(r) * W + col]);
          q.push_back(c.blue[static_cast<size_t>(r) * W + col]);
        }
      if (l.size() >= need)
        last = robust_model(&l, &q, 1.0);
      model[r] = last;
    }
  }
  sky_prefix(c, model, &skyc);
  path = min_cost_path(skyc, g, ga, W, H, opt);

  // Each column refined at full resolution: the strongest luminance step within a block of the
  // path's boundary, with a parabola through its neighbours; the confidence from the contrast
  // and the sky likeness above against below.
  const int ch = img.channels;
  auto lum_row = [&](int px0, int r) {
    double v = 0;
    for (int i = px0; i < px0 + s; i++) {
      const unsigned char *p =
          img.data.data() + (static_cast<size_t>(r) * img.width + i) * static_cast<size_t>(ch);
      v += ch >= 3 ? (p[0] + p[1] + 2.0 * p[2]) / 4.0 : p[0];
    }
    return v / s;
  };
  out.x.resize(W);
  out.y.resize(W);
  out.conf.resize(W);
  for (int col = 0; col < W; col++) {
    const int r = path[col];
    const int px0 = col * s;
    const int lo = std::max(1, r * s - s), hi = std::min(img.height - 1, r * s + s);
    double best = -1, bm = 0, bp = 0;
    int arg = r * s;
    std::vector<double> step;
    for (int y = lo; y <= hi; y++) {
      const double v = std::fabs(lum_row(px0, y) - lum_row(px0, y - 1));
      step.push_back(v);
    }
    for (size_t k = 0; k < step.size(); k++)
      if (step[k] > best) {
        best = step[k];
        arg = lo + static_cast<int>(k);
        bm = k > 0 ? step[k - 1] : step[k];
        bp = k + 1 < step.size() ? step[k + 1] : step[k];
      }
    double frac = 0;
    const double den = bm - 2 * best + bp;
    if (s > 1 && den < 0)
      frac = std::max(-0.5, std::min(0.5, 0.5 * (bm - bp) / den));
    if (s == 1 || best <= 0)
      arg = r * s, frac = 0;
    out.x[col] = px0 + 0.5 * (s - 1) - 0.5 * img.width;
    out.y[col] = arg + frac - 0.5 - 0.5 * img.height;
    const float *p = skyc.data() + static_cast<size_t>(col) * (H + 1);
    const double sky_above = p[r] / r;
    const double sky_below = (p[H] - p[r]) / (H - r);
    out.conf[col] = std::max(0.0, std::min(1.0, g[static_cast<size_t>(r) * W + col] * 1.5)) *
                    std::max(0.0, sky_above - sky_below);
  }
  return out;
}

bool find_skyline_summit(const PixelImage &img, const PhotoSkyline &sky, double px, double reach,
                         double *sx, double *sy) {
  if (img.empty() || img.channels < 1 || sky.x.empty() || !std::isfinite(px) ||
      !std::isfinite(reach) ||
      img.data.size() <
          static_cast<size_t>(img.width) * img.height * static_cast<size_t>(img.channels))
    return false;
  const int ch = img.channels;
  // Luminance of one pixel, weighted toward blue as the skyline's own step is.
  auto lum = [&](int c, int r) {
    const unsigned char *p =
        img.data.data() + (static_cast<size_t>(r) * img.width + c) * static_cast<size_t>(ch);
    return ch >= 3 ? (p[0] + p[1] + 2.0 * p[2]) / 4.0 : static_cast<double>(p[0]);
  };
  const double half_w = 0.5 * img.width, half_h = 0.5 * img.height;
  const int c_lo = std::max(0, static_cast<int>(std::ceil(px - reach + half_w - 0.5)));
  const int c_hi = std::min(img.width - 1, static_cast<int>(std::floor(px + reach + half_w - 0.5)));
  // The samples cut a tip by up to slope × block / 2 and the path's row steps by more on steep
  // flanks: the search reaches 4 blocks and 2 rows above the skyline, a block and 2 rows below.
  const int above = 4 * sky.block + 2, below = sky.block + 2;
  bool found = false;
  for (int c = c_lo; c <= c_hi; c++) {
    const double x = c + 0.5 - half_w;
    const double y0 = sky.y_at(x);
    if (!std::isfinite(y0))
      continue;
    // The skyline's boundary lies between rows r0 − 1 and r0.
    const int r0 = static_cast<int>(std::lround(y0 + 0.5 + half_h));
    const int lo = std::max(1, r0 - above), hi = std::min(img.height - 1, r0 + below);
    if (lo > hi)
      continue;
    double best = -1, bm = 0, bp = 0;
    int arg = lo;
    double prev = lo >= 2 ? std::fabs(lum(c, lo - 1) - lum(c, lo - 2)) : 0;
    double cur = std::fabs(lum(c, lo) - lum(c, lo - 1));
    for (int r = lo; r <= hi; r++) {
      const double next = r + 1 < img.height ? std::fabs(lum(c, r + 1) - lum(c, r)) : 0;
      if (cur > best) {
        best = cur;
        arg = r;
        bm = prev;
        bp = next;
      }
      prev = cur;
      cur = next;
    }
    if (best <= 0)
      continue;
    double frac = 0;
    const double den = bm - 2 * best + bp;
    if (den < 0)
      frac = std::max(-0.5, std::min(0.5, 0.5 * (bm - bp) / den));
    const double y = arg + frac - 0.5 - half_h;
    if (!found || y < *sy) {
      *sx = x;
      *sy = y;
      found = true;
    }
  }
  return found;
}

// The image view's zoom and position of the picture, and the resampling of its pixels.
//
// Notation: s is the zoom (view pixels per picture pixel), (ox, oy) the view position of the
// picture's top left corner, pw × ph and vw × vh the picture's and the view's sizes in pixels.
// Picture column c covers view positions [ox + c·s, ox + (c + 1)·s); the view pixel u, whose
// centre lies at u + 0.5, thus shows picture column floor((u + 0.5 − ox) / s).

#include "ViewTransform.h"

#include <algorithm>
#include <cmath>

void ViewTransform::set_sizes(int picture_w, int picture_h, int view_w, int view_h) {
  double cx, cy;
  to_picture(vw_ * 0.5 - 0.5, vh_ * 0.5 - 0.5, &cx, &cy);
  const double fx = (cx + pw_ * 0.5 + 0.5) / pw_, fy = (cy + ph_ * 0.5 + 0.5) / ph_;
  pw_ = std::max(picture_w, 1);
  ph_ = std::max(picture_h, 1);
  vw_ = std::max(view_w, 1);
  vh_ = std::max(view_h, 1);
  // The same fraction of the picture under the view's centre.
  ox_ = vw_ * 0.5 - fx * pw_ * scale_;
  oy_ = vh_ * 0.5 - fy * ph_ * scale_;
  clamp();
}

void ViewTransform::fit() {
  scale_ = std::min({1.0, double(vw_) / pw_, double(vh_) / ph_});
  scale_ = std::max(scale_, min_scale);
  ox_ = oy_ = 0.0;
  clamp();
}

void ViewTransform::actual_size() { zoom_at(1.0 / scale_, vw_ * 0.5 - 0.5, vh_ * 0.5 - 0.5); }

void ViewTransform::zoom_at(double factor, double u, double v) {
  if (!(factor > 0) || !std::isfinite(factor))
    return;
  const double s = std::min(std::max(scale_ * factor, min_scale), max_scale);
  // The picture position p = (u + 0.5 − ox) / s stays under u + 0.5: ox' = u + 0.5 − p · s'.
  const double px = (u + 0.5 - ox_) / scale_, py = (v + 0.5 - oy_) / scale_;
  scale_ = s;
  ox_ = u + 0.5 - px * s;
  oy_ = v + 0.5 - py * s;
  clamp();
}

void ViewTransform::pan(double du, double dv) {
  if (!std::isfinite(du) || !std::isfinite(dv))
    return;
  ox_ += du;
  oy_ += dv;
  clamp();
}

void ViewTransform::clamp() {
  auto one_axis = [](double o, double picture, int view) {
    if (picture <= view)
      return std::floor((view - picture) * 0.5);
    return std::min(0.0, std::max(o, view - picture));
  };
  ox_ = one_axis(ox_, pw_ * scale_, vw_);
  oy_ = one_axis(oy_, ph_ * scale_, vh_);
}

void ViewTransform::to_picture(double u, double v, double *x, double *y) const {
  *x = (u + 0.5 - ox_) / scale_ - 0.5 - pw_ * 0.5;
  *y = (v + 0.5 - oy_) / scale_ - 0.5 - ph_ * 0.5;
}

bool ViewTransform::to_view(double x, double y, int *u, int *v) const {
  const double cu = (x + pw_ * 0.5 + 0.5) * scale_ + ox_ - 0.5;
  const double cv = (y + ph_ * 0.5 + 0.5) * scale_ + oy_ - 0.5;
  if (!(std::fabs(cu) <= 1e9) || !(std::fabs(cv) <= 1e9))
    return false;
  *u = static_cast<int>(std::nearbyint(cu));
  *v = static_cast<int>(std::nearbyint(cv));
  return true;
}

void ViewTransform::render(const PixelImage &img, unsigned char background,
                           std::vector<unsigned char> *rgb) const {
  rgb->assign(size_t(vw_) * vh_ * 3, background);
  if (img.empty() || (img.channels != 1 && img.channels != 3))
    return;
  const int n = scale_ < 1.0 ? std::min(4, static_cast<int>(std::ceil(1.0 / scale_))) : 1;
  // Picture columns of each view column: n samples spread evenly over its footprint
  // [(u − ox) / s, (u + 1 − ox) / s), or -1 outside the picture. Rows likewise.
  auto samples = [&](int count, double o, int picture, std::vector<int> *out) {
    out->assign(size_t(count) * n, -1);
    for (int u = 0; u < count; u++) {
      const double centre = (u + 0.5 - o) / scale_;
      if (centre < 0 || centre >= picture)
        continue;
      for (int k = 0; k < n; k++) {
        const double p = (u + (k + 0.5) / n - o) / scale_;
        (*out)[size_t(u) * n + k] =
            std::min(std::max(static_cast<int>(std::floor(p)), 0), picture - 1);
      }
    }
  };
  std::vector<int> cols, rows;
  samples(vw_, ox_, img.width, &cols);
  samples(vh_, oy_, img.height, &rows);
  const int ch = img.channels;
  for (int v = 0; v < vh_; v++) {
    if (rows[size_t(v) * n] < 0)
      continue;
    unsigned char *out = rgb->data() + size_t(v) * vw_ * 3;
    for (int u = 0; u < vw_; u++, out += 3) {
      if (cols[size_t(u) * n] < 0)
        continue;
      unsigned sum[3] = {0, 0, 0};
      for (int j = 0; j < n; j++) {
        const unsigned char *row =
            img.data.data() + size_t(rows[size_t(v) * n + j]) * img.width * ch;
        for (int i = 0; i < n; i++) {
          const unsigned char *p = row + size_t(cols[size_t(u) * n + i]) * ch;
          for (int c = 0; c < 3; c++)
            sum[c] += p[ch == 3 ? c : 0];
        }
      }
      for (int c = 0; c < 3; c++)
        out[c] = static_cast<unsigned char>((sum[c] + n * n / 2) / (n * n));
    }
  }
}

// ViewTransform: how the image view shows a picture: the zoom factor and where the picture
// lies in the view, the one mapping between picture positions and view pixels, and the view's
// pixels resampled from the picture.

#ifndef VARDEL_VIEWTRANSFORM_H
#define VARDEL_VIEWTRANSFORM_H

#include "PixelImage.h"

#include <vector>

/// The picture of pw × ph pixels shown in a view of vw × vh pixels at `scale` view pixels per
/// picture pixel, its top left corner at the view position (ox, oy). Positions in the view are
/// pixels from its top left corner, x right, y down; view pixel (u, v) covers [u, u + 1) ×
/// [v, v + 1), so its centre is u + 0.5. Picture positions are pixels from the picture centre,
/// x right, y down, with exact halves (the centre of picture column c is c + 0.5 − pw/2 − 0.5 =
/// c − pw/2), as the hill export has them. At scale 1 with the corner at (0, 0), view pixel
/// (u, v) is picture position (u − pw/2, v − ph/2) and picture position (x, y) is drawn on view
/// pixel (round(x + pw/2), round(y + ph/2)), round() half to even.
class ViewTransform {
public:
  /// Smallest and largest zoom factor (view pixels per picture pixel): 1/64 shows a 64000 px
  /// wide panorama in 1000 px; at 32 one picture pixel is a 32 px square.
  static constexpr double min_scale = 1.0 / 64.0;
  static constexpr double max_scale = 32.0;

  /// Takes the picture's and the view's sizes (pixels; a size below 1 counts as 1) and keeps
  /// the zoom and the picture position under the view's centre, then clamp().
  void set_sizes(int picture_w, int picture_h, int view_w, int view_h);
  /// The whole picture in the view: scale = min(1, vw / pw, vh / ph), centred on whole pixels.
  void fit();
  /// Scale 1 (one picture pixel per view pixel), keeping the picture position under the view's
  /// centre where it is, then clamp().
  void actual_size();
  /// Multiplies the zoom by `factor` (> 0; the result held in [min_scale, max_scale]) so that
  /// the picture position under the view position (u, v) stays under it, then clamp().
  void zoom_at(double factor, double u, double v);
  /// Moves the picture by (du, dv) view pixels (right and down positive), then clamp().
  void pan(double du, double dv);
  /// Keeps the view covered: along an axis where the scaled picture is smaller than the view
  /// it is centred on whole pixels; where it is larger no empty strip is left at either side.
  void clamp();

  double scale() const { return scale_; }
  double origin_x() const { return ox_; }
  double origin_y() const { return oy_; }
  int view_w() const { return vw_; }
  int view_h() const { return vh_; }

  /// The picture position shown at the centre of view pixel (u, v):
  /// x = (u + 0.5 − ox) / scale − 0.5 − pw/2, likewise y.
  void to_picture(double u, double v, double *x, double *y) const;
  /// The view pixel (*u, *v) on which picture position (x, y) is drawn:
  /// round((x + pw/2 + 0.5) · scale + ox − 0.5), round() half to even, likewise v. False when a
  /// value is not finite or outside ±1e9 (nothing to draw), and *u, *v are then unchanged.
  bool to_view(double x, double y, int *u, int *v) const;

  /// The view's pixels, vw × vh × 3 bytes (red, green, blue), rows from the top, resampled
  /// from `img` (1 or 3 channels, of the picture's size): a view pixel takes the mean of up to
  /// 4 × 4 picture pixels evenly spread over its footprint when the picture is shrunk, and the
  /// nearest picture pixel otherwise. Pixels outside the picture get the grey `background`.
  void render(const PixelImage &img, unsigned char background,
              std::vector<unsigned char> *rgb) const;

private:
  int pw_ = 1, ph_ = 1, vw_ = 1, vh_ = 1;
  double scale_ = 1.0;
  double ox_ = 0.0, oy_ = 0.0;
};

#endif

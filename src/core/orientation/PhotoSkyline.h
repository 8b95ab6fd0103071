// PhotoSkyline: the boundary between sky and ground in a photograph, one row per column with a
// confidence, found as the cheapest continuous path across the columns.

#ifndef VARDEL_PHOTOSKYLINE_H
#define VARDEL_PHOTOSKYLINE_H

#include "PixelImage.h"

#include <vector>

/// How the skyline is searched; the defaults suit pictures of 400 to 6000 pixels a side.
struct PhotoSkylineOptions {
  int work_width = 480;       ///< the picture is averaged down in blocks to at most this width
  double sky_rows = 0.05;     ///< share of the rows at the top that model the sky's colour
  double region_weight = 3.0; ///< weight of the sky/ground colour term against the edge term
  int max_step = 4;           ///< rows (of the reduced picture) the path may move per column
  double step_cost = 0.04;    ///< cost of each row the path moves between columns
  /// Weight of the contrast above the boundary: Σ min(1, max(0, g − 15) / 85) over the rows
  /// more than two above it, g = |ΔL| + 2 |ΔQ| (see find_photo_skyline). A sky is smooth: a
  /// boundary below a ridge's edge or the ground's texture pays for them. 0: the path follows
  /// the strongest edges; 0.2: the uppermost edge with smooth sky above it.
  double edge_above_weight = 0.0;
};

/// The skyline of one picture. Positions are picture coordinates: pixels from the picture
/// centre, x right, y down, pixel centres at c − w/2 and r − h/2 (exact halves); the boundary
/// between rows r − 1 and r lies at y = r − 0.5 − h/2.
struct PhotoSkyline {
  std::vector<double> x;    ///< centre of each sampled column (a block of `block` columns)
  std::vector<double> y;    ///< the sky/ground boundary in that column
  std::vector<double> conf; ///< confidence of the column, 0 (no evidence) … 1
  int block = 1;            ///< picture columns (and rows) per sample of the reduced picture
  int width = 0, height = 0;

  /// Share of the columns whose confidence is at least `min_conf` (0 without columns).
  double sky_share(double min_conf = 0.3) const;
  /// The boundary at picture position `px` interpolated between the samples; NaN outside.
  double y_at(double px) const;
};

/// Finds the skyline of `img` (RGB or grey). The cost of a boundary in a column is the colour
/// term (rows above it unlike the sky model, rows below it like it; the sky model is median
/// and spread of luminance and blueness, first of the top sky_rows, then row by row of the sky
/// above the first path) minus the vertical contrast of luminance and blueness at it, plus
/// edge_above_weight times the contrast above it; a dynamic
/// programme finds the path of least total cost with at most max_step rows between
/// neighbouring columns, then each column is refined to a fraction of a pixel at full
/// resolution. A column's confidence is the contrast at the boundary times
/// how much more sky-like the rows above are than those below. An empty or tiny picture (under
/// 16 pixels a side) gives an empty skyline.
PhotoSkyline find_photo_skyline(const PixelImage &img,
                                const PhotoSkylineOptions &opt = PhotoSkylineOptions());

/// The summit of the skyline `sky` of `img` near picture column `px` (picture coordinates): in
/// each single picture column within `reach` pixels of px, the boundary is found again at full
/// resolution as the strongest luminance step from 4 · block + 2 rows above the skyline there to
/// block + 2 rows below it (to a fraction of a row by a parabola through its neighbours); the
/// highest of these (least y) is the summit, written to *sx, *sy. The skyline's own samples average
/// `block` columns, which cuts a sharp summit's tip by up to block/2 × its slope; this finds the
/// tip. False (nothing written) when no column in reach lies inside the picture and the skyline.
bool find_skyline_summit(const PixelImage &img, const PhotoSkyline &sky, double px, double reach,
                         double *sx, double *sy);

#endif

// LabelLayout: where the names of the hills a picture shows go: per label a box above (or, when
// there is no room above, below) its summit and a leader from the summit to the box. Layout
// only: the sizes of the texts come in, boxes and leaders go out, and drawing them is left to
// the caller (LabelText for a file, the image view on screen).

#ifndef VARDEL_LABELLAYOUT_H
#define VARDEL_LABELLAYOUT_H

#include <array>
#include <vector>

/// One hill that may get a label. Positions are in the picture frame: pixels from the
/// picture's top left corner, x right, y down, the picture covering [0, width] × [0, height]
/// and the centre of pixel column c, row r at (c + 0.5, r + 0.5).
struct LabelCandidate {
  double x, y; ///< the summit: where the leader starts
  /// The extent of the text as drawn, screen pixels: along the baseline and across it (ascent
  /// and descent), without the halo.
  double text_width, text_height;
  double height;    ///< metres above sea level
  double distance;  ///< horizontal distance from the viewpoint, metres
  double isolation; ///< metres to the nearest higher hill (Hill::isolation); NaN when unknown
  bool hidden;      ///< the terrain hides the summit: labelled only after every visible hill
};

/// The picture and the view the layout is made for.
struct LabelLayoutParams {
  int width = 0, height = 0; ///< the picture, pixels
  /// Screen pixels per picture pixel: texts keep their size on the screen, so at a higher zoom
  /// they take fewer picture pixels and more of them fit. 1 for a picture written to a file.
  double zoom = 1.0;
  /// Room around the text inside its box (the halo), screen pixels.
  double padding = 2.0;
  /// Smallest free space between two boxes, screen pixels.
  double gap = 2.0;
};

/// A point of the picture frame.
struct LabelPoint {
  double x, y;
};

/// One label laid out. The text's own frame has its origin at the top left corner of the
/// text's extent, u along the baseline and v down across it; it is put into the picture by a
/// turn of `angle` radians (0: upright; −π/2: written upward, reading from the bottom up; the
/// turn is clockwise on the screen for a positive angle, as y points down) and a shift to
/// `origin`. The box is the text's extent widened by the padding on every side.
struct PlacedLabel {
  int index;                         ///< of the candidate, in the order given
  double angle;                      ///< 0 or −π/2
  LabelPoint origin;                 ///< where the text's origin lies in the picture
  LabelPoint leader_from, leader_to; ///< from the summit to the box's edge
  /// The box's corners in the picture, in the text's order: start of the baseline side's
  /// bottom, end of it, end of the top side, start of the top side.
  std::array<LabelPoint, 4> corners;
  double min_x, min_y, max_x, max_y; ///< the box's bounds (it is turned by a multiple of 90°)
};

/// The importance of a hill for the layout: log2(1 + isolation / 1 km) + height / 1000 m
/// − ½ log2(1 + distance / 10 km); an isolation that is unknown counts as 0, an infinite one
/// (the highest hill of its file) as 20,000 km.
double label_importance(const LabelCandidate &c);

/// The layout of `candidates` in the picture of `params`. Labels are placed one after another,
/// each where it first fits, in this order: the visible hills before the hidden ones; among
/// each, the ten most isolated first (by isolation, descending), then the others by importance,
/// descending; equal values in the order given. A label fits where its box lies inside the
/// picture, keeps `gap` from every box placed, covers no leader placed, and its leader crosses
/// no leader and no box placed. The places tried, in order: the box centred above the summit,
/// then shifted sideways so that the leader leans at most about 20° from the vertical, with the
/// leader growing from 0.6 text heights up to the larger of 25 % of the picture's height and six
/// text heights, in steps of one text height; first in the orientation that reads best for the
/// scene (upright when the upright boxes of all visible candidates together take at most half
/// the picture's width, else written upward), then in the other. A summit so near the top edge
/// that no box fits above it gets the same places below it instead. A candidate whose summit
/// lies outside the picture, or that fits nowhere, gets no label. The result lists the labels in
/// the order placed; the same input gives the same result.
std::vector<PlacedLabel> layout_labels(const std::vector<LabelCandidate> &candidates,
                                       const LabelLayoutParams &params);

/// Whether the segments a–b and c–d cross or touch; two segments that only share the point
/// a = c (leaders from one summit) do not.
bool label_segments_cross(LabelPoint a, LabelPoint b, LabelPoint c, LabelPoint d);

#endif

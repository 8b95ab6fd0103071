// LabelledPicture: the picture with the names of the hills it shows, as a file: JPEG or PNG
// (the pixels with the labels drawn in) or SVG (the photo referred to, the labels as shapes).

#ifndef VARDEL_LABELLEDPICTURE_H
#define VARDEL_LABELLEDPICTURE_H

#include "LabelText.h"
#include "Picture.h"

#include <string>

/// The settings of a labelled picture.
struct LabelOptions {
  /// The font size, pixels (the em square); 0 or less: default_label_text_size.
  double text_size = 0;
  /// Also label the hills the terrain or the hidden test hides, drawn distinctly, after the
  /// visible ones.
  bool with_hidden = false;
};

/// The default font size for a picture of `width` × `height` pixels: the smaller side / 65,
/// at least 10 pixels (16 px for 1600 × 1067).
double default_label_text_size(int width, int height);

/// The font size of `options` for a picture of `width` × `height` pixels: options.text_size
/// when it is positive, else default_label_text_size.
double label_text_size(const LabelOptions &options, int width, int height);

/// The halo around the text drawn at the font size `size`, pixels: size / 8, at least 1.5.
double label_halo_width(double size);

/// The layout's settings for a picture of `width` × `height` pixels with texts of the font
/// size `size` (pixels on the screen) at `zoom` screen pixels per picture pixel (1 for a
/// file): the halo as padding, a gap of size / 6 (at least 2 px). The labelled picture and the
/// image view lay their labels out with these, so that both choose the same labels.
LabelLayoutParams label_layout_params(int width, int height, double size, double zoom);

/// The formats of a labelled picture, by the file name's extension (.jpg or .jpeg, .png, .svg,
/// any case).
enum class LabelFormat { none, jpeg, png, svg };
LabelFormat label_format(const std::string &path);

/// The output path for `image` from the pattern `pattern`: "%n" is the picture's file name
/// without its folder and extension, "%%" is "%"; every other character stays.
std::string label_output_path(const std::string &pattern, const std::string &image);

/// The label candidates and their drawings for `pic` (decoded, with parameters) at the zoom 1:
/// each hill it shows (Picture::shown_hills) with the size of its name from `text`. The
/// summits are the centres of the pixels the hill export prints. Names that are not UTF-8 get
/// U+FFFD for each bad byte.
void label_candidates(const Picture &pic, LabelText *text, const LabelOptions &options,
                      std::vector<LabelCandidate> *candidates, std::vector<LabelDrawing> *drawings);

/// Writes `pic` with its labels to `output` in the format its name gives, through
/// FileReplacement (a failure leaves the target as it was and no temporary file). JPEG at
/// quality 92, keeping the picture's record in its comment. SVG 1.1 of the picture's size with
/// the photo `<image>` (referred to by its path relative to the output's folder) and one
/// `<g class="label">` a label (`<title>`, `<line class="leader">` from the summit,
/// `<polygon class="box">` with the box's four corners, `<text>`). 0, or 1 after a message
/// on standard error.
int write_labelled_picture(const Picture &pic, const char *output, LabelText *text,
                           const LabelOptions &options);

#endif

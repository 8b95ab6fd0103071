// LabelText: the text library's part of the labelled picture: the size of a label's text and
// the drawing of laid-out labels onto a picture, antialiased with a halo, and the PNG writer.
// The implementation (CairoLabelText.cpp, with pango, cairo and fontconfig) is built into a
// module of its own that the program opens only for a labelled picture, so the other modes
// start without those libraries.

#ifndef VARDEL_LABELTEXT_H
#define VARDEL_LABELTEXT_H

#include "LabelLayout.h"
#include "PixelImage.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

/// The extent of one text at one size, pixels: width along the baseline, height across it
/// (the font's ascent and descent), baseline from the top; `unknown_glyphs` counts the
/// characters no installed font could draw.
struct TextExtent {
  double width = 0, height = 0, baseline = 0;
  int unknown_glyphs = 0;
};

/// One label to draw: its text (valid UTF-8), its place, and whether its hill is hidden
/// (drawn in grey italics).
struct LabelDrawing {
  std::string text;
  PlacedLabel place;
  bool hidden = false;
};

class LabelText {
public:
  virtual ~LabelText() = default;
  /// The family of the font found (for the SVG's text).
  virtual std::string family() const = 0;
  /// The extent of `text` (valid UTF-8) at the font size `size`, pixels (the em square).
  virtual TextExtent measure(const std::string &text, double size, bool hidden) = 0;
  /// Draws `labels` at the font size `size` onto `image` (3 channels), in the picture frame
  /// of LabelLayout: first every leader, then every text, each with a dark halo of `halo`
  /// pixels under light text. Pixels away from the labels keep their values. 0, or 1 after a
  /// message on standard error when the drawing could not be made (memory).
  virtual int draw(PixelImage *image, const std::vector<LabelDrawing> &labels, double size,
                   double halo) = 0;
  /// Writes `image` as PNG (8 bits per channel) to `fp`. 0, or 1 after a write error.
  virtual int write_png(const PixelImage &image, FILE *fp) = 0;
};

/// The module's entry, `vardel_label_text_module`, gives this table.
struct LabelTextModule {
  const char *version; ///< the program's version the module was built with
  /// The text library with the font for labels, or null with the reason (naming the package
  /// to install when no font is found) in *error.
  LabelText *(*create)(std::string *error);
};

/// The text library itself, for programs linked with it directly (the module's create).
LabelText *create_label_text(std::string *error);

#endif

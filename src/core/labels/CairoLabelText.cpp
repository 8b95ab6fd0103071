// LabelText through pango (text layout and shaping: HarfBuzz below it), cairo (antialiased
// drawing), libpng (the PNG file) and fontconfig (the font). The font is DejaVu Sans Bold where
// installed, else what fontconfig gives for "sans-serif:bold"; pango's own font fallback covers
// scripts the font lacks.

#include "LabelText.h"

#include "Version.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <png.h>

namespace {

/// Writes `image` (1 or 3 channels of 8 bits) as a PNG of the same channels straight from its
/// rows through libpng. The labelled picture is a photograph: zlib level 3 with the Sub filter
/// writes it about four times faster than the default level 6 with adaptive filters, for a file
/// about 12 % larger. Returns 0, or 1 after a libpng or write error (reported on stderr).
int write_png_rows(const PixelImage &image, FILE *fp) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    fprintf(stderr, "labels: Not enough memory for the PNG picture.\n");
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  // libpng reports errors by longjmp to here; nothing with a destructor lives in this frame.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.channels >= 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const size_t row_bytes = static_cast<size_t>(image.width) * image.channels;
  for (int r = 0; r < image.height; r++)
    png_write_row(png, &image.data[static_cast<size_t>(r) * row_bytes]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fflush(fp) == 0 && !ferror(fp) ? 0 : 1;
}

class CairoLabelText : public LabelText {
public:
  explicit CairoLabelText(std::string family) : family_(std::move(family)) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cr_ = cairo_create(surface_);
    layout_ = pango_cairo_create_layout(cr_);
  }
  ~CairoLabelText() override {
    g_object_unref(layout_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoLabelText(const CairoLabelText &) = delete;
  CairoLabelText &operator=(const CairoLabelText &) = delete;

  std::string family() const override { return family_; }

  TextExtent measure(const std::string &text, double size, bool hidden) override {
    set_text(layout_, text, size, hidden);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    TextExtent e;
    e.width = static_cast<double>(logical.width) / PANGO_SCALE;
    e.height = static_cast<double>(logical.height) / PANGO_SCALE;
    e.baseline = static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
    e.unknown_glyphs = pango_layout_get_unknown_glyphs_count(layout_);
    return e;
  }

  int draw(PixelImage *image, const std::vector<LabelDrawing> &labels, double size,
           double halo) override {
    if (labels.empty() || image->empty())
      return 0;
    // Only the rows and columns the labels cover go through cairo's surface.
    double x0 = image->width, y0 = image->height, x1 = 0, y1 = 0;
    for (const LabelDrawing &l : labels) {
      x0 = std::min({x0, l.place.min_x, l.place.leader_from.x});
      y0 = std::min({y0, l.place.min_y, l.place.leader_from.y});
      x1 = std::max({x1, l.place.max_x, l.place.leader_from.x});
      y1 = std::max({y1, l.place.max_y, l.place.leader_from.y});
    }
    const double margin = 2 * halo + 2;
    const int cx0 = std::max(0, static_cast<int>(std::floor(x0 - margin)));
    const int cy0 = std::max(0, static_cast<int>(std::floor(y0 - margin)));
    const int cx1 = std::min(image->width, static_cast<int>(std::ceil(x1 + margin)));
    const int cy1 = std::min(image->height, static_cast<int>(std::ceil(y1 + margin)));
    if (cx1 <= cx0 || cy1 <= cy0)
      return 0;
    const int w = cx1 - cx0, h = cy1 - cy0, ch = image->channels;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      fprintf(stderr, "labels: Not enough memory to draw the labels.\n");
      cairo_surface_destroy(s);
      return 1;
    }
    unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int r = 0; r < h; r++) {
      const unsigned char *in =
          &image->data[(static_cast<size_t>(cy0 + r) * image->width + cx0) * ch];
      uint32_t *out = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(r) * stride);
      for (int c = 0; c < w; c++, in += ch) {
        const uint32_t R = in[0], G = ch >= 3 ? in[1] : in[0], B = ch >= 3 ? in[2] : in[0];
        out[c] = (R << 16) | (G << 8) | B;
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_t *cr = cairo_create(s);
    cairo_translate(cr, -cx0, -cy0);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Leaders: a dark line under a light one.
    const double line = std::max(1.0, size / 14);
    for (int pass = 0; pass < 2; pass++)
      for (const LabelDrawing &l : labels) {
        cairo_move_to(cr, l.place.leader_from.x, l.place.leader_from.y);
        cairo_line_to(cr, l.place.leader_to.x, l.place.leader_to.y);
        if (pass == 0) {
          cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
          cairo_set_line_width(cr, line + 2 * std::max(1.0, halo / 2));
        } else {
          set_fill(cr, l.hidden);
          cairo_set_line_width(cr, line);
        }
        cairo_stroke(cr);
      }
    // Texts: the halo as the text drawn dark at offsets around a circle of radius `halo` (and
    // of half that radius, so that no gap shows between the copies), then the text light on
    // top. Drawn copies of the glyphs come from cairo's glyph cache; stroking the outlines
    // instead costs several times as much.
    const int around = 16;
    for (const LabelDrawing &l : labels) {
      set_text(layout, l.text, size, l.hidden);
      cairo_save(cr);
      cairo_translate(cr, l.place.origin.x, l.place.origin.y);
      cairo_rotate(cr, l.place.angle);
      pango_cairo_update_layout(cr, layout);
      cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
      for (double r : {halo, halo / 2})
        for (int k = 0; k < around; k++) {
          const double a = 2 * 3.14159265358979323846 * k / around;
          cairo_move_to(cr, r * std::cos(a), r * std::sin(a));
          pango_cairo_show_layout(cr, layout);
        }
      set_fill(cr, l.hidden);
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    for (int r = 0; r < h; r++) {
      unsigned char *out = &image->data[(static_cast<size_t>(cy0 + r) * image->width + cx0) * ch];
      const uint32_t *in =
          reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(r) * stride);
      for (int c = 0; c < w; c++, out += ch) {
        const uint32_t p = in[c];
        if (ch >= 3) {
          out[0] = static_cast<unsigned char>(p >> 16);
          out[1] = static_cast<unsigned char>(p >> 8);
          out[2] = static_cast<unsigned char>(p);
        } else {
          out[0] = static_cast<unsigned char>(
              ((p >> 16 & 0xff) * 299 + (p >> 8 & 0xff) * 587 + (p & 0xff) * 114 + 500) / 1000);
        }
      }
    }
    cairo_surface_destroy(s);
    return 0;
  }

  int write_png(const PixelImage &image, FILE *fp) override { return write_png_rows(image, fp); }

private:
  void set_text(PangoLayout *layout, const std::string &text, double size, bool hidden) {
    PangoFontDescription *fd = pango_font_description_new();
    pango_font_description_set_family(fd, family_.c_str());
    pango_font_description_set_weight(fd, PANGO_WEIGHT_BOLD);
    pango_font_description_set_style(fd, hidden ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_font_description_free(fd);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  }
  static void set_fill(cairo_t *cr, bool hidden) {
    if (hidden)
      cairo_set_source_rgb(cr, 0.72, 0.78, 0.86);
    else
      cairo_set_source_rgb(cr, 1, 1, 1);
  }

  std::string family_;
  cairo_surface_t *surface_;
  cairo_t *cr_;
  PangoLayout *layout_;
};

// The family of the font for labels: DejaVu Sans if fontconfig has it, else the family it
// matches for a bold sans-serif; empty when it finds no font file at all.
std::string find_family() {
  if (!FcInit())
    return "";
  std::string family;
  for (const char *want : {"DejaVu Sans:bold", "sans-serif:bold"}) {
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(want));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *file = nullptr, *name = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      family = reinterpret_cast<const char *>(name);
    if (match)
      FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (!family.empty())
      break;
  }
  return family;
}

LabelText *create(std::string *error) {
  const std::string family = find_family();
  if (family.empty()) {
    *error = "no font found for the labels (fontconfig found none; install fonts-dejavu-core)";
    return nullptr;
  }
  return new CairoLabelText(family);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const LabelTextModule *
vardel_label_text_module() {
  static const LabelTextModule module = {vardel_version, create};
  return &module;
}

/// For programs linked with the library directly (the tests).
LabelText *create_label_text(std::string *error) { return create(error); }

// LabelFont: the label font measured by the toolkit when there is an X display, else by FreeType
// in the same way as the toolkit's Xft backend (FLTK 1.3 over libXft 2.3), so that both paths give
// the same pixels:
//  - FLTK asks Xft for the family of its font table entry (" sans" for FL_HELVETICA: a style
//    prefix, then the name), weight medium, slant roman, the pixel size and its encoding;
//  - Xft matches that pattern after fontconfig's substitutions and its own defaults, opens the
//    font file at the pixel size and loads each glyph with flags derived from the match;
//  - a text's width is the sum of the glyphs' advances, each rounded to whole pixels; the height
//    is the font's rounded ascent plus descent.

#include "LabelFont.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fcfreetype.h> // after FreeType's and fontconfig's own headers

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const Fl_Font kFont = FL_HELVETICA;
const Fl_Fontsize kSize = 8; // pixels
// The encoding FLTK 1.3 puts in its Xft patterns; it decodes UTF-8 and looks glyphs up by UCS-4.
const char *const kEncoding = "iso10646-1";
// Pattern objects of Xft's own, with the names Xft.h gives them.
const char *const kXftRender = "render";
const char *const kXftEncoding = "encoding";
const char *const kXftMaxGlyphMemory = "maxglyphmemory";
// Xft completes the pattern with X resources (Xft.*) and the screen's properties. Without a display
// the path below takes what a server without Xft resources gives: XRender present, subpixel order
// unknown, and 96 dots per inch, the usual desktop value (Xvfb reports 100). The resolution only
// sets the point size fontconfig derives from the pixel size, which its rules rarely test.
const double kDefaultDpi = 96.0;
const int kMaxGlyphMemory = 1024 * 1024; // bytes, Xft's default per font

// 26.6 fixed point to pixels, as Xft rounds glyph metrics.
FT_Pos round_26_6(FT_Pos x) { return (x + 32) & -64; }
FT_Pos trunc_26_6(FT_Pos x) { return x >> 6; }

void default_bool(FcPattern *p, const char *object, FcBool value) {
  FcValue v;
  if (FcPatternGet(p, object, 0, &v) == FcResultNoMatch)
    FcPatternAddBool(p, object, value);
}
void default_int(FcPattern *p, const char *object, int value) {
  FcValue v;
  if (FcPatternGet(p, object, 0, &v) == FcResultNoMatch)
    FcPatternAddInteger(p, object, value);
}
void default_double(FcPattern *p, const char *object, double value) {
  FcValue v;
  if (FcPatternGet(p, object, 0, &v) == FcResultNoMatch)
    FcPatternAddDouble(p, object, value);
}

// Values of the matched pattern, or `fallback` where it has none.
FcBool get_bool(const FcPattern *p, const char *object, FcBool fallback) {
  FcBool b;
  return FcPatternGetBool(p, object, 0, &b) == FcResultMatch ? b : fallback;
}
int get_int(const FcPattern *p, const char *object, int fallback) {
  int i;
  return FcPatternGetInteger(p, object, 0, &i) == FcResultMatch ? i : fallback;
}
double get_double(const FcPattern *p, const char *object, double fallback) {
  double d;
  return FcPatternGetDouble(p, object, 0, &d) == FcResultMatch ? d : fallback;
}

struct PatternDeleter {
  void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct CharSetDeleter {
  void operator()(FcCharSet *c) const { FcCharSetDestroy(c); }
};
struct LibraryDeleter {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// The pattern FLTK's Xft backend builds for `name`, an entry of the toolkit's font table: a
// leading 'B', 'I', 'P' (bold italic) or ' ' sets the style, the rest is one family or a comma
// separated list of them, where later entries lose such a letter without using it.
PatternPtr toolkit_pattern(const char *name, int size) {
  if (std::count(name, name + strnlen(name, 512), '-') >= 14)
    return PatternPtr(); // an X core font name: only an X server can open it
  PatternPtr p(FcPatternCreate());
  int weight = FC_WEIGHT_MEDIUM, slant = FC_SLANT_ROMAN;
  switch (*name) {
  case 'P':
    weight = FC_WEIGHT_BOLD;
    slant = FC_SLANT_ITALIC;
    name++;
    break;
  case 'I':
    slant = FC_SLANT_ITALIC;
    name++;
    break;
  case 'B':
    weight = FC_WEIGHT_BOLD;
    name++;
    break;
  case ' ': name++; break;
  }
  std::string families(name);
  for (size_t start = 0;;) {
    size_t comma = families.find(',', start);
    std::string family = families.substr(start, comma - start);
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
    if (start < families.size() && strchr("IPB ", families[start]))
      start++;
  }
  FcPatternAddInteger(p.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(p.get(), FC_SLANT, slant);
  FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, double(size));
  FcPatternAddString(p.get(), kXftEncoding, reinterpret_cast<const FcChar8 *>(kEncoding));
  return p;
}

// The label font opened with FreeType as Xft opens and measures it (XftFontMatch,
// XftFontInfoFill, XftFontOpenInfo, XftFontLoadGlyphs, XftGlyphExtents).
class FreeTypeFont {
public:
  FreeTypeFont() {
    PatternPtr pattern = toolkit_pattern(Fl::get_font(kFont), kSize);
    if (!pattern) {
      fail("the label font is an X core font, which needs an X display");
      return;
    }
    FcPattern *p = pattern.get();
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    default_bool(p, kXftRender, FcTrue);
    default_bool(p, FC_ANTIALIAS, FcTrue);
    default_bool(p, FC_EMBOLDEN, FcFalse);
    default_bool(p, FC_HINTING, FcTrue);
    default_int(p, FC_HINT_STYLE, FC_HINT_FULL);
    default_bool(p, FC_AUTOHINT, FcFalse);
    default_int(p, FC_RGBA, FC_RGBA_UNKNOWN);
    default_int(p, FC_LCD_FILTER, FC_LCD_DEFAULT);
    default_bool(p, FC_MINSPACE, FcFalse);
    default_double(p, FC_DPI, kDefaultDpi);
    default_double(p, FC_SCALE, 1.0);
    default_int(p, kXftMaxGlyphMemory, kMaxGlyphMemory);
    FcDefaultSubstitute(p);
    FcResult result;
    match_.reset(FcFontMatch(nullptr, p, &result));
    if (!match_) {
      fail("fontconfig finds no font for the labels");
      return;
    }
    const FcPattern *m = match_.get();

    FcChar8 *file = nullptr;
    if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch) {
      fail("the font fontconfig chose for the labels has no file");
      return;
    }
    file_ = reinterpret_cast<const char *>(file);
    int index = get_int(m, FC_INDEX, 0);
    double pixels = 0;
    if (FcPatternGetDouble(m, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch) {
      fail("the font fontconfig chose for the labels has no pixel size");
      return;
    }
    FT_F26Dot6 ysize = FT_F26Dot6(pixels * 64.0);
    FT_F26Dot6 xsize = FT_F26Dot6(pixels * get_double(m, FC_ASPECT, 1.0) * 64.0);

    FcBool antialias = get_bool(m, FC_ANTIALIAS, FcTrue);
    int rgba = get_int(m, FC_RGBA, FC_RGBA_UNKNOWN);
    // The glyph transformation: the product of all matrices of the match.
    matrix_ = {0x10000, 0, 0, 0x10000};
    FcMatrix *fm;
    for (int i = 0; FcPatternGetMatrix(m, FC_MATRIX, i, &fm) == FcResultMatch; i++) {
      if (i == 0) {
        matrix_ = {FT_Fixed(0x10000L * fm->xx), FT_Fixed(0x10000L * fm->xy),
                   FT_Fixed(0x10000L * fm->yx), FT_Fixed(0x10000L * fm->yy)};
        continue;
      }
      FcMatrix acc;
      FcMatrixInit(&acc);
      acc.xx = double(matrix_.xx) / 0x10000L;
      acc.xy = double(matrix_.xy) / 0x10000L;
      acc.yx = double(matrix_.yx) / 0x10000L;
      acc.yy = double(matrix_.yy) / 0x10000L;
      FcMatrixMultiply(&acc, fm, &acc);
      matrix_ = {FT_Fixed(0x10000L * acc.xx), FT_Fixed(0x10000L * acc.xy),
                 FT_Fixed(0x10000L * acc.yx), FT_Fixed(0x10000L * acc.yy)};
    }
    transform_ =
        matrix_.xx != 0x10000 || matrix_.xy != 0 || matrix_.yx != 0 || matrix_.yy != 0x10000;

    // Glyph load flags.
    load_flags_ = FT_LOAD_DEFAULT | FT_LOAD_COLOR;
    if ((!get_bool(m, FC_EMBEDDED_BITMAP, FcFalse) && antialias) || transform_)
      load_flags_ |= FT_LOAD_NO_BITMAP;
    int hint_style = get_int(m, FC_HINT_STYLE, FC_HINT_FULL);
    if (!get_bool(m, FC_HINTING, FcTrue) || hint_style == FC_HINT_NONE)
      load_flags_ |= FT_LOAD_NO_HINTING;
    if (antialias) {
      if (FC_HINT_NONE < hint_style && hint_style < FC_HINT_FULL)
        load_flags_ |= FT_LOAD_TARGET_LIGHT;
      else if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR)
        load_flags_ |= FT_LOAD_TARGET_LCD;
      else if (rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR)
        load_flags_ |= FT_LOAD_TARGET_LCD_V;
    } else {
      load_flags_ |= FT_LOAD_TARGET_MONO;
    }
    vertical_ = get_bool(m, FC_VERTICAL_LAYOUT, FcFalse);
    if (vertical_)
      load_flags_ |= FT_LOAD_VERTICAL_LAYOUT;
    if (get_bool(m, FC_AUTOHINT, FcFalse))
      load_flags_ |= FT_LOAD_FORCE_AUTOHINT;
    if (!get_bool(m, FC_GLOBAL_ADVANCE, FcTrue))
      load_flags_ |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    embolden_ = get_bool(m, FC_EMBOLDEN, FcFalse);
    spacing_ = get_int(m, FC_SPACING, FC_PROPORTIONAL);
    int char_width = get_int(m, FC_CHAR_WIDTH, 0);
    if (char_width)
      spacing_ = FC_MONO;

    // The face at the pixel size. A face without outlines is set to its nearest strike.
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
      fail("FreeType cannot start");
      return;
    }
    library_.reset(library);
    FT_Face face;
    if (FT_New_Face(library, file_.c_str(), index, &face)) {
      fail("FreeType cannot open the label font " + file_);
      return;
    }
    face_.reset(face);
    if (!(face->face_flags & FT_FACE_FLAG_SCALABLE) && face->num_fixed_sizes > 0) {
      auto dist = [](FT_Pos a, FT_Pos b) { return a < b ? b - a : a - b; };
      int best = 0;
      for (int i = 1; i < face->num_fixed_sizes; i++) {
        const FT_Bitmap_Size &s = face->available_sizes[i], &b = face->available_sizes[best];
        if (dist(ysize, s.y_ppem) < dist(ysize, b.y_ppem) ||
            (dist(ysize, s.y_ppem) == dist(ysize, b.y_ppem) &&
             dist(xsize, s.x_ppem) < dist(xsize, b.x_ppem)))
          best = i;
      }
      const FT_Bitmap_Size &b = face->available_sizes[best];
      if (FT_Set_Char_Size(face, b.x_ppem, b.y_ppem, 0, 0) &&
          FT_Set_Char_Size(face, FT_F26Dot6(b.width) << 6, FT_F26Dot6(b.height) << 6, 0, 0)) {
        fail("FreeType cannot size the label font " + file_);
        return;
      }
    } else if (FT_Set_Char_Size(face, xsize, ysize, 0, 0)) {
      fail("FreeType cannot size the label font " + file_);
      return;
    }
    FT_Set_Transform(face, &matrix_, nullptr);

    // Characters the font covers; others take glyph 0.
    FcCharSet *charset;
    if (FcPatternGetCharSet(m, FC_CHARSET, 0, &charset) == FcResultMatch)
      charset_.reset(FcCharSetCopy(charset));
    else
      charset_.reset(FcFreeTypeCharSet(face, nullptr));

    // Font metrics, whole pixels.
    const FT_Size_Metrics &sm = face->size->metrics;
    if (transform_) {
      FT_Vector v = {0, sm.descender};
      FT_Vector_Transform(&v, &matrix_);
      descent_ = int(-(v.y >> 6));
      v = {0, sm.ascender};
      FT_Vector_Transform(&v, &matrix_);
      ascent_ = int(v.y >> 6);
      v = {sm.max_advance, 0};
      FT_Vector_Transform(&v, &matrix_);
      max_advance_ = char_width ? char_width : int(v.x >> 6);
    } else {
      descent_ = -int(sm.descender >> 6);
      ascent_ = int(sm.ascender >> 6);
      max_advance_ = char_width ? char_width : int(sm.max_advance >> 6);
    }
    // Xft turns the advances of monospaced glyphs with the matrix only when it renders them in
    // grey or colour; it renders in grey when antialiasing is asked for a scalable face.
#ifdef FT_HAS_SVG
    bool color = FT_HAS_COLOR(face) && !FT_HAS_SVG(face);
#else
    bool color = FT_HAS_COLOR(face);
#endif
    bool gray = antialias && (face->face_flags & FT_FACE_FLAG_SCALABLE);
    glyph_transform_ = transform_ && (color || gray);
    num_glyphs_ = FT_UInt(face->num_glyphs) + 1;
    advances_.assign(num_glyphs_, kUnknown);
  }

  FreeTypeFont(const FreeTypeFont &) = delete;
  FreeTypeFont &operator=(const FreeTypeFont &) = delete;

  int width(const char *s) {
    size_t n = strlen(s);
    if (n == 0 || !ok_)
      return 0;
    // Decoded as the toolkit decodes it, with fl_utf8towc: bytes that are no UTF-8 stand for
    // themselves (as cp1252).
    std::vector<wchar_t> ucs(n + 1);
    unsigned count = fl_utf8towc(s, unsigned(n), ucs.data(), unsigned(ucs.size()));
    std::lock_guard<std::mutex> lock(mutex_);
    int x = 0;
    for (unsigned i = 0; i < count; i++) {
      FT_UInt g = glyph_index(FcChar32(ucs[i]));
      if (g < num_glyphs_)
        x += advance(g);
    }
    // Xft keeps the sum in a 16-bit field.
    return int16_t(x);
  }

  int height() const { return ok_ ? ascent_ + descent_ : 0; }
  const std::string &file() const { return file_; }

private:
  static constexpr int kUnknown = INT32_MIN;

  // The font cannot be measured: one line on standard error, and every width and the height
  // are 0 from then on, so the labels still appear (stacked at their peaks) and nothing ends.
  void fail(const std::string &why) {
    ok_ = false;
    fprintf(stderr, "vardel: cannot measure the label font without a display: %s\n", why.c_str());
  }

  FT_UInt glyph_index(FcChar32 ucs4) const {
    if (!charset_ || !FcCharSetHasChar(charset_.get(), ucs4))
      return 0;
    return FcFreeTypeCharIndex(face_.get(), ucs4);
  }

  // Horizontal advance of glyph `g`, whole pixels, as Xft stores it in the glyph's metrics.
  int advance(FT_UInt g) {
    if (advances_[g] != kUnknown)
      return advances_[g];
    FT_Error err = FT_Load_Glyph(face_.get(), g, load_flags_);
    if (err && (load_flags_ & FT_LOAD_NO_BITMAP))
      err = FT_Load_Glyph(face_.get(), g, load_flags_ & ~FT_LOAD_NO_BITMAP);
    short x = 0;
    if (!err) {
      FT_GlyphSlot slot = face_->glyph;
      if (embolden_)
        FT_GlyphSlot_Embolden(slot);
      short trimmed = short(trunc_26_6(round_26_6(slot->advance.x)));
      if (spacing_ < FC_MONO) {
        x = trimmed;
      } else if (glyph_transform_) {
        FT_Pos adv = face_->size->metrics.max_advance;
        FT_Vector v = vertical_ ? FT_Vector{0, -adv} : FT_Vector{adv, 0};
        FT_Vector_Transform(&v, &matrix_);
        x = short(trunc_26_6(round_26_6(v.x)));
      } else {
        x = vertical_ ? short(0) : std::min(short(max_advance_), trimmed);
      }
    }
    advances_[g] = x;
    return x;
  }

  PatternPtr match_;
  std::string file_;
  // Destroyed in reverse order: the face before its library.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
  std::unique_ptr<FcCharSet, CharSetDeleter> charset_;
  FT_Matrix matrix_;
  bool transform_ = false;
  bool glyph_transform_ = false;
  bool vertical_ = false;
  bool embolden_ = false;
  FT_Int32 load_flags_ = 0;
  int spacing_ = FC_PROPORTIONAL;
  int ascent_ = 0, descent_ = 0, max_advance_ = 0; // pixels
  FT_UInt num_glyphs_ = 0;
  std::vector<int> advances_; // pixels per glyph index, kUnknown until loaded
  bool ok_ = true;
  std::mutex mutex_;
};

// Opened on first use and kept for the process.
FreeTypeFont &freetype_font() {
  static FreeTypeFont font;
  return font;
}

std::mutex path_mutex;
bool display_allowed = true;
int display_state = -1; // -1 not tried yet, 0 none, 1 open

// Opens the toolkit's display unless it is open, after checking with Xlib that it can be opened:
// the toolkit ends the program when it cannot.
bool toolkit_display() {
  std::lock_guard<std::mutex> lock(path_mutex);
  if (!display_allowed)
    return false;
  if (display_state < 0) {
    if (fl_display) {
      display_state = 1;
    } else if (Display *d = XOpenDisplay(nullptr)) {
      fl_open_display(d);
      display_state = 1;
    } else {
      display_state = 0;
    }
  }
  return display_state == 1;
}

// Selects the label font in the toolkit for one measurement and restores the caller's font, so
// that measuring inside a widget's draw() leaves its font alone.
class ToolkitLabelFont {
public:
  ToolkitLabelFont() : font_(fl_font()), size_(fl_size()) { fl_font(kFont, kSize); }
  ~ToolkitLabelFont() {
    if (size_ > 0 && (font_ != kFont || size_ != kSize))
      fl_font(font_, size_);
  }
  ToolkitLabelFont(const ToolkitLabelFont &) = delete;
  ToolkitLabelFont &operator=(const ToolkitLabelFont &) = delete;

private:
  Fl_Font font_;
  Fl_Fontsize size_;
};

} // namespace

int LabelFont::text_width(const char *s) {
  if (!s || !*s)
    return 0;
  if (toolkit_display()) {
    ToolkitLabelFont selected;
    return int(fl_width(s));
  }
  return freetype_font().width(s);
}

int LabelFont::line_height() {
  if (toolkit_display()) {
    ToolkitLabelFont selected;
    return fl_height();
  }
  return freetype_font().height();
}

void LabelFont::use_display(bool allowed) {
  std::lock_guard<std::mutex> lock(path_mutex);
  display_allowed = allowed;
}

bool LabelFont::uses_display() { return toolkit_display(); }

std::string LabelFont::font_file() { return freetype_font().file(); }

// OutputImage: the row-by-row image sink that the stitcher and the screen dump write into. It
// keeps the row protocol and its guards; the JPEG, TIFF and preview sinks implement the hooks.

#ifndef VARDEL_OUTPUTIMAGE_H
#define VARDEL_OUTPUTIMAGE_H

#include <cstddef>
#include <cstdint>

/// Colour components reach a sink as integers on the scale 0 … 65025 (an 8-bit value × 255).
/// Expected calling order: init(w, h) once; then for each row from the top any number of
/// set_pixel calls and one next_line; then done() once. Every call returns 0 when accepted and
/// 1 when refused or failed; after a failed init every later call is refused.
class OutputImage {
public:
  /// Largest colour component: 255 × 255.
  static const int max_component = 65025;

  OutputImage();
  virtual ~OutputImage();
  OutputImage(const OutputImage &) = delete;
  OutputImage &operator=(const OutputImage &) = delete;

  /// Prepares a picture of `w` × `h` pixels: W = w, H = h, line = 0, then the sink's own
  /// preparation. The sink's result (0: ready).
  virtual int init(int w, int h);
  /// Stores pixel `x` (0 ≤ x < W) of the current row; a pixel may be set again, the last value
  /// wins. Refused (1) before init, outside the row, and once all H rows are complete.
  int set_pixel(int x, int r, int g, int b);
  /// A pixel of a row handed over whole (set_row): colour components 0 … 65535, limited to
  /// max_component as by set_pixel, and whether the pixel is set at all.
  struct RowPixel {
    uint16_t r, g, b;
    bool set;
  };
  /// set_pixel(x, r, g, b) for every pixel x of `row` (W pixels) that is set, in increasing x,
  /// in one call. Refused (1) as set_pixel is, before init and once all H rows are complete;
  /// else 1 when the sink refused a pixel, 0 when it took them all.
  int set_row(const RowPixel *row);
  /// Completes the current row. Refused (1) before init and for every row beyond H (the count
  /// still advances).
  int next_line();
  /// Completes the current row if it is still open, then finishes the picture. 1 before init or
  /// when the sink could not finish.
  int done();

protected:
  virtual int init_internal() { return 0; }
  virtual int set_pixel_internal(int, int, int, int) { return 0; }
  /// The sink's set_row: by default set_pixel_internal for each set pixel; a sink overrides it
  /// when it can take a row faster, with the same result.
  virtual int set_row_internal(const RowPixel *row);
  virtual int next_line_internal() { return 0; }
  virtual int done_internal() { return 0; }

  /// c limited to 0 … max_component: the sinks store nothing outside their scale.
  static int clamp_component(int c) { return c < 0 ? 0 : (c > max_component ? max_component : c); }

  int W;    ///< picture width in pixels
  int H;    ///< picture height in rows
  int line; ///< rows completed so far; while a row is being filled, that row's index

private:
  int initialized; ///< 1 once init has succeeded; never reset
};

#endif

// ScreenDump: what the image view shows, its picture with the labels, captured offscreen at the
// view's full size and written into an output image sink.

#ifndef VARDEL_SCREENDUMP_H
#define VARDEL_SCREENDUMP_H

#include "OutputImage.h"

#include <FL/Fl_Widget.H>

/// A capture of a widget's pixels: the widget is drawn into an offscreen surface of its own
/// size, so the capture holds all of it, also the parts scrolled out of its window and nothing
/// that lies on top of that window. "created with vardel" is written into its lower right
/// corner in yellow. Needs the toolkit's display.
class ScreenDump {
public:
  /// Captures `widget` now. The widget keeps its position and size. A widget without pixels
  /// (width or height 0) or too large for an offscreen surface (over 32767 pixels either way)
  /// gives no capture.
  explicit ScreenDump(Fl_Widget *widget);
  ~ScreenDump();
  ScreenDump(const ScreenDump &) = delete;
  ScreenDump &operator=(const ScreenDump &) = delete;

  /// Writes the capture into `out`, row by row from the top, each byte times 255 (the sinks'
  /// 0 … 65025 scale). The sink's done() result: 0 on success, 1 on failure; 1 without writing
  /// when there is no capture.
  int save(OutputImage *out);

private:
  int w;              ///< width of the capture, pixels
  int h;              ///< height of the capture, pixels
  unsigned char *rgb; ///< w × h pixels of 3 bytes (red, green, blue), rows top to bottom; owned
};

#endif

// PreviewOutputImage: an image sink that is a widget: it shows the picture while it is being
// computed and keeps showing it afterwards.

#ifndef VARDEL_PREVIEWOUTPUTIMAGE_H
#define VARDEL_PREVIEWOUTPUTIMAGE_H

#include "OutputImage.h"

#include <FL/Fl_Widget.H>

/// Holds the whole picture, W × H pixels of 3 bytes (rows top to bottom), black until set;
/// components are divided by 255 (truncating). init() resizes the widget to W × H at its
/// position. Every 10 completed rows the widget is redrawn and the toolkit handles pending
/// events, so the window shows progress and stays responsive; done() does not redraw, the
/// caller redraws once the picture is complete.
class PreviewOutputImage : public OutputImage, public Fl_Widget {
public:
  /// The widget at X, Y of size W × H; the picture buffer is made by init().
  PreviewOutputImage(int X, int Y, int W, int H);
  ~PreviewOutputImage() override;

  /// Draws the picture at the widget's position, clipped to the widget; nothing before init.
  void draw() override;

protected:
  int init_internal() override;
  int set_pixel_internal(int x, int r, int g, int b) override;
  int next_line_internal() override;

private:
  unsigned char *data; ///< the picture, W × H × d bytes, owned, or null
  int d;               ///< bytes per pixel, 3
};

#endif

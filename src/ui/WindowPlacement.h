// Where the interactive mode's two windows stand: the control window at the right edge of the
// screen's work area and the view window in the space left of it, once more when a window
// manager has framed them.

#ifndef VARDEL_WINDOWPLACEMENT_H
#define VARDEL_WINDOWPLACEMENT_H

class Interactive;

/// Places the control window at the right edge of the screen's work area and the view window
/// in the space left of it, both fully on the screen and apart, frames included (estimated
/// before the windows are shown), both as high as the work area.
void lay_out_windows(Interactive *ui);
/// After both windows are shown: once a window manager has framed them (up to 3 s), lays them
/// out again with the frames' real sizes (_NET_FRAME_EXTENTS) and corrects the places where
/// the window manager put them. `ui` must live until then (the program's state does).
void settle_windows(Interactive *ui);

#endif

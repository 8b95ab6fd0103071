// Helpers for tests on real windows: toolkit events synthesized and sent through Fl::handle,
// waiting in the toolkit's event loop, and a script that answers the toolkit's dialogs (file
// chooser, message, choice, input) and the program's own windows while a callback waits in
// them.

#ifndef VARDEL_UI_SUPPORT_H
#define VARDEL_UI_SUPPORT_H

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <functional>
#include <string>
#include <vector>

namespace vt {

/// A key press and release of `keysym` (FL_Left, 'a', ...) with the text it types (empty for
/// keys that type nothing) and the modifier bits `state` (FL_CTRL, ...), sent to `win` as the
/// toolkit sends keys: to the focus widget first.
void key(Fl_Window *win, int keysym, const std::string &text = "", int state = 0);
/// Types `text` into `win`, one key press per character.
void type(Fl_Window *win, const std::string &text);
/// A mouse event (FL_PUSH, FL_DRAG, FL_RELEASE, FL_MOVE) at the window position (x, y) with
/// button `button` (1 left, 2 middle, 3 right).
void mouse(Fl_Window *win, int event, int x, int y, int button = 1);

/// Gives the keyboard focus to the first text input of `win`. Synthesized keys go to the focus
/// widget, and focus events of the X server that arrive late (after a pop-up menu ends its
/// grab, say) can move the focus back to an older window.
void focus_first_input(Fl_Window *win);

/// Runs the toolkit's event loop until `done()` holds or `seconds` have passed; whether it held.
bool wait_until(const std::function<bool()> &done, double seconds = 10.0);

/// The first shown window whose label is `title`, or null.
Fl_Window *shown_window(const std::string &title);
/// The first child (at any depth) of `g` for which `match` holds, or null.
Fl_Widget *find_child(Fl_Widget *g, const std::function<bool(Fl_Widget *)> &match);
/// Every label of `w` and of its children, at any depth, joined with '|'.
std::string labels_of(Fl_Widget *w);

/// Answers dialogs that a callback opens, in order, from a timeout of the toolkit while the
/// callback waits in its dialog. Each step waits until its window is shown, acts on it and
/// records what the window said (its title, then the labels of its widgets). A window that
/// appears when no step is left is recorded and closed with its first button, so that a test
/// cannot hang in an unexpected dialog ("Cancel", else "Close", else it is hidden). Of the
/// scripts alive at a time only the newest acts.
class DialogScript {
public:
  /// A step: it may act once `ready` holds; `act` does it.
  struct Step {
    std::function<Fl_Window *()> ready;
    std::function<void(Fl_Window *)> act;
  };
  DialogScript();
  ~DialogScript();
  DialogScript(const DialogScript &) = delete;
  DialogScript &operator=(const DialogScript &) = delete;

  /// The file chooser titled `title`: enters `path` and presses "OK", or with an empty path
  /// presses "Cancel".
  DialogScript &file(const std::string &title, const std::string &path);
  /// A message, choice or input dialog: presses the button labelled `button` ("Close",
  /// "Cancel", "Overwrite", "OK"); for an input dialog with `input` set, enters it first.
  DialogScript &button(const std::string &button, const std::string *input = nullptr);
  /// Any step of the test's own.
  DialogScript &step(Step s);

  /// What each dialog said, in order: "<title>|<labels of its widgets>".
  const std::vector<std::string> &seen() const { return seen_; }
  /// Whether every step has run.
  bool done() const { return next_ >= steps_.size(); }

private:
  static void poll(void *self);
  void run();
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<std::string> seen_;
  std::vector<const Fl_Window *> known_;
  Fl_Window *candidate_ = nullptr; ///< found on the last poll, acted on when found again
};

} // namespace vt

#endif

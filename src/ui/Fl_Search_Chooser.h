// Fl_Search_Browser and Fl_Search_Chooser: a list of lines in ascending order that jumps to the
// first line beginning with what the user types, and the small window around it that picks one
// entry of a long list.

#ifndef VARDEL_FL_SEARCH_CHOOSER_H
#define VARDEL_FL_SEARCH_CHOOSER_H

#include <FL/Fl_Select_Browser.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

/// A select browser with a case-insensitive prefix search. The search bisects, so it needs the
/// lines in ascending order with the ASCII capitals folded to lower case. Lines are shown as
/// they are: no '@' formatting codes are interpreted.
class Fl_Search_Browser : public Fl_Select_Browser {
public:
  Fl_Search_Browser(int X, int Y, int W, int H, const char *l = nullptr);
  ~Fl_Search_Browser() override;

  /// The first line number among lines `start` to `end` (numbered from 1) whose text begins
  /// with `p`, letter case ignored (A–Z only); -1 if none. A range outside the list, or
  /// start > end (an empty list always), prints "Invalid search range <start> <end>" on
  /// standard error and gives -1.
  int find_prefix(const char *p, int start, int end);
  /// Searches all lines. When one is found it becomes the only selected line, scrolled to the
  /// middle of the list, and 0 is returned; else the selection stays and 1 is returned.
  int find_prefix(const char *p);

private:
  const char *line_text(int line) const; ///< text of a line, "" for none
};

/// A 320 × 320 window with a Fl_Search_Browser, a "Search" field that searches while the user
/// types, and the buttons "Cancel" and "Ok". The toolkit's visible keyboard focus is switched
/// off while it is open, so that the keys stay in the search field; Up and Down move the
/// selection from there. Enter accepts like "Ok"; Escape and the close button cancel.
class Fl_Search_Chooser : public Fl_Window {
public:
  Fl_Search_Browser *sb; ///< the list, a child of the window
  int visible_focus;     ///< Fl::visible_focus() as it was when the chooser was built

  /// Builds the window titled `t` ("Choose" when null), not shown.
  explicit Fl_Search_Chooser(const char *t);
  /// Restores the visible-focus setting if close() has not done so yet.
  ~Fl_Search_Chooser() override;

  /// Appends a line with the text `t` (copied) and the user data `d`.
  void add(const char *t, void *d);
  /// The user data of the selected line, or null when no line is selected.
  void *data();
  /// Hides the window and restores the visible-focus setting.
  void close();
  int handle(int event) override;

  /// Callbacks; `chooser` is the Fl_Search_Chooser.
  static void input_cb(Fl_Widget *input, void *chooser);   ///< searches the field's text
  static void ok_cb(Fl_Widget *button, void *chooser);     ///< close(), the selection stays
  static void cancel_cb(Fl_Widget *button, void *chooser); ///< deselects all, then close()

private:
  bool focus_restored;
};

#endif

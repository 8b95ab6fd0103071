// Fl_Search_Browser and Fl_Search_Chooser: a list of lines shown literally, and the small window
// around it that picks one entry of a long list by showing only the entries that match what the
// user types.

#ifndef VARDEL_FL_SEARCH_CHOOSER_H
#define VARDEL_FL_SEARCH_CHOOSER_H

#include <FL/Fl_Select_Browser.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

/// A select browser whose lines are shown as they are: no '@' formatting codes are interpreted.
class Fl_Search_Browser : public Fl_Select_Browser {
public:
  Fl_Search_Browser(int X, int Y, int W, int H, const char *l = nullptr);
  ~Fl_Search_Browser() override;
};

/// How the search text `typed` matches the key `key`, the ASCII capitals folded to lower case
/// in both (other bytes, such as those of UTF-8 letters, compare as they are): 0 when the key
/// begins with it (an empty text begins every key), 1 when it occurs further inside, -1 when it
/// does not occur.
int search_match(const char *key, const char *typed);

/// A 320 × 320 window with a Fl_Search_Browser, a "Search" field and the buttons "Cancel" and
/// "Ok". The list shows every entry at first, none selected. Each change of the field shows
/// only the entries whose key contains the field's text (search_match, in the order they were
/// added) and selects the first whose key begins with it, else the first shown; none when
/// nothing matches, so Enter then chooses nothing. The toolkit's visible keyboard focus is
/// switched off while it is open, so that the keys stay in the search field; Up and Down move
/// the selection from there. Enter accepts like "Ok"; Escape and the close button cancel.
class Fl_Search_Chooser : public Fl_Window {
public:
  Fl_Search_Browser *sb; ///< the list, a child of the window
  int visible_focus;     ///< Fl::visible_focus() as it was when the chooser was built

  /// Builds the window titled `t` ("Choose" when null), not shown.
  explicit Fl_Search_Chooser(const char *t);
  /// Restores the visible-focus setting if close() has not done so yet.
  ~Fl_Search_Chooser() override;

  /// Appends an entry with the line text `t` and the search key `key` (both copied; the key is
  /// the text when null) and the user data `d`; it is shown when the field's text matches.
  void add(const char *t, void *d) { add(t, nullptr, d); }
  void add(const char *t, const char *key, void *d);
  /// Shows the entries matching `typed` and selects as described above (the field's callback).
  void filter(const char *typed);
  /// The user data of the selected line, or null when no line is selected.
  void *data();
  /// Hides the window and restores the visible-focus setting.
  void close();
  int handle(int event) override;

  /// Callbacks; `chooser` is the Fl_Search_Chooser.
  static void input_cb(Fl_Widget *input, void *chooser);   ///< filters by the field's text
  static void ok_cb(Fl_Widget *button, void *chooser);     ///< close(), the selection stays
  static void cancel_cb(Fl_Widget *button, void *chooser); ///< deselects all, then close()

private:
  struct Entry {
    std::string text, key;
    void *data;
  };
  std::vector<Entry> entries; ///< every entry, in the order added
  bool focus_restored;
};

#endif

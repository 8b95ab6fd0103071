// The search browser, the match of a search text and the chooser window that filters by it.

#include "Fl_Search_Chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

namespace {

// Only the ASCII capitals are folded: names are UTF-8, and bytes of other characters compare
// as they are.
int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Whether `s` begins with the bytes of `p`, capitals folded.
bool begins_with(const char *s, const char *p) {
  for (; *p; s++, p++)
    if (fold(static_cast<unsigned char>(*s)) != fold(static_cast<unsigned char>(*p)))
      return false; // also at the end of s, whose zero matches no byte of p
  return true;
}

// The search field. A single-line input takes Up and Down itself (to move its cursor); these
// keys belong to the list, so the field passes them on to its window.
class SearchField : public Fl_Input {
public:
  SearchField(int X, int Y, int W, int H, const char *l) : Fl_Input(X, Y, W, H, l) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down))
      return 0;
    return Fl_Input::handle(event);
  }
};

} // namespace

Fl_Search_Browser::Fl_Search_Browser(int X, int Y, int W, int H, const char *l)
    : Fl_Select_Browser(X, Y, W, H, l) {
  // Hill names are shown literally: a name beginning with '@' is no formatting code.
  format_char(0);
}

Fl_Search_Browser::~Fl_Search_Browser() = default;

int search_match(const char *key, const char *typed) {
  if (begins_with(key, typed))
    return 0;
  for (const char *s = key; *s; s++)
    if (begins_with(s, typed))
      return 1;
  return -1;
}

Fl_Search_Chooser::Fl_Search_Chooser(const char *t)
    : Fl_Window(320, 320, t ? t : "Choose"), sb(nullptr), visible_focus(Fl::visible_focus()),
      focus_restored(false) {
  // Buttons and the list refuse the keyboard focus while this is off: keys stay in the field.
  Fl::visible_focus(0);
  callback(cancel_cb, this);
  Fl_Group *g = new Fl_Group(10, 10, 310, 310);
  sb = new Fl_Search_Browser(10, 10, 310, 210);
  sb->type(FL_HOLD_BROWSER);
  Fl_Input *input = new SearchField(60, 230, 230, 20, "Search");
  input->callback(input_cb, this);
  input->when(FL_WHEN_CHANGED);
  Fl_Button *cancel = new Fl_Button(110, 280, 80, 25, "Cancel");
  cancel->callback(cancel_cb, this);
  Fl_Button *ok = new Fl_Button(210, 280, 80, 25, "Ok");
  ok->callback(ok_cb, this);
  g->end();
  end();
  input->take_focus();
}

Fl_Search_Chooser::~Fl_Search_Chooser() {
  if (!focus_restored)
    Fl::visible_focus(visible_focus);
}

void Fl_Search_Chooser::add(const char *t, const char *key, void *d) {
  entries.push_back({t, key ? key : t, d});
  sb->add(t, d);
}

void Fl_Search_Chooser::filter(const char *typed) {
  sb->clear();
  int first = 0, first_prefix = 0;
  for (const Entry &e : entries) {
    const int match = search_match(e.key.c_str(), typed);
    if (match < 0)
      continue;
    sb->add(e.text.c_str(), e.data);
    if (!first)
      first = sb->size();
    if (match == 0 && !first_prefix)
      first_prefix = sb->size();
  }
  const int line = first_prefix ? first_prefix : first;
  if (line) {
    sb->select(line);
    sb->middleline(line);
  }
}

void *Fl_Search_Chooser::data() {
  int line = sb->value();
  return line > 0 ? sb->data(line) : nullptr;
}

void Fl_Search_Chooser::close() {
  hide();
  Fl::visible_focus(visible_focus);
  focus_restored = true;
}

int Fl_Search_Chooser::handle(int event) {
  if (event == FL_KEYBOARD) {
    switch (Fl::event_key()) {
    case FL_Up:
    case FL_Down: return sb->handle(event);
    case FL_Enter:
    case FL_KP_Enter: close(); break;
    default: break;
    }
  }
  return Fl_Window::handle(event);
}

void Fl_Search_Chooser::input_cb(Fl_Widget *input, void *chooser) {
  static_cast<Fl_Search_Chooser *>(chooser)->filter(static_cast<Fl_Input *>(input)->value());
}

void Fl_Search_Chooser::ok_cb(Fl_Widget *, void *chooser) {
  static_cast<Fl_Search_Chooser *>(chooser)->close();
}

void Fl_Search_Chooser::cancel_cb(Fl_Widget *, void *chooser) {
  Fl_Search_Chooser *c = static_cast<Fl_Search_Chooser *>(chooser);
  c->sb->deselect();
  c->close();
}

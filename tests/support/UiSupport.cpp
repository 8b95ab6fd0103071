// Synthesized toolkit events and the dialog script.

#include "UiSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include <algorithm>
#include <chrono>

namespace vt {

void key(Fl_Window *win, int keysym, const std::string &text, int state) {
  static std::string buffer;
  buffer = text;
  Fl::e_keysym = keysym;
  Fl::e_state = state;
  Fl::e_text = &buffer[0];
  Fl::e_length = static_cast<int>(buffer.size());
  Fl::handle(FL_KEYBOARD, win);
  Fl::handle(FL_KEYUP, win);
  Fl::e_state = 0;
}

void type(Fl_Window *win, const std::string &text) {
  for (char c : text)
    key(win, static_cast<unsigned char>(c), std::string(1, c));
}

void mouse(Fl_Window *win, int event, int x, int y, int button) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = win->x() + x;
  Fl::e_y_root = win->y() + y;
  Fl::e_keysym = FL_Button + button;
  const int bit = button == 1 ? FL_BUTTON1 : button == 2 ? FL_BUTTON2 : FL_BUTTON3;
  Fl::e_state = (event == FL_PUSH || event == FL_DRAG) ? bit : 0;
  Fl::e_is_click = 0;
  Fl::handle(event, win);
  Fl::e_state = 0;
}

void focus_first_input(Fl_Window *win) {
  Fl_Widget *in =
      find_child(win, [](Fl_Widget *c) { return dynamic_cast<Fl_Input *>(c) != nullptr; });
  if (in)
    Fl::focus(in);
}

bool wait_until(const std::function<bool()> &done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    Fl::wait(0.01);
  }
  return true;
}

Fl_Window *shown_window(const std::string &title) {
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->shown() && w->label() && title == w->label())
      return w;
  return nullptr;
}

Fl_Widget *find_child(Fl_Widget *w, const std::function<bool(Fl_Widget *)> &match) {
  Fl_Group *g = w->as_group();
  if (!g)
    return nullptr;
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *c = g->child(i);
    if (match(c))
      return c;
    if (Fl_Widget *d = find_child(c, match))
      return d;
  }
  return nullptr;
}

std::string labels_of(Fl_Widget *w) {
  std::string s;
  find_child(w, [&](Fl_Widget *c) {
    if (c->visible() && c->label() && *c->label()) {
      if (!s.empty())
        s += '|';
      s += c->label();
    }
    return false;
  });
  return s;
}

namespace {

Fl_Button *button_labelled(Fl_Window *w, const std::string &label) {
  return static_cast<Fl_Button *>(find_child(w, [&](Fl_Widget *c) {
    return c->visible() && c->label() && label == c->label() && dynamic_cast<Fl_Button *>(c);
  }));
}

} // namespace

// The scripts alive, the newest last: only the newest acts, so that an older one that is still
// alive does not take the newer one's dialogs for unexpected ones.
static std::vector<DialogScript *> live_scripts;

DialogScript::DialogScript() {
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    known_.push_back(w);
  live_scripts.push_back(this);
  Fl::add_timeout(0.02, poll, this);
}

DialogScript::~DialogScript() {
  Fl::remove_timeout(poll, this);
  live_scripts.erase(std::find(live_scripts.begin(), live_scripts.end(), this));
}

// A dialog is a shown window that was not there when the script began. Menus and tooltips
// (override-redirect windows) are none.
static Fl_Window *new_window(const std::vector<const Fl_Window *> &known) {
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->shown() && w->visible() && !w->override() &&
        std::find(known.begin(), known.end(), w) == known.end())
      return w;
  return nullptr;
}

DialogScript &DialogScript::file(const std::string &title, const std::string &path) {
  Step s;
  s.ready = [title] { return shown_window(title); };
  s.act = [path](Fl_Window *w) {
    if (path.empty()) {
      if (Fl_Button *b = button_labelled(w, "Cancel")) {
        b->do_callback();
      }
      return;
    }
    Fl_File_Input *in = static_cast<Fl_File_Input *>(
        find_child(w, [](Fl_Widget *c) { return dynamic_cast<Fl_File_Input *>(c) != nullptr; }));
    if (in)
      in->value(path.c_str());
    if (Fl_Button *b = button_labelled(w, "OK")) {
      b->do_callback();
    }
  };
  return step(s);
}

DialogScript &DialogScript::button(const std::string &label, const std::string *input) {
  Step s;
  const std::vector<const Fl_Window *> *known = &known_;
  s.ready = [known] { return new_window(*known); };
  const bool have_input = input != nullptr;
  const std::string text = input ? *input : std::string();
  s.act = [label, have_input, text](Fl_Window *w) {
    if (have_input) {
      Fl_Input *in = static_cast<Fl_Input *>(find_child(
          w, [](Fl_Widget *c) { return c->visible() && dynamic_cast<Fl_Input *>(c) != nullptr; }));
      if (in)
        in->value(text.c_str());
    }
    if (Fl_Button *b = button_labelled(w, label))
      b->do_callback();
  };
  return step(s);
}

DialogScript &DialogScript::step(Step s) {
  steps_.push_back(std::move(s));
  return *this;
}

void DialogScript::poll(void *self) {
  static_cast<DialogScript *>(self)->run();
  Fl::repeat_timeout(0.02, poll, self);
}

// A window is acted on once it has been found on two polls in a row: a dialog that is still
// being shown may run the event loop (and so this timeout) from inside its show(), and one
// hidden there would be mapped again by the rest of that show().
void DialogScript::run() {
  if (live_scripts.empty() || live_scripts.back() != this)
    return;
  Fl_Window *w = next_ < steps_.size() ? steps_[next_].ready() : new_window(known_);
  if (!w || w != candidate_) {
    candidate_ = w;
    return;
  }
  candidate_ = nullptr;
  if (next_ < steps_.size()) {
    seen_.push_back(std::string(w->label() ? w->label() : "") + "|" + labels_of(w));
    next_++;
    steps_[next_ - 1].act(w);
    return;
  }
  seen_.push_back("unexpected: " + std::string(w->label() ? w->label() : "") + "|" + labels_of(w));
  Fl_Button *b = button_labelled(w, "Cancel");
  if (!b)
    b = button_labelled(w, "Close");
  if (b)
    b->do_callback();
  else
    w->hide();
}

} // namespace vt

// Help/Readme: the README page, rendered at build time, in a window of its own.

#include "ReadmeWindow.h"

#include "ControlWindow.h"
#include "FileLookup.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef VARDEL_DOC_DIR
#define VARDEL_DOC_DIR "/usr/local/share/doc/vardel"
#endif

// The state a callback was given as its user data.
static Interactive &state(void *data) { return *static_cast<Interactive *>(data); }

// Links of the README page: those inside the page and to local files are followed, a web
// address is not (the page view cannot show it).
static const char *readme_link(Fl_Widget *, const char *uri) {
  return (strncmp(uri, "http:", 5) == 0 || strncmp(uri, "https:", 6) == 0) ? nullptr : uri;
}

void readme_cb(Fl_Widget *, void *data) {
  // The README as the HTML page rendered at build time; the plain text where that is missing.
  char *html = file_installed_or_local(state(data).run_dir.c_str(), VARDEL_DOC_DIR, "README.html");
  char *path = html
                   ? nullptr
                   : file_installed_or_local(state(data).run_dir.c_str(), VARDEL_DOC_DIR, "README");
  if (!html && !path) {
    state(data).status(true, "README file not found");
    return;
  }
  // Each call opens a further window; closing one only hides it. The windows and their text
  // stay reachable here for the rest of the run.
  // (A list that is never destroyed: the windows stay reachable also while the program exits.)
  static std::vector<Fl_Window *> *windows = new std::vector<Fl_Window *>();
  Fl_Group *open_group = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Window *win = new Fl_Window(800, 600, "README");
  if (html) {
    // Paragraphs wrap at the window's width; the page's links lead to its sections.
    Fl_Help_View *page = new Fl_Help_View(0, 0, 800, 600);
    page->textfont(FL_HELVETICA);
    page->textsize(12);
    page->link(readme_link);
    win->resizable(page);
    win->end();
    page->load(html);
    free(html);
  } else {
    Fl_Text_Display *text = new Fl_Text_Display(0, 0, 800, 600);
    text->textfont(FL_COURIER);
    text->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    Fl_Text_Buffer *buffer = new Fl_Text_Buffer();
    text->buffer(buffer);
    win->resizable(text);
    win->end();
    buffer->loadfile(path, 131072);
    free(path);
  }
  Fl_Group::current(open_group);
  windows->push_back(win);
  win->show();
}

// The README window of Help/Readme.

#ifndef VARDEL_READMEWINDOW_H
#define VARDEL_READMEWINDOW_H

class Fl_Widget;

/// Help/Readme: a further 800 × 600 window "README" with the page README.html (rendered from
/// the README at build time) in a Fl_Help_View, wrapped, its links inside the page followed and
/// web addresses not; the plain README, wrapped, where the page is missing; "README file not
/// found" in the status line (and on standard error) when neither is found.
void readme_cb(Fl_Widget *, void *);

#endif

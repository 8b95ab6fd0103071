// The main program unit: command line and run modes. The interactive mode's windows are in
// ControlWindow.h, its callbacks and file helpers in MenuCallbacks.h.

#ifndef VARDEL_VARDEL_H
#define VARDEL_VARDEL_H

/// Writes the usage text to standard error.
void usage();

#endif

// The main program unit: command line and run modes. The interactive mode's windows, callbacks
// and file helpers are in ControlWindow.h.

#ifndef VARDEL_VARDEL_H
#define VARDEL_VARDEL_H

/// Writes the usage text to standard error.
void usage();

#endif

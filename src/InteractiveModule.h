// The interactive module: the parts of the program that need the window toolkit (the
// interactive mode, the stitch preview and the distortion profiles in the user's preferences),
// built as a library of their own that the program opens only when one of them is needed, so
// that the modes without a window do not load the toolkit, X11 and the font libraries.

#ifndef VARDEL_INTERACTIVEMODULE_H
#define VARDEL_INTERACTIVEMODULE_H

#include <string>

class LabelText;
class ProfileStore;

/// What the module offers, as one table of functions. Every pointer is set.
struct InteractiveModule {
  /// The program's version the module was built with (vardel_version); the program uses a
  /// module of its own version only.
  const char *version;
  /// Interactive mode: both windows, the picture `image` (or null) and the data file
  /// `data_file` in the view, the viewpoint `view_point` (named, or asked for when the picture
  /// carries no position; may be null), then the toolkit's event loop. `program` is argv[0],
  /// `run_dir` the folder of the program, `visibility` as -V gives it, `distortion` the three
  /// values k0, k1, x0 of -u or null, `terrain_file` the elevation model of -T or null. The
  /// program normally ends in the quit callback; if the loop returns, its result is the status.
  /// `label_text` opens the program's text module for File/Screen Dump's labelled picture when
  /// it is first asked for: the text library, or null with the reason in *error.
  int (*run_interactive)(char *program, const char *run_dir, const char *image,
                         const char *data_file, const char *view_point, double visibility,
                         const double *distortion, const char *terrain_file,
                         LabelText *(*label_text)(std::string *error));
  /// Stitch preview: the pictures `images` (`num_images` of them, checked by the caller)
  /// resampled with bicubic sampling when `bicubic`, else the nearest pixel, onto a panorama of
  /// width × height pixels over the bearings from … to (degrees), shown in a window until it is
  /// closed. Returns the exit status: 1 when the preview could not be made, else 0.
  int (*stitch_preview)(char **images, int num_images, int bicubic, int width, int height,
                        double from, double to);
  /// The distortion profiles in the user's preferences, read only
  /// (PreferencesProfileStore::user_read_only); owned by the module, never null.
  ProfileStore *(*profiles_read_only)();
};

/// The module's one exported function: its table (static, never null).
extern "C" const InteractiveModule *vardel_interactive_module();

#endif

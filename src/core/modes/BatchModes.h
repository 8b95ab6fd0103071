// BatchModes: the program's modes that run without a window: the position export, the hill
// export, the orientation from the skyline, the labelled pictures and the stitch into a file,
// with the checks of the stitch's arguments.

#ifndef VARDEL_BATCHMODES_H
#define VARDEL_BATCHMODES_H

#include "ElevationModel.h"
#include "HillExport.h"
#include "LabelledPicture.h"
#include "ProfileStore.h"
#include "ScanImage.h"

#include <memory>

/// Position export: prints the camera position of the picture `image` as one line of the
/// mountain data file, ",<image>,,<latitude>,<longitude>,<height>", on standard output, so that
/// it can be appended to a data file. A picture without a complete, finite position prints
/// nothing and names the file on standard error ("No position stored" without latitude or
/// longitude, "No altitude stored" with both but no height): a line of "nan" in a data file
/// would spoil it.
/// Returns the exit status (0, or 1 also when `image` is null or standard output fails).
/// The name field shows every comma, CR and LF of `image` as a space, so that the line always
/// has the six fields of a data-file line.
/// With a terrain (`terrain`, may be null) a picture without a height, or with one below the
/// ground, prints the terrain's height there + 2 m ("export: Height of <image> taken from the
/// terrain." on standard error).
int export_position(const char *image, const ElevationModel *terrain = nullptr);

/// Hill export: the hills the calibrated picture `image` shows with the mountain data file
/// `data_file` and the visibility `visibility` (height to distance ratio), those of the data
/// file or with `file` the points of that file, on standard output (Picture::export_hills).
/// Distortion profiles come from `profiles` (may be null). The export's result is the status;
/// 1 also when standard output fails, when `image`, `data_file` or `file` is not a regular file
/// ("<path> is not a regular file.", nothing read or printed), and when `image` is missing or
/// does not decode (Picture::load_image reports it; nothing goes to standard output).
/// `format` chooses the output format (write_hill_export); `file` may be a GPX file. With a
/// terrain (`terrain`, may be null) the hills are those visible by the line of sight
/// (Panorama::set_terrain), and a picture without a height, or below the ground, stands on it
/// (stand_on_terrain, noted on standard error).
int export_hills(const char *image, const char *data_file, const char *file, double visibility,
                 ProfileStore *profiles, ExportFormat format = ExportFormat::tsv,
                 std::shared_ptr<const ElevationModel> terrain = nullptr);

/// Orientation from the skyline (-A): for each of the `num_images` pictures `images`, in
/// command-line order, finds direction, nick and tilt (and the focal length when neither its
/// record nor EXIF gives one) by matching its skyline with the terrain's horizon (orient), and
/// on a confident match applies them and writes the record into the picture with the safe
/// save of File/Save Image (Picture::save_image), then prints the record line (the one the
/// JPEG comment starts with) on standard output and "orient: <image>: direction <d>, nick
/// <n>, tilt <t> degrees, confidence <c>." on standard error. A picture that cannot be oriented
/// confidently is left unchanged with "orient: <image> not oriented: <reason>." on standard
/// error. A picture without a height, or below the ground, stands on the terrain. Distortion
/// profiles come from `profiles` (may be null). Returns the exit status: 0 when every picture
/// was oriented and saved; 1 otherwise, also without a terrain ("orient: -A needs an elevation
/// model (-T <file>).") or without pictures ("orient: No image file given.").
int orient_pictures(char *const *images, int num_images,
                    std::shared_ptr<const ElevationModel> terrain, ProfileStore *profiles);

/// Gives the text library for labelled pictures, or null after saying why on standard error.
using LabelTextSource = LabelText *(*)();

/// Labelled pictures (-o): for each of the `num_images` pictures `images`, the picture with the
/// labels of the hills it shows (as the hill export decides them, with the data file
/// `data_file`, the visibility `visibility` and, when given, the terrain `terrain`) written to
/// label_output_path(`pattern`, picture) (write_labelled_picture). A pattern without "%n" takes
/// one picture only. A picture without a record writes nothing ("labels: <image> has no
/// parameters; nothing written."); nor does one whose output would replace a picture given.
/// The text library comes from `text` on the first picture. Returns the exit status: 0 when
/// every picture was written, else 1.
int label_pictures(char *const *images, int num_images, const char *data_file, double visibility,
                   ProfileStore *profiles, std::shared_ptr<const ElevationModel> terrain,
                   const char *pattern, const LabelOptions &options, LabelTextSource text);

/// Checks the arguments of a stitch: width and height positive, the range from … to (degrees)
/// finite and not empty as the stitcher computes it in radians, and the output file (may be
/// null) not one of the `num_images` pictures `images` under any name, and no picture something
/// else than a regular file (a FIFO, a device, a directory). 0 when they describe a panorama;
/// else 1 with the reason on standard error ("stitch: ...", or "<picture> is not a regular
/// file.").
int check_stitch_arguments(char *const *images, int num_images, int width, int height, double from,
                           double to, const char *output_file);

/// Stitch into a file: the pictures `images` (in command-line order, distortion profiles from
/// `profiles`, may be null) resampled with `mode` onto a cylindrical panorama of width × height
/// pixels over the bearings from … to (degrees), written to `output_file` as JPEG (quality 90)
/// when `jpeg` is set, else as TIFF (16 bits with `tiff_16bit`, else 8). Returns the exit
/// status: 1 when check_stitch_arguments refuses, or when the output could not be made or
/// finished, else 0.
int stitch_to_file(char *const *images, int num_images, ScanImage::mode_t mode, int width,
                   int height, double from, double to, const char *output_file, int jpeg,
                   int tiff_16bit, ProfileStore *profiles);

#endif

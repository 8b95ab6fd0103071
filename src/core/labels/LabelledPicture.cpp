// The labelled picture: the hills the export shows, laid out by layout_labels with the sizes
// the text library gives, drawn into the pixels (JPEG, PNG) or written as SVG shapes over the
// photo.

#include "LabelledPicture.h"

#include "FileReplacement.h"
#include "HillExport.h"
#include "JpegEncoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <string>
#include <vector>

// Turns the hills a picture shows into one labelled output file whose format follows from the file
// name's extension. The text size drives everything: halo, padding, gap and the measured extents
// are derived from it, so layout and drawing have to use the same value. Candidates and drawings
// are built as parallel lists, layout_labels picks and places some of them, and each placed
// label's index leads back to its text. From there the path splits: SVG is built as a string that
// links to the photo, while PNG and JPEG draw into a local image and encode it. Both paths write
// to a FileReplacement stream, committed only after writing, syncing and closing have succeeded.
double default_label_text_size(int width, int height) {
  return std::max(10.0, std::min(width, height) / 65.0);
}

// A text_size of zero or less means "not set" and selects the default: a 4000 × 3000 picture gives
// 3000 / 65 ≈ 46.2 pixels, while 600 × 400 would give 6.2 and is raised to 10.
double label_text_size(const LabelOptions &options, int width, int height) {
  return options.text_size > 0 ? options.text_size : default_label_text_size(width, height);
}

// At size 10 the eighth is 1.25, so the floor of 1.5 applies; at size 46 the halo is 5.75 pixels.
double label_halo_width(double size) { return std::max(1.5, size / 8); }

LabelLayoutParams label_layout_params(int width, int height, double size, double zoom) {
  LabelLayoutParams params;
  params.width = width;
  params.height = height;
  params.zoom = zoom;
  // The padding equals the halo radius that is drawn, so a box kept clear by the layout also has
  // room for the halo. Both this and the gap are screen pixels, which layout_labels divides by the
  // zoom.
  params.padding = label_halo_width(size);
  params.gap = std::max(2.0, size / 6);
  return params;
}

LabelFormat label_format(const std::string &path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "shots.v2/photo" has no extension and gives
  // none.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return LabelFormat::none;
  std::string ext = path.substr(dot + 1);
  for (char &c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpeg")
    return LabelFormat::jpeg;
  if (ext == "png")
    return LabelFormat::png;
  if (ext == "svg")
    return LabelFormat::svg;
  return LabelFormat::none;
}

std::string label_output_path(const std::string &pattern, const std::string &image) {
  std::string base = image;
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos)
    base.erase(0, slash + 1);
  const size_t dot = base.rfind('.');
  // A dot at position 0 is kept, so ".jpg" does not become an empty name. Only the last extension
  // goes: "/p/a.b.jpg" gives "a.b".
  if (dot != std::string::npos && dot > 0)
    base.erase(dot);
  std::string out;
  for (size_t i = 0; i < pattern.size(); i++) {
    // "%n" becomes the image's base name and "%%" a single percent sign; a "%" before anything
    // else, or at the end, is copied as it stands. Skipping the second character means "%%n"
    // yields the literal "%n", not the name.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'n') {
      out += base;
      i++;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i++;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void label_candidates(const Picture &pic, LabelText *text, const LabelOptions &options,
                      std::vector<LabelCandidate> *candidates,
                      std::vector<LabelDrawing> *drawings) {
  const double size = label_text_size(options, pic.width(), pic.height());
  candidates->clear();
  drawings->clear();
  for (const Picture::ShownHill &s : pic.shown_hills(options.with_hidden)) {
    LabelDrawing d;
    d.text = valid_utf8(s.row.name);
    d.hidden = s.hidden;
    // Measured with the hidden flag because hidden hills are set in italics, whose width can
    // differ from the upright face.
    const TextExtent e = text->measure(d.text, size, d.hidden);
    // The centre of the pixel the export prints, in the layout's frame (pixel c covers
    // [c, c + 1)).
    LabelCandidate c{s.row.x + 0.5,     s.row.y + 0.5,  e.width,
                     e.height,          s.hill->height, static_cast<double>(s.row.distance),
                     s.hill->isolation, s.hidden};
    // A summit on the picture's far edge (the export takes px = width) stays inside.
    c.x = std::min(c.x, static_cast<double>(pic.width()));
    // For a height of 3000, a row y of 3000 becomes 3000.5 and is brought back to 3000.
    // layout_labels accepts a summit exactly on the edge but drops one beyond it.
    c.y = std::min(c.y, static_cast<double>(pic.height()));
    // The two lists must grow together: PlacedLabel::index counts candidates and is later used to
    // index drawings.
    candidates->push_back(c);
    drawings->push_back(d);
  }
}

namespace {

// The path of `target` relative to the folder of `from` (both as given, made absolute through
// the current folder; no link is resolved but the folders'), for the SVG's link to the photo.
std::string relative_path(const std::string &from, const std::string &target) {
  auto absolute_folder = [](const std::string &file) {
    // dirname may modify the string it is given, so it works on a copy.
    std::string copy = file;
    std::string dir = dirname(&copy[0]);
    char buf[PATH_MAX];
    if (realpath(dir.c_str(), buf))
      return std::string(buf);
    return std::string();
  };
  std::string target_name = target;
  const size_t slash = target_name.rfind('/');
  if (slash != std::string::npos)
    target_name.erase(0, slash + 1);
  const std::string a = absolute_folder(from), b = absolute_folder(target);
  // realpath fails for a folder that does not exist; the target is then returned as it was given.
  if (a.empty() || b.empty())
    return target;
  auto parts = [](const std::string &p) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < p.size()) {
      const size_t j = p.find('/', i);
      const size_t end = j == std::string::npos ? p.size() : j;
      if (end > i)
        out.push_back(p.substr(i, end - i));
      i = end + 1;
    }
    return out;
  };
  const std::vector<std::string> pa = parts(a), pb = parts(b);
  size_t common = 0;
  // Skips the leading folders both paths share. From "/a/b/out.svg" to "/a/c/p.jpg" one folder is
  // common, so the result is "../" + "c/" + "p.jpg"; with both files in one folder only the file
  // name remains.
  while (common < pa.size() && common < pb.size() && pa[common] == pb[common])
    common++;
  std::string rel;
  for (size_t i = common; i < pa.size(); i++)
    rel += "../";
  for (size_t i = common; i < pb.size(); i++)
    rel += pb[i] + "/";
  return rel + target_name;
}

// The href of a relative path: every byte outside the unreserved characters and '/' as %XX.
std::string uri_path(const std::string &path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned char so that the shift below gives an index from 0 to 15 for bytes above 127
  // too; "é" in UTF-8 becomes %C3%A9.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string svg_document(const Picture &pic, const char *output,
                         const std::vector<PlacedLabel> &placed,
                         const std::vector<LabelDrawing> &drawings, LabelText *text, double size) {
  const int W = pic.width(), H = pic.height();
  char buf[512];
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  snprintf(buf, sizeof buf,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.1\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
           W, H, W, H);
  s += buf;
  const double halo = label_halo_width(size);
  // The stroke is centred on the glyph outline, so a width of twice the halo puts one halo's width
  // outside it; paint-order lays the fill over the inner half.
  snprintf(buf, sizeof buf,
           "<style type=\"text/css\">\n"
           "  .leader { stroke: #ffffff; stroke-width: %.2f; }\n"
           "  .box { fill: none; stroke: none; }\n"
           "  text { font-family: '%s'; font-weight: bold; font-size: %.2fpx; fill: #ffffff; "
           "stroke: #000000; stroke-opacity: 0.75; stroke-width: %.2f; stroke-linejoin: round; "
           "paint-order: stroke; }\n"
           "  .hidden text { font-style: italic; fill: #b8c7db; }\n"
           "</style>\n",
           std::max(1.0, size / 14), xml_escaped(text->family()).c_str(), size, 2 * halo);
  s += buf;
  // SVG paints in document order, so the photo comes before the labels. It is linked relative to
  // the output's folder, not embedded.
  s += "<image x=\"0\" y=\"0\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
       "\" xlink:href=\"" + xml_escaped(uri_path(relative_path(output, pic.get_image_filename()))) +
       "\"/>\n";
  for (const PlacedLabel &p : placed) {
    const LabelDrawing &d = drawings[p.index];
    const std::string name = xml_escaped(d.text);
    s += d.hidden ? "<g class=\"label hidden\">" : "<g class=\"label\">";
    s += "<title>" + name + "</title>";
    snprintf(buf, sizeof buf,
             "<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
             p.leader_from.x, p.leader_from.y, p.leader_to.x, p.leader_to.y);
    s += buf;
    s += "<polygon class=\"box\" points=\"";
    for (int k = 0; k < 4; k++) {
      snprintf(buf, sizeof buf, "%s%.2f,%.2f", k ? " " : "", p.corners[k].x, p.corners[k].y);
      s += buf;
    }
    s += "\"/>";
    const TextExtent e = text->measure(d.text, size, d.hidden);
    const double deg = p.angle * 180.0 / 3.14159265358979323846;
    // The origin is the top left of the text's extent, but SVG's y names the baseline, hence the
    // offset by e.baseline. It applies in the text's own frame, before the turn: an angle of −π/2
    // is written as rotate(-90).
    snprintf(buf, sizeof buf,
             "<text x=\"0\" y=\"%.2f\" transform=\"translate(%.2f %.2f) rotate(%g)\">", e.baseline,
             p.origin.x, p.origin.y, std::fabs(deg) < 1e-9 ? 0.0 : deg);
    s += buf;
    s += name + "</text></g>\n";
  }
  s += "</svg>\n";
  return s;
}

} // namespace

int write_labelled_picture(const Picture &pic, const char *output, LabelText *text,
                           const LabelOptions &options) {
  const LabelFormat format = label_format(output);
  if (format == LabelFormat::none) {
    fprintf(stderr, "labels: %s: the name must end in .jpg, .jpeg, .png or .svg.\n", output);
    return 1;
  }
  const double size = label_text_size(options, pic.width(), pic.height());
  std::vector<LabelCandidate> candidates;
  std::vector<LabelDrawing> drawings;
  label_candidates(pic, text, options, &candidates, &drawings);
  // Zoom is 1 because the text was measured in pixels of the picture itself.
  const std::vector<PlacedLabel> placed =
      layout_labels(candidates, label_layout_params(pic.width(), pic.height(), size, 1.0));

  FileReplacement::Options fo;
  fo.open_like_fopen = true;
  FileReplacement out(output, fo);
  if (out.create() != 0)
    return 1;
  FILE *fp = out.stream();
  if (!fp)
    return 1;
  int bad = 0;
  if (format == LabelFormat::svg) {
    const std::string doc = svg_document(pic, output, placed, drawings, text, size);
    bad = fwrite(doc.data(), 1, doc.size(), fp) != doc.size();
  } else {
    PixelImage img = pic.pixels();
    std::vector<LabelDrawing> draw;
    draw.reserve(placed.size());
    // Only candidates that found a place are drawn; the copy of the drawing receives its place
    // here.
    for (const PlacedLabel &p : placed) {
      draw.push_back(drawings[p.index]);
      draw.back().place = p;
    }
    // draw reports its own failure, so nothing is printed here, and the return comes before any
    // commit.
    if (text->draw(&img, draw, size, label_halo_width(size)) != 0)
      return 1;
    if (format == LabelFormat::png) {
      bad = text->write_png(img, fp);
    } else {
      if (img.channels != 3) {
        // The encoder takes RGB rows.
        PixelImage rgb;
        rgb.width = img.width;
        rgb.height = img.height;
        rgb.channels = 3;
        // The cast makes the product size_t: 50000 × 50000 pixels would already overflow a 32-bit
        // int.
        rgb.data.resize(static_cast<size_t>(img.width) * img.height * 3);
        for (size_t i = 0; i < static_cast<size_t>(img.width) * img.height; i++)
          rgb.data[3 * i] = rgb.data[3 * i + 1] = rgb.data[3 * i + 2] = img.data[i];
        img = std::move(rgb);
      }
      JpegEncoder::Settings settings;
      settings.quality = 92;
      // message_prefix points into this string, so it needs a name and must live until encode_jpeg
      // returns.
      const std::string prefix = std::string("labels: ") + output + ": ";
      settings.message_prefix = prefix.c_str();
      bad = encode_jpeg(fp, img.data.data(), img.width, img.height, settings);
    }
  }
  // The order matters: a failed write skips sync and close, and a failure in any of the three
  // leads to abort instead of commit.
  if (bad || out.sync() != 0 || out.close() != 0) {
    fprintf(stderr, "labels: cannot write %s: %s\n", output, strerror(errno));
    out.abort();
    return 1;
  }
  if (out.commit() != 0) {
    fprintf(stderr, "labels: cannot write %s\n", output);
    return 1;
  }
  return 0;
}

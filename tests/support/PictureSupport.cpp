// Picture helpers for the tests: libjpeg decoding, exiv2 access, comment segments, folder
// snapshots and child processes.

#include "PictureSupport.h"

#include "Angles.h"
#include "JpegEncoder.h"
#include "TestSupport.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <jpeglib.h>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

namespace vt {

std::string camera_jpeg(const std::string &name) {
  return std::string(VARDEL_FIXTURES) + "/camera-jpegs/" + name;
}

// ----- libjpeg

namespace {
// The manager must stay the first member: libjpeg hands back only a pointer to mgr, and
// jpeg_error_exit casts that pointer to the whole JpegError to reach the jump buffer and the
// message.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Stands in for libjpeg's default handler, which would end the process. libjpeg expects this
// function not to return, so it formats the message while the error state is still there and then
// jumps back to the setjmp in decode_into.
void jpeg_error_exit(j_common_ptr cinfo) {
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
} // namespace

// Decodes into `px`; false with `message` set on a libjpeg error. Kept free of objects with
// destructors between setjmp and longjmp.
static bool decode_into(FILE *f, Pixels *px, char *message, size_t size) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in the whole manager with its defaults and would
  // overwrite this pointer.
  err.mgr.error_exit = jpeg_error_exit;
  // Set before the first libjpeg call that can fail, since each error in the calls below lands
  // here as a second return with the value 1. Destroying the decompressor frees what libjpeg had
  // allocated by then.
  if (setjmp(err.jump)) {
    snprintf(message, size, "%s", err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  px->width = static_cast<int>(cinfo.output_width);
  px->height = static_cast<int>(cinfo.output_height);
  px->components = cinfo.output_components;
  // Rows are packed without padding: a picture 10 pixels wide with 3 components has 30 bytes per
  // row, so row 2 starts at byte 60.
  size_t row = static_cast<size_t>(px->width) * px->components;
  px->data.resize(row * px->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline itself, so the target has to be worked out anew
    // from it on each turn; this is also what ends the loop.
    JSAMPROW r = px->data.data() + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Failures are reported to the running test and the function still returns: an empty result if the
// file does not open, or, after a decoding error, whatever decode_into had filled in so far. A
// caller that indexes the data should check the size first.
Pixels decode_jpeg(const std::string &path) {
  Pixels px;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return px;
  }
  char message[JMSG_LENGTH_MAX] = "";
  if (!decode_into(f, &px, message, sizeof(message)))
    ADD_FAILURE() << "libjpeg: " << message << " in " << path;
  fclose(f);
  return px;
}

// ----- libtiff

namespace {
// libtiff's handlers take no user pointer, so the target has to be a global. It points into
// read_tiff's local result, which is why it is reset to null before that function returns; two
// calls must not overlap.
std::string *tiff_messages = nullptr; // where the handlers below collect, while read_tiff runs

void collect_tiff_message(const char *module, const char *fmt, va_list ap) {
  char buf[1024];
  vsnprintf(buf, sizeof(buf), fmt, ap);
  if (tiff_messages)
    *tiff_messages += std::string(module ? module : "") + ": " + buf + "\n";
}
} // namespace

// Collects libtiff's warnings and errors in the result, so that a test can examine them, instead
// of letting them go to stderr. The handlers apply to the whole process; the previous ones are put
// back on the way out, whether or not the file opened.
TiffPicture read_tiff(const std::string &path) {
  TiffPicture t;
  tiff_messages = &t.messages;
  TIFFErrorHandler old_warning = TIFFSetWarningHandler(collect_tiff_message);
  TIFFErrorHandler old_error = TIFFSetErrorHandler(collect_tiff_message);
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open " << path << ": " << t.messages;
  } else {
    // TIFFGetField leaves its target alone when a tag is absent, so the zeros here are what the
    // result shows for a missing tag.
    uint32_t w = 0, h = 0, rps = 0;
    uint16_t bits = 0, spp = 0, comp = 0, photo = 0, planar = 0, extra_count = 0;
    uint16_t *extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    // The array belongs to libtiff and lives only as long as the open file, hence the copy before
    // TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra))
      t.extra_samples.assign(extra, extra + extra_count);
    t.width = static_cast<int>(w);
    t.height = static_cast<int>(h);
    t.bits = bits;
    t.samples = spp;
    t.compression = comp;
    t.photometric = photo;
    t.planar = planar;
    t.rows_per_strip = static_cast<int>(rps);
    // Only with contiguous planes does one scanline hold all samples of a row, w times spp of
    // them, as the loop below assumes. Other layouts are reported as a failure and leave the data
    // empty, though the tags above are filled in.
    if ((bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG) {
      std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)));
      const size_t n = static_cast<size_t>(w) * spp;
      t.data.resize(n * h);
      for (uint32_t y = 0; y < h; y++) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
          ADD_FAILURE() << "libtiff cannot read row " << y << " of " << path << ": " << t.messages;
          break;
        }
        // Samples keep their stored values: 8-bit ones stay within 0 to 255 and are not scaled up
        // to 16 bits. libtiff has already brought 16-bit samples into the machine's byte order, so
        // they can be read directly as uint16_t.
        for (size_t i = 0; i < n; i++)
          t.data[y * n + i] =
              bits == 8 ? line[i] : reinterpret_cast<const uint16_t *>(line.data())[i];
      }
    } else {
      ADD_FAILURE() << path << ": " << bits << " bits, planar configuration " << planar;
    }
    TIFFClose(tif);
  }
  TIFFSetWarningHandler(old_warning);
  TIFFSetErrorHandler(old_error);
  tiff_messages = nullptr;
  return t;
}

// ----- exiv2

// exiv2 0.27 hands out std::auto_ptr, deprecated in C++17; moved into a unique_ptr at once.
static std::unique_ptr<Exiv2::Image> open_exiv2(const std::string &path) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
#pragma GCC diagnostic pop
  // Opening alone loads no metadata; without this call the comment and the Exif data would look
  // empty.
  image->readMetadata();
  return image;
}

void write_jpeg(const std::string &path, int width, int height,
                const std::function<unsigned(int, int)> &colour) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  JpegEncoder::Settings settings;
  settings.quality = 90;
  JpegEncoder encoder;
  bool ok = encoder.start(f, width, height, settings) == 0;
  std::vector<unsigned char> row(3 * static_cast<size_t>(width));
  for (int y = 0; ok && y < height; y++) {
    for (int x = 0; x < width; x++) {
      // The colour is packed as 0xRRGGBB: 0x123456 gives the bytes 0x12, 0x34, 0x56, the casts
      // dropping the higher bits.
      unsigned c = colour(x, y);
      row[3 * x] = static_cast<unsigned char>(c >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(c >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(c);
    }
    ok = encoder.write_row(row.data()) == 0;
  }
  // After a failed start or row, finish() is skipped by the short circuit, and either way a single
  // failure is reported. The file is closed only afterwards, since finishing still writes to it.
  if (!ok || encoder.finish() != 0)
    ADD_FAILURE() << "libjpeg could not write " << path;
  fclose(f);
}

// An exiv2 error also gives an empty string, but marks the test as failed; a picture without a
// comment just gives the empty string.
std::string comment_of(const std::string &path) {
  try {
    return open_exiv2(path)->comment();
  } catch (const Exiv2::AnyError &e) {
    ADD_FAILURE() << "exiv2: " << e.what();
    return "";
  }
}

void set_comment(const std::string &path, const std::string &text) {
  try {
    auto image = open_exiv2(path);
    image->setComment(text);
    // Until this call the change exists only in memory.
    image->writeMetadata();
  } catch (const Exiv2::AnyError &e) {
    ADD_FAILURE() << "exiv2: " << e.what();
  }
}

// Maps each Exif key to its value as text, leaving out the maker note. If a key occurs twice, the
// later entry wins.
std::map<std::string, std::string> exif_of(const std::string &path) {
  std::map<std::string, std::string> m;
  try {
    auto image = open_exiv2(path);
    for (const Exiv2::Exifdatum &d : image->exifData())
      if (d.key() != "Exif.Photo.MakerNote")
        m[d.key()] = d.toString();
  } catch (const Exiv2::AnyError &e) {
    ADD_FAILURE() << "exiv2: " << e.what();
  }
  return m;
}

// An entry with a non-empty value replaces the tag or creates it; an empty value stores the tag
// with no components at all, which assigning an empty string would not do. All entries go into the
// file in one write at the end.
void set_exif(const std::string &path,
              const std::vector<std::pair<std::string, std::string>> &entries) {
  try {
    auto image = open_exiv2(path);
    Exiv2::ExifData &exif = image->exifData();
    for (const auto &e : entries) {
      if (e.second.empty()) {
        Exiv2::AsciiValue none; // no components, not even the terminating zero
        // add() appends without looking for the key, so the old entry has to go first or the tag
        // would be there twice.
        Exiv2::ExifData::iterator it = exif.findKey(Exiv2::ExifKey(e.first));
        if (it != exif.end())
          exif.erase(it);
        exif.add(Exiv2::ExifKey(e.first), &none);
      } else {
        exif[e.first] = e.second;
      }
    }
    image->writeMetadata();
  } catch (const Exiv2::AnyError &e) {
    ADD_FAILURE() << "exiv2: " << e.what();
  }
}

// ----- JPEG segments

std::string with_comment_segment(const std::string &jpeg, const std::string &text) {
  // The length field has 16 bits and includes its own two bytes: 65533 + 2 = 65535 is the largest
  // it can hold.
  EXPECT_LE(text.size(), 65533u);
  EXPECT_GE(jpeg.size(), 2u);
  size_t len = text.size() + 2; // the length field counts itself
  std::string seg = "\xff\xfe";
  // High byte first, as JPEG stores its lengths: a text of 300 bytes has length 302, written as 1
  // and 46.
  seg += static_cast<char>(len >> 8);
  seg += static_cast<char>(len & 0xff);
  seg += text;
  return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

// Walks the segment headers from one to the next without decoding. It stops at the start of scan,
// at a byte that is not a marker, or when fewer than four bytes are left for a marker and its
// length.
int comment_segments(const std::string &jpeg) {
  int n = 0;
  size_t pos = 2; // after the start of image marker
  while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xff) {
    unsigned char marker = static_cast<unsigned char>(jpeg[pos + 1]);
    if (marker == 0xda) // start of scan: the entropy-coded data follows
      break;
    if (marker == 0xfe)
      n++;
    size_t len = static_cast<unsigned char>(jpeg[pos + 2]) * 256u +
                 static_cast<unsigned char>(jpeg[pos + 3]);
    // Two bytes for the marker; the length covers the rest, its own two bytes included.
    pos += 2 + len;
  }
  return n;
}

// ----- files and folders

unsigned mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Describes everything below a folder by relative path, so that comparing two maps shows added,
// removed, changed or re-moded entries. A regular file reads like "file 644 " followed by its
// content.
std::map<std::string, std::string> snapshot(const std::string &dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> m;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    struct stat st;
    // lstat describes a symbolic link itself, not its target; a link is therefore listed as "file"
    // with its mode and no content.
    if (lstat(e.path().c_str(), &st) != 0)
      continue;
    std::ostringstream desc;
    desc << (S_ISDIR(st.st_mode) ? "dir " : "file ") << std::oct << (st.st_mode & 07777);
    if (S_ISREG(st.st_mode)) {
      std::ifstream f(e.path(), std::ios::binary);
      desc << ' ' << f.rdbuf();
    }
    m[rel] = desc.str();
  }
  return m;
}

// ----- child processes

ChildResult in_child(const std::function<int()> &fn, bool unprivileged, long file_size_limit) {
  ChildResult r;
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-stderr-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  // mkstemp replaces the X's in place and so needs a writable, terminated buffer.
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << strerror(errno);
    return r;
  }
  // Text still buffered at the fork would exist in both processes and could appear twice, the
  // child's copy landing in the captured stderr.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    if (unprivileged && geteuid() == 0) {
      // Groups first, user last: once setuid has given up root, the other two calls would no
      // longer be permitted. The stderr file was opened before, so the child can still write to
      // it.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(125);
    }
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
      struct rlimit lim = {static_cast<rlim_t>(file_size_limit),
                           static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        _exit(125);
    }
    int status = fn();
    fflush(stderr);
    // _exit skips exit handlers and stdio flushing, which belong to the parent's test program;
    // that is why stderr is flushed by hand just before. Text fn leaves buffered on stdout is
    // lost.
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(fd);
  r.err = read_file(name.data());
  unlink(name.data());
  EXPECT_NE(r.status, 125) << "the child could not drop its privileges or set its limit";
  return r;
}

// Sends file descriptor 2 to a temporary file, so that output from C libraries is caught as well
// as the program's own. The flush comes first so that earlier text still goes to the old stderr;
// the saved descriptor is what text() restores.
StderrCapture::StderrCapture() {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-stderr-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << strerror(errno);
    return;
  }
  path_ = name.data();
  fflush(stderr);
  saved_fd_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

// Ends the capture as well as returning its text: stderr is flushed into the file, then restored,
// and the file is read and removed. A second call returns an empty string, which lets the
// destructor call it unconditionally.
std::string StderrCapture::text() {
  if (saved_fd_ < 0)
    return "";
  fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
  saved_fd_ = -1;
  std::string s = read_file(path_);
  unlink(path_.c_str());
  return s;
}

StderrCapture::~StderrCapture() { text(); }

// Numbers are written with six decimals, so finer digits of the arguments are rounded away.
std::string record(double lon, double lat, double height, double dir, double nick, double tilt,
                   double f35, int proj, double k0, double k1, double x0, int values) {
  char buf[1024];
  snprintf(buf, sizeof(buf),
           "vardel: longitude %f, latitude %f, height %f, direction %f, nick %f, tilt %f, "
           "focal_length_35mm %f, projection type %d, k0 %f, k1 %f, x0 %f",
           lon, lat, height, dir, nick, tilt, f35, proj, k0, k1, x0);
  std::string r = buf;
  // The short form ends after the projection type, the eighth value; any other count keeps all
  // eleven.
  if (values == 8)
    r = r.substr(0, r.find(", k0"));
  return r;
}

std::string picture(const TempDir &dir, const std::string &name, int w, int h,
                    const std::string &comment,
                    const std::vector<std::pair<std::string, std::string>> &exif,
                    const std::function<unsigned(int, int)> &colour) {
  std::string path = dir.file(name);
  // The JPEG has to exist first, because the comment and the Exif data are written into the
  // finished file.
  write_jpeg(path, w, h, colour);
  if (!comment.empty())
    set_comment(path, comment);
  if (!exif.empty())
    set_exif(path, exif);
  return path;
}

// A hash of the coordinates cut to 24 bits, usable as a colour for write_jpeg. It depends on
// nothing but x and y, so each run gives the same picture; the unsigned products wrap by
// definition. Pixel (0, 0) is black, as zero passes through every step unchanged.
unsigned noise(int x, int y) {
  unsigned v = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return v & 0xffffffu;
}

Hill *SharedHills::make(const char *name, double lat, double lon, double h) {
  Hill *m = new Hill(name, angles::deg2rad(lat), angles::deg2rad(lon), h);
  list.add(m);
  return m;
}

// Only the last panorama given is remembered for the cleanup, and it must outlive this object,
// whose destructor still calls it.
void SharedHills::give(Panorama *p) {
  pan = p;
  pan->add_hills(&list);
}

// Marks every hill of the list and has the panorama remove hills by that mark before clobber()
// disposes of the list. In the other order the loop would have no hills left to mark.
SharedHills::~SharedHills() {
  if (pan) {
    for (int i = 0; i < list.get_num(); i++)
      list.get(i)->flags |= HILL_EXPORT;
    pan->remove_hills(HILL_EXPORT);
  }
  list.clobber();
}

} // namespace vt

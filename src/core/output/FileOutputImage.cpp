// The file sinks' shared file handling: the row buffer, the temporary file beside the path and
// its rename onto it, and the report of a failed output.

#include "FileOutputImage.h"

#include "FileReplacement.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FileOutputImage::FileOutputImage(const char *f)
    : row(nullptr), file(strdup(f)), output(nullptr), failed(false) {}

FileOutputImage::~FileOutputImage() {
  delete output; // gives up an unfinished file
  free(row);
  free(file);
}

int FileOutputImage::open_file(size_t bytes_per_pixel) {
  free(row);
  row = nullptr;
  failed = false;
  // A new picture gives up an unfinished one.
  close_stream();
  delete output;
  output = nullptr;
  if (!file) {
    perror("strdup");
    return 1;
  }
  row = allocate_row(bytes_per_pixel);
  return row ? 0 : 1;
}

int FileOutputImage::create_file() {
  output = create_replacement(file);
  if (!output) {
    free(row);
    row = nullptr;
    return 1;
  }
  return 0;
}

void FileOutputImage::fail() {
  fprintf(stderr, "can't write %s\n", file ? file : "(no name)");
  close_stream();
  delete output;
  output = nullptr;
  free(row);
  row = nullptr;
  failed = true;
}

int FileOutputImage::commit_file() {
  free(row);
  row = nullptr;
  const int bad = output->commit();
  delete output;
  output = nullptr;
  if (bad) {
    fprintf(stderr, "can't write %s\n", file);
    failed = true;
    return 1;
  }
  return 0;
}

unsigned char *FileOutputImage::allocate_row(size_t bytes_per_pixel) const {
  const size_t w = W > 0 ? static_cast<size_t>(W) : 0;
  unsigned char *buffer = nullptr;
  if (w <= SIZE_MAX / bytes_per_pixel)
    buffer = static_cast<unsigned char *>(calloc(w > 0 ? w * bytes_per_pixel : 1, 1));
  if (!buffer)
    fprintf(stderr, "can't write %s: not enough memory for a row of %d pixels\n", file, W);
  return buffer;
}

FileReplacement *FileOutputImage::create_replacement(const char *path) {
  FileReplacement::Options options;
  options.open_like_fopen = true;
  FileReplacement *replacement = new FileReplacement(path, options);
  if (replacement->create() != 0) {
    delete replacement;
    return nullptr;
  }
  return replacement;
}

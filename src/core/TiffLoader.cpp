// libtiff and libdeflate on demand (OnDemand.h): the functions the TIFF sink calls, so that
// the program loads libtiff (with the image codecs below it: WebP, zstd, LZMA, LERC, JBIG) and
// libdeflate only when it writes a TIFF file. The libraries are opened by the sonames of the
// libraries the build links with (VARDEL_TIFF_SONAME, VARDEL_DEFLATE_SONAME). Without a library
// its functions fail as the library reports a failure: no TIFF handle, 0 for a field not set or
// a flush that failed, -1 for a strip not written, no compressor and a compressed size of 0.

#include "OnDemand.h"

#include <cstdarg>
#include <libdeflate.h>
#include <tiffio.h>

#ifndef VARDEL_TIFF_SONAME
#define VARDEL_TIFF_SONAME "libtiff.so"
#endif
#ifndef VARDEL_DEFLATE_SONAME
#define VARDEL_DEFLATE_SONAME "libdeflate.so"
#endif

namespace {
VARDEL_ON_DEMAND_LIBRARY(tiff_symbol, VARDEL_TIFF_SONAME)
VARDEL_ON_DEMAND_LIBRARY(deflate_symbol, VARDEL_DEFLATE_SONAME)
} // namespace

VARDEL_ON_DEMAND(tiff_symbol, TIFF *, TIFFFdOpen, (int fd, const char *name, const char *mode),
                 (fd, name, mode), nullptr)
VARDEL_ON_DEMAND(tiff_symbol, void, TIFFClose, (TIFF * tif), (tif), )
VARDEL_ON_DEMAND(tiff_symbol, int, TIFFFlush, (TIFF * tif), (tif), 0)
VARDEL_ON_DEMAND(tiff_symbol, tmsize_t, TIFFWriteRawStrip,
                 (TIFF * tif, uint32_t strip, void *data, tmsize_t cc), (tif, strip, data, cc), -1)
VARDEL_ON_DEMAND(tiff_symbol, int, TIFFVSetField, (TIFF * tif, uint32_t tag, va_list ap),
                 (tif, tag, ap), 0)

// TIFFSetField takes its values as variable arguments: it is libtiff's TIFFVSetField over them,
// as libtiff defines it.
extern "C" int TIFFSetField(TIFF *tif, uint32_t tag, ...) {
  va_list ap;
  va_start(ap, tag);
  const int ok = TIFFVSetField(tif, tag, ap);
  va_end(ap);
  return ok;
}

VARDEL_ON_DEMAND(deflate_symbol, libdeflate_compressor *LIBDEFLATEAPI, libdeflate_alloc_compressor,
                 (int compression_level), (compression_level), nullptr)
VARDEL_ON_DEMAND(deflate_symbol, void LIBDEFLATEAPI, libdeflate_free_compressor,
                 (libdeflate_compressor * compressor), (compressor), )
VARDEL_ON_DEMAND(deflate_symbol, size_t LIBDEFLATEAPI, libdeflate_zlib_compress,
                 (libdeflate_compressor * compressor, const void *in, size_t in_nbytes, void *out,
                  size_t out_nbytes_avail),
                 (compressor, in, in_nbytes, out, out_nbytes_avail), 0)
VARDEL_ON_DEMAND(deflate_symbol, size_t LIBDEFLATEAPI, libdeflate_zlib_compress_bound,
                 (libdeflate_compressor * compressor, size_t in_nbytes), (compressor, in_nbytes), 0)

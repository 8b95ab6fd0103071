// HttpDownload: one HTTP transfer through libcurl with the limits every download of the program
// has (address rules, timeouts, size limit, TLS verification), into a file that a later call
// continues (HTTP Range) or into memory.

#ifndef VARDEL_HTTPDOWNLOAD_H
#define VARDEL_HTTPDOWNLOAD_H

#include <cstdint>
#include <functional>
#include <string>

/// The limits of a transfer.
struct HttpLimits {
  long connect_timeout_s = 20; ///< seconds to connect (name, TCP, TLS)
  /// A transfer slower than low_speed_bytes per second for this many seconds is given up: a
  /// server that stops sending.
  long stall_timeout_s = 30;
  long low_speed_bytes = 100;
  /// The most bytes one answer may have (a whole tile, including what a resumed transfer had
  /// before); larger ones are refused.
  int64_t max_bytes = int64_t(512) << 20;
};

/// How a transfer ended.
struct HttpResult {
  enum Outcome {
    ok,           ///< the whole answer was received (status 200 or 206)
    not_found,    ///< HTTP 404
    busy,         ///< HTTP 429, 503 or 504: the server asks to come back later
    http_error,   ///< another HTTP status
    network,      ///< no connection, no answer, a stall or a broken transfer (resumable)
    too_large,    ///< the answer is over HttpLimits::max_bytes
    write_failed, ///< the local file could not be written (errno in `error`'s text)
    refused       ///< the address is not one the program fetches from
  };
  Outcome outcome = network;
  long status = 0;           ///< the HTTP status, 0 when none came
  int64_t retry_after_s = 0; ///< the server's Retry-After, seconds, 0 when none
  std::string error;         ///< what went wrong, for a message; empty on success
};

/// Progress of a transfer: bytes of the whole answer that are here, and its size (0 while
/// unknown).
using HttpProgress = std::function<void(int64_t have, int64_t total)>;

/// Whether `url` is an address the program fetches from: https:// anywhere, http:// only to
/// localhost or 127.0.0.1 (a local server). 0; 1 with the reason in `*error`.
int http_url_allowed(const std::string &url, std::string *error);

/// Fetches `url` (GET) into the file `partial`, appending to what it holds: with n > 0 bytes
/// there, asks for the rest (Range: bytes=n-). A server that sends the whole answer again (200)
/// or none of the range (416) starts the file anew. On `network` the file keeps what arrived, for
/// the next call to continue; on `too_large`, `http_error`, `not_found` and `busy` it is removed.
/// `progress` (may be empty) is called as bytes arrive.
HttpResult http_get_file(const std::string &url, const std::string &partial,
                         const HttpLimits &limits, const HttpProgress &progress);

/// Sends `body` (application/x-www-form-urlencoded) to `url` (POST) and puts the answer into
/// `*answer`, at most limits.max_bytes.
HttpResult http_post(const std::string &url, const std::string &body, const HttpLimits &limits,
                     std::string *answer);

/// `text` as a value of a form (RFC 3986 unreserved characters kept, every other byte %XX).
std::string url_encode(const std::string &text);

#endif

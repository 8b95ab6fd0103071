// HttpDownload: transfers through libcurl's easy interface, one handle per transfer.

#include "HttpDownload.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// curl_global_init once per process, before the first handle.
void init_curl() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// What the callbacks of one transfer share.
struct Transfer {
  int fd = -1;                   // the file written, or -1 for memory
  std::string *memory = nullptr; // the answer in memory
  int64_t offset = 0;            // bytes the file held before this transfer
  int64_t received = 0;          // bytes of the body received in this transfer
  int64_t max_bytes = 0;
  bool too_large = false;
  int write_errno = 0;
  bool discard = false; // a status that is no success: its body is not kept
  const HttpProgress *progress = nullptr;
};

size_t write_cb(char *data, size_t size, size_t count, void *user) {
  Transfer *t = static_cast<Transfer *>(user);
  const size_t n = size * count;
  if (t->discard)
    return n;
  if (t->offset + t->received + int64_t(n) > t->max_bytes) {
    t->too_large = true;
    return 0; // ends the transfer with CURLE_WRITE_ERROR
  }
  if (t->memory) {
    t->memory->append(data, n);
  } else {
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(t->fd, data + done, n - done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        t->write_errno = w < 0 ? errno : ENOSPC;
        return 0;
      }
      done += size_t(w);
    }
  }
  t->received += int64_t(n);
  return n;
}

int progress_cb(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  Transfer *t = static_cast<Transfer *>(user);
  if (t->progress && *t->progress && !t->discard)
    (*t->progress)(t->offset + dlnow, dltotal > 0 ? t->offset + dltotal : 0);
  return 0;
}

// The status, with the header callback's view: a success status keeps its body, any other is
// discarded as it arrives (so an error page is never taken for data).
size_t header_cb(char *data, size_t size, size_t count, void *user) {
  Transfer *t = static_cast<Transfer *>(user);
  const size_t n = size * count;
  if (n > 9 && strncmp(data, "HTTP/", 5) == 0) {
    const char *sp = static_cast<const char *>(memchr(data, ' ', n));
    const long status = sp ? strtol(sp + 1, nullptr, 10) : 0;
    // 200 to a request with a Range is the whole answer again: it is not appended (the
    // caller starts the file anew).
    t->discard = !(status == 206 || (status == 200 && t->offset == 0));
  }
  return n;
}

// The common settings of a handle: the address rules, timeouts, TLS verification, limits.
void set_limits(CURL *c, const std::string &url, const HttpLimits &limits, char *errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  // Redirects only to https: a server can send us on, but never to a plain address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_s);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vardel-fetch");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1");
}

// The outcome of a finished transfer.
HttpResult finish(CURL *c, CURLcode rc, const Transfer &t, const char *errbuf) {
  HttpResult r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_off_t retry = 0;
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry) == CURLE_OK && retry > 0)
    r.retry_after_s = retry;
  if (t.too_large) {
    r.outcome = HttpResult::too_large;
    r.error = "the answer is larger than " + std::to_string(t.max_bytes >> 20) + " MiB";
  } else if (t.write_errno) {
    r.outcome = HttpResult::write_failed;
    r.error = strerror(t.write_errno);
  } else if (rc == CURLE_OK && (r.status == 200 || r.status == 206)) {
    r.outcome = HttpResult::ok;
  } else if (rc == CURLE_OK && r.status == 404) {
    r.outcome = HttpResult::not_found;
    r.error = "not found (HTTP 404)";
  } else if (rc == CURLE_OK && (r.status == 429 || r.status == 503 || r.status == 504)) {
    r.outcome = HttpResult::busy;
    r.error = "the server is busy (HTTP " + std::to_string(r.status) + ")";
  } else if (rc == CURLE_OK) {
    r.outcome = HttpResult::http_error;
    r.error = "HTTP status " + std::to_string(r.status);
  } else if (rc == CURLE_FILESIZE_EXCEEDED) {
    r.outcome = HttpResult::too_large;
    r.error = "the answer is larger than " + std::to_string(t.max_bytes >> 20) + " MiB";
  } else if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_TOO_MANY_REDIRECTS) {
    r.outcome = HttpResult::refused;
    r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  } else {
    r.outcome = HttpResult::network;
    r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  }
  return r;
}

bool equals_ignoring_case(const std::string &a, const char *b) {
  return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

int http_url_allowed(const std::string &url, std::string *error) {
  if (url.compare(0, 8, "https://") == 0 && url.size() > 8)
    return 0;
  if (url.compare(0, 7, "http://") == 0) {
    // The authority up to the path; no user part in it, the host before the port.
    const size_t start = 7;
    const size_t end = url.find_first_of("/?#", start);
    const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    const std::string host = authority.substr(0, authority.find(':'));
    if (authority.find('@') == std::string::npos &&
        (equals_ignoring_case(host, "localhost") || host == "127.0.0.1"))
      return 0;
  }
  *error = url + ": only https:// addresses are fetched (http:// only from localhost)";
  return 1;
}

std::string url_encode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HttpResult http_get_file(const std::string &url, const std::string &partial,
                         const HttpLimits &limits, const HttpProgress &progress) {
  HttpResult refused;
  refused.outcome = HttpResult::refused;
  if (http_url_allowed(url, &refused.error) != 0)
    return refused;
  init_curl();
  for (int attempt = 0;; attempt++) {
    const int fd =
        open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      HttpResult r;
      r.outcome = HttpResult::write_failed;
      r.error = partial + ": " + strerror(errno);
      return r;
    }
    struct stat st;
    const int64_t have = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    Transfer t;
    t.fd = fd;
    t.offset = have;
    t.max_bytes = limits.max_bytes;
    t.progress = &progress;
    char errbuf[CURL_ERROR_SIZE] = "";
    CURL *c = curl_easy_init();
    set_limits(c, url, limits, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
    if (have > 0)
      curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(have));
    long status = 0;
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    HttpResult r = finish(c, rc, t, errbuf);
    curl_easy_cleanup(c);
    if (::close(fd) != 0 && r.outcome == HttpResult::ok) {
      r.outcome = HttpResult::write_failed;
      r.error = strerror(errno);
    }
    if (have > 0 && attempt == 0 && (status == 200 || status == 416)) {
      // With a Range asked for, 200 is the whole answer from the start (libcurl stops it:
      // CURLE_RANGE_ERROR), 416 a range past the end: the partial file is no start of it.
      if (truncate(partial.c_str(), 0) == 0)
        continue;
    }
    const bool empty = stat(partial.c_str(), &st) == 0 && st.st_size == 0;
    if (r.outcome == HttpResult::not_found || r.outcome == HttpResult::busy ||
        r.outcome == HttpResult::http_error || r.outcome == HttpResult::too_large ||
        r.outcome == HttpResult::refused || (r.outcome != HttpResult::ok && empty))
      unlink(partial.c_str());
    return r;
  }
}

HttpResult http_post(const std::string &url, const std::string &body, const HttpLimits &limits,
                     std::string *answer) {
  HttpResult refused;
  refused.outcome = HttpResult::refused;
  if (http_url_allowed(url, &refused.error) != 0)
    return refused;
  init_curl();
  answer->clear();
  Transfer t;
  t.memory = answer;
  t.max_bytes = limits.max_bytes;
  char errbuf[CURL_ERROR_SIZE] = "";
  CURL *c = curl_easy_init();
  set_limits(c, url, limits, errbuf);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
  const CURLcode rc = curl_easy_perform(c);
  HttpResult r = finish(c, rc, t, errbuf);
  curl_easy_cleanup(c);
  return r;
}

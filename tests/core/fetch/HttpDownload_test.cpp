// HttpDownload: the addresses the program fetches from, and the size limit against the local
// test server (cli/fetch_server.py).

#include "HttpDownload.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(HttpDownload, FetchesFromHttpsAndPlainLocalAddressesOnly) {
  const struct {
    const char *url;
    bool allowed;
  } rows[] = {
      {"https://copernicus-dem-30m.s3.amazonaws.com", true},
      {"https://overpass-api.de/api/interpreter", true},
      {"http://localhost:8000/dem", true},
      {"http://LOCALHOST/dem", true},
      {"http://127.0.0.1:1234/x", true},
      {"http://127.0.0.1", true},
      {"http://example.org/dem", false},
      {"http://localhost.example.org/", false},
      {"http://127.0.0.1.example.org/", false},
      {"http://localhost@example.org/", false},
      {"http://127.0.0.1:80@example.org/", false},
      {"ftp://example.org/x", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.url);
    std::string error;
    // 0 means allowed and 1 refused; the message must be empty exactly when the address is
    // allowed.
    EXPECT_EQ(http_url_allowed(row.url, &error), row.allowed ? 0 : 1);
    EXPECT_EQ(error.empty(), row.allowed) << error;
  }
}

TEST(HttpDownload, RefusesAnAnswerOverTheLimit) {
  vt::TempDir dir;
  mkdir(dir.file("dem").c_str(), 0755);
  vt::write_file(dir.file("dem/T.tif"), std::string(5000, 'x'));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // The server's standard output goes into the pipe, where the parent reads the port from its
    // first line.
    dup2(out[1], 1);
    execl(PYTHON3, PYTHON3, FETCH_SERVER, dir.path().c_str(), static_cast<char *>(nullptr));
    // Reached only if execl fails; _exit ends the child without running the test's destructors or
    // exit handlers a second time.
    _exit(127);
  }
  // With the parent's write end closed, read returns 0 once the server has ended, so the loop
  // below cannot wait forever on a server that failed to start.
  close(out[1]);
  char buf[32] = "";
  size_t n = 0;
  while (n < sizeof buf - 1 && read(out[0], buf + n, 1) == 1 && buf[n] != '\n')
    n++;
  close(out[0]);
  const std::string url = "http://127.0.0.1:" + std::string(buf, n) + "/ok/dem/T/T.tif";

  HttpLimits limits;
  // One byte less than the file's 5000; the limit of exactly 5000 below must let it through.
  limits.max_bytes = 4999;
  const HttpResult over = http_get_file(url, dir.file("over.part"), limits, {});
  EXPECT_EQ(over.outcome, HttpResult::too_large) << over.error;
  struct stat st;
  EXPECT_NE(stat(dir.file("over.part").c_str(), &st), 0) << "the partial file is left";
  limits.max_bytes = 5000;
  const HttpResult fits = http_get_file(url, dir.file("fits.part"), limits, {});
  EXPECT_EQ(fits.outcome, HttpResult::ok) << fits.error;
  EXPECT_EQ(vt::read_file(dir.file("fits.part")), std::string(5000, 'x'));
  // A partial file longer than the answer (416 to its range) starts anew.
  vt::write_file(dir.file("long.part"), std::string(6000, 'y'));
  const HttpResult anew = http_get_file(url, dir.file("long.part"), limits, {});
  EXPECT_EQ(anew.outcome, HttpResult::ok) << anew.error;
  EXPECT_EQ(vt::read_file(dir.file("long.part")), std::string(5000, 'x'));
  kill(server, SIGKILL);
  // Reaps the killed server, so that no zombie process stays behind.
  waitpid(server, nullptr, 0);
}

} // namespace

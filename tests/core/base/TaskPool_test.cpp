// The task pool: every index of a batch runs exactly once whatever the thread count, a started
// batch runs beside the calling thread (or on it at wait() without workers), and the thread
// count read from VARDEL_THREADS.

#include "TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TaskPool, RunsEveryIndexOnce) {
  struct Row {
    int threads, n;
  };
  // Fewer tasks than threads, none, one, and many more than threads.
  const Row rows[] = {{1, 0}, {1, 5}, {2, 1}, {4, 3}, {8, 1000}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.threads << " threads, " << r.n << " tasks");
    TaskPool pool(r.threads);
    EXPECT_LE(pool.workers(), r.threads - 1 > 0 ? r.threads - 1 : 0);
    // Two batches on the same pool: the second must not see the first's state.
    for (int batch = 0; batch < 2; batch++) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(r.n));
      pool.run(r.n, [&](int i) { hits[static_cast<size_t>(i)]++; });
      for (int i = 0; i < r.n; i++)
        ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "index " << i;
    }
  }
}

// The tasks of a started batch wait for a value only the calling thread gives after start()
// returned: with workers they run meanwhile; without, wait() runs them on the calling thread
// after the value is there.
TEST(TaskPool, StartRunsBesideTheCaller) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    TaskPool pool(threads);
    std::mutex m;
    std::condition_variable cv;
    bool given = false;
    std::atomic<int> done(0);
    const int n = pool.workers() > 0 ? pool.workers() : 2;
    pool.start(n, [&](int) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return given; });
      done++;
    });
    {
      std::lock_guard<std::mutex> lock(m);
      given = true;
    }
    cv.notify_all();
    pool.wait();
    EXPECT_EQ(done.load(), n);
    pool.wait(); // no batch: returns at once
  }
}

// A pool destroyed with a batch under way finishes it first.
TEST(TaskPool, DestructorWaitsForTheBatch) {
  std::atomic<int> done(0);
  {
    TaskPool pool(4);
    pool.start(20, [&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done++;
    });
  }
  EXPECT_EQ(done.load(), 20);
}

TEST(TaskPool, ThreadsFromTheEnvironment) {
  const char *saved = getenv("VARDEL_THREADS");
  const std::string saved_value = saved ? saved : "";
  const unsigned hw_count = std::thread::hardware_concurrency();
  const int hw = hw_count > 0 ? static_cast<int>(hw_count) : 1;
  struct Row {
    const char *value; // null: unset
    int expected;
  };
  // A positive number is taken, capped at 256; anything else falls back to the hardware's count.
  const Row rows[] = {{"3", 3},   {"1", 1},   {"256", 256}, {"1000", 256}, {"0", hw},
                      {"-2", hw}, {"4x", hw}, {"", hw},     {nullptr, hw}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      setenv("VARDEL_THREADS", r.value, 1);
    else
      unsetenv("VARDEL_THREADS");
    EXPECT_EQ(configured_threads(), r.expected);
  }
  if (saved)
    setenv("VARDEL_THREADS", saved_value.c_str(), 1);
  else
    unsetenv("VARDEL_THREADS");
}

} // namespace

// The task pool: one batch at a time, its indices handed out under one lock. A task is called
// outside the lock; the batch's function is only replaced once all its tasks have returned, so
// a worker may call it unlocked.

#include "TaskPool.h"

#include <cstdlib>
#include <new>
#include <system_error>

int configured_threads() {
  const char *env = getenv("VARDEL_THREADS");
  if (env && *env) {
    char *end;
    long n = strtol(env, &end, 10);
    if (*end == '\0' && n > 0)
      return static_cast<int>(n < 256 ? n : 256);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

TaskPool::TaskPool(int threads) {
  for (int i = 1; i < threads; i++) {
    // Without the resources for another thread, the ones running (at least the calling
    // thread) do the work.
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
      break;
    } catch (const std::bad_alloc &) {
      break;
    }
  }
}

TaskPool::~TaskPool() {
  wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  more_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

void TaskPool::take_tasks(std::unique_lock<std::mutex> &lock) {
  while (next_ < count_) {
    const int i = next_++;
    lock.unlock();
    task_(i);
    lock.lock();
    if (++finished_ == count_)
      idle_.notify_all();
  }
}

void TaskPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    more_.wait(lock, [&] { return quit_ || next_ < count_; });
    if (next_ >= count_)
      return; // the pool ends
    take_tasks(lock);
  }
}

void TaskPool::start(int n, std::function<void(int)> task) {
  wait();
  if (n <= 0)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    count_ = n;
    next_ = finished_ = 0;
  }
  more_.notify_all();
}

void TaskPool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  take_tasks(lock);
  idle_.wait(lock, [&] { return finished_ == count_; });
  // The batch is over: its function (and what it holds) is released here.
  task_ = nullptr;
  count_ = next_ = finished_ = 0;
}

void TaskPool::run(int n, const std::function<void(int)> &task) {
  start(n, task);
  wait();
}

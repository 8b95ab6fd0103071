// TaskPool: worker threads that run indexed tasks, with the calling thread or beside it, for the
// parallel work of the stitch and of the file sinks' compression.

#ifndef VARDEL_TASKPOOL_H
#define VARDEL_TASKPOOL_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// Threads for the parallel work of the stitch and of the file sinks, the calling thread
/// included: $VARDEL_THREADS when it is a positive number (at most 256), else the hardware's
/// thread count, at least 1.
int configured_threads();

/// A fixed set of worker threads, started by the constructor and joined by the destructor. One
/// batch of tasks runs at a time: task(i) for i = 0 … n − 1, each index once, taken in
/// increasing order by whichever thread is free. A task must not throw.
class TaskPool {
public:
  /// Starts `threads` − 1 workers (none for `threads` ≤ 1), so that with the calling thread
  /// `threads` run; fewer when the system gives no more threads (the ones running do the work).
  explicit TaskPool(int threads);
  /// Waits for the batch under way (wait()), then ends and joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool &) = delete;
  TaskPool &operator=(const TaskPool &) = delete;

  /// Worker threads running, the calling thread not counted: 0 … threads − 1.
  int workers() const { return static_cast<int>(threads_.size()); }

  /// Runs task(i) for i = 0 … n − 1 on the workers and the calling thread; returns once every
  /// task has returned.
  void run(int n, const std::function<void(int)> &task);
  /// Starts task(i) for i = 0 … n − 1 on the workers and returns at once, so that the calling
  /// thread goes on with work of its own (e.g. feeding rows to tasks that consume them). A batch
  /// still under way is waited for first. Without workers nothing runs before wait().
  void start(int n, std::function<void(int)> task);
  /// Runs the tasks of the started batch that no worker has taken on the calling thread, then
  /// returns once every task has returned. Returns at once when no batch is under way.
  void wait();

private:
  /// The workers' loop: takes tasks until the pool ends.
  void work();
  /// With `lock` held: takes and runs the batch's tasks on this thread until none is left.
  void take_tasks(std::unique_lock<std::mutex> &lock);

  std::vector<std::thread> threads_;
  // Under mutex_: the batch's tasks [0, next_) are taken, finished_ of them have returned.
  std::mutex mutex_;
  std::condition_variable more_; ///< a batch was started, or the pool ends
  std::condition_variable idle_; ///< the batch's last task returned
  std::function<void(int)> task_;
  int count_ = 0, next_ = 0, finished_ = 0;
  bool quit_ = false;
};

#endif

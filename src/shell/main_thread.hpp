#pragma once
// Hands work to the thread that runs the window's event loop.

#include <deque>
#include <functional>
#include <mutex>

namespace noxar::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Callable from any thread; tasks run in the order they were posted. A task posted after the
  // event loop ended may never run.
  virtual void post(std::function<void()> task) = 0;
};

// Runs every task at once on the posting thread (for code that has no event loop).
class InlineThread final : public MainThread {
 public:
  void post(std::function<void()> task) override { task(); }
};

// Queues tasks until run_pending() is called (tests play the main thread with it).
class ManualMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override;
  // Runs the queued tasks, including those they post, on the calling thread; returns how many ran.
  int run_pending();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace noxar::shell

#pragma once
// The launcher's own background threads (the report maintenance thread): started with a stop
// signal they honour, stopped and joined when the event loop ends, before the process's
// objects go away.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/clock.hpp"

namespace noxar::app {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  // Stops and joins what still runs.
  ~BackgroundThreads();

  // Runs `body` on a new thread; throws std::system_error when no thread can be started. After
  // a stop the body is not run.
  void start(std::function<void(const StopSignal& stop)> body);

  // Requests the stop and waits for every thread to end. Idempotent.
  void stop_and_join();
  // Requests the stop and waits for every thread to end, no later than `deadline`; false when
  // one still runs then, and is left to end on its own. Not from one of these threads.
  bool stop_and_join_until(std::chrono::steady_clock::time_point deadline);

  const StopSignal& stop_signal() const { return stop_; }

 private:
  // Outlives a thread that was left running.
  struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
  };

  std::vector<std::thread> take_threads();

  StopSignal stop_;
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace noxar::app

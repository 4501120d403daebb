#pragma once
// The launcher's own background threads (the report maintenance thread): started with a stop
// signal they honour, stopped and joined when the event loop ends, before the process's
// objects go away.

#include <functional>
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
  // stop_and_join the body is not run.
  void start(std::function<void(const StopSignal& stop)> body);

  // Requests the stop and waits for every thread to end. Idempotent.
  void stop_and_join();

  const StopSignal& stop_signal() const { return stop_; }

 private:
  std::mutex mutex_;
  StopSignal stop_;
  std::vector<std::thread> threads_;
};

}  // namespace noxar::app

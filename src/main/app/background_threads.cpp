#include "main/app/background_threads.hpp"

namespace noxar::app {

BackgroundThreads::~BackgroundThreads() {
  stop_and_join();
}

void BackgroundThreads::start(std::function<void(const StopSignal& stop)> body) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return;
  threads_.emplace_back([this, body = std::move(body)] { body(stop_); });
}

void BackgroundThreads::stop_and_join() {
  stop_.request_stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    // The last handle on the application may be dropped by one of these threads itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

}  // namespace noxar::app

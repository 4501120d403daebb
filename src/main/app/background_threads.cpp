/*
 * Starts threads that share one stop signal, and ends them by requesting the stop and joining. The
 * handles sit under one mutex, while a separately shared count of running bodies allows a wait
 * with a deadline, which joining a std::thread does not offer.
 */
#include "main/app/background_threads.hpp"

namespace noxar::app {

BackgroundThreads::~BackgroundThreads() {
  stop_and_join();
}

void BackgroundThreads::start(std::function<void(const StopSignal& stop)> body) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return;
  {
    std::lock_guard count(running_->mutex);
    ++running_->count;
  }
  try {
    threads_.emplace_back([this, running = running_, body = std::move(body)] {
      body(stop_);
      std::lock_guard count(running->mutex);
      --running->count;
      running->ended.notify_all();
    });
  } catch (...) {
    std::lock_guard count(running_->mutex);
    --running_->count;
    throw;
  }
}

std::vector<std::thread> BackgroundThreads::take_threads() {
  // The stop is requested before the lock is taken: a concurrent start either sees it and does
  // nothing, or has already stored its handle for the swap.
  stop_.request_stop();
  std::vector<std::thread> threads;
  std::lock_guard lock(mutex_);
  threads.swap(threads_);
  return threads;
}

void BackgroundThreads::stop_and_join() {
  for (std::thread& thread : take_threads()) {
    // The last handle on the application may be dropped by one of these threads itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

bool BackgroundThreads::stop_and_join_until(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::thread> threads = take_threads();
  bool ended = false;
  {
    std::unique_lock lock(running_->mutex);
    ended = running_->ended.wait_until(lock, deadline, [this] { return running_->count == 0; });
  }
  for (std::thread& thread : threads) {
    if (ended) {
      thread.join();
    } else {
      // Destroying a joinable std::thread calls std::terminate, so after a timeout all handles are
      // detached, even those of threads that have ended.
      thread.detach();
    }
  }
  return ended;
}

}  // namespace noxar::app

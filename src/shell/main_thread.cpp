/*
 * A mutex-guarded first-in, first-out queue of tasks, drained by the thread that calls
 * run_pending.
 */
#include "shell/main_thread.hpp"

namespace noxar::shell {

void ManualMainThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

int ManualMainThread::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock ends before the task runs; a task that posts another would otherwise lock mutex_
      // twice.
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace noxar::shell

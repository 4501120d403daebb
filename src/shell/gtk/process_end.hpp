#pragma once
// The process asked to end from outside the window: a signal at logout, shutdown or Ctrl+C, and
// the loss of the display.

#include <functional>
#include <vector>

namespace noxar::shell {

// Watches both while it lives; one at a time per process.
class ProcessEndWatch {
 public:
  // `on_signal` runs on the main thread at each SIGTERM, SIGINT or SIGHUP. `on_display_lost`
  // runs on the thread that finds the display gone, when nothing can be shown any more; the
  // process then ends with code 0 without its clean-up, as Xlib does not let it go on.
  ProcessEndWatch(std::function<void()> on_signal, std::function<void()> on_display_lost);
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

 private:
  std::function<void()> on_signal_;
  std::function<void()> on_display_lost_;
  std::vector<unsigned> signal_sources_;
};

}  // namespace noxar::shell

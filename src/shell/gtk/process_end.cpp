/*
 * Turns termination signals and the loss of the X display into two callbacks. Signals come through
 * main loop sources that hold a raw pointer to the watch; display loss finds it through a
 * process-wide pointer. The destructor takes back both.
 */
#include "shell/gtk/process_end.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "shell/gtk/display_loss.hpp"

namespace noxar::shell {
namespace {

// The watch of the display; Xlib's handler has no data pointer.
std::atomic<ProcessEndWatch*> display_owner{nullptr};

}  // namespace

ProcessEndWatch::ProcessEndWatch(std::function<void()> on_signal,
                                 std::function<void()> on_display_lost)
    : on_signal_(std::move(on_signal)), on_display_lost_(std::move(on_display_lost)) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<ProcessEndWatch*>(data)->on_signal_();
          // Keeps the source, so later signals also call back and the destructor can still remove
          // its id.
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  display_owner.store(this);
  watch_x11_display_loss([] {
    if (ProcessEndWatch* owner = display_owner.load()) {
      owner->on_display_lost_();
      std::fflush(nullptr);
      ::_exit(0);
    }
  });
}

ProcessEndWatch::~ProcessEndWatch() {
  for (const unsigned source : signal_sources_) g_source_remove(source);
  ProcessEndWatch* self = this;
  // If a later watch has taken over, the exchange fails and its handler stays.
  if (display_owner.compare_exchange_strong(self, nullptr)) forget_x11_display_loss();
}

}  // namespace noxar::shell

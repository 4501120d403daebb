#include "main/app/crash_watch.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include "crash_capture/watch_command.hpp"

namespace noxar::app {

bool run_crash_watch(std::span<char* const> argv) {
  return crash_capture::run_watch_command(argv);
}

void allow_tracing_by_own_watcher() {
  // The watcher is this process's child; naming ourselves admits our descendants.
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(::getpid()), 0, 0, 0);
}

}  // namespace noxar::app

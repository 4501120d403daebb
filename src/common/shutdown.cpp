/*
 * Holds the process-wide stop signal and turns a requested stop into a failed Status.
 */
#include "common/shutdown.hpp"

namespace noxar {

StopSignal& shutdown_signal() {
  static StopSignal* const signal = new StopSignal();
  return *signal;
}

Status stop_point(const StopSignal& stop) {
  if (stop.stop_requested()) return fail(std::string(kShutdownText));
  return {};
}

}  // namespace noxar

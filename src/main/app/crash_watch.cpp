#include "main/app/crash_watch.hpp"

namespace noxar::app {

bool run_crash_watch(std::span<char* const> argv) {
  return argv.size() >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kCrashWatchSwitch;
}

}  // namespace noxar::app

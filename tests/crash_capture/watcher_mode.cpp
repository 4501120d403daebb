// Started with the watch switch (by spawn_crash_watcher, which starts a copy of the running
// executable), this test program acts as the launcher does: it watches and ends, running no tests.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crash_capture/spawn_watcher.hpp"
#include "crash_capture/watch_command.hpp"

namespace {

struct WatcherMode {
  WatcherMode() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find('\0', at);
      args.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (args.size() < 2 || args[1] != noxar::crash_capture::kCrashWatchSwitch) return;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    noxar::crash_capture::run_watch_command(argv);
    ::_exit(0);
  }
};

const WatcherMode watcher_mode;

}  // namespace

// What a crash watcher costs the process it follows: a target computes for a few seconds, once
// without and once with thousands of signals that it handles itself, each run unwatched and
// watched, in the same run. The target times itself from the moment it is followed. Prints the
// median times and both ratios watched / unwatched; the aim for the compute-only run is at most
// 1.05.
//
//   bench_crash_watch_overhead [rounds=3] [signals=5000] [work=1000000000]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "crash_capture/capture.hpp"

using noxar::bench::median;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t handled = 0;
void on_signal(int) {
  handled = handled + 1;
}

bool traced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

// The target: computes `work` steps in `signals + 1` slices with a signal after each slice but
// the last, and writes its own run time in seconds to `result`.
int run_target(std::uint64_t work, std::uint64_t signals, bool wait, const char* result) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGUSR1, &action, nullptr);
  while (wait && !traced()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto start = Clock::now();
  std::uint64_t x = 88172645463325252ull;
  const std::uint64_t slice = work / (signals + 1);
  for (std::uint64_t s = 0; s <= signals; ++s) {
    for (std::uint64_t i = 0; i < slice; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
    }
    if (s < signals) raise(SIGUSR1);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::ofstream(result) << seconds << " " << (x & 1) << "\n";
  return static_cast<std::uint64_t>(handled) == signals ? 0 : 1;
}

double run_once(std::uint64_t work, std::uint64_t signals, bool watched, const fs::path& dir) {
  const fs::path result = dir / "result";
  const fs::path folder = dir / "0123456789abcdef0123456789abcdef";
  fs::create_directories(folder);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string work_text = std::to_string(work);
  const std::string signals_text = std::to_string(signals);
  const pid_t target = ::fork();
  if (target == 0) {
    ::execl(self.c_str(), self.c_str(), "--target", work_text.c_str(), signals_text.c_str(),
            watched ? "wait" : "nowait", result.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_t watcher = -1;
  if (watched) {
    watcher = ::fork();
    if (watcher == 0) {
      const auto outcome = noxar::crash_capture::capture_process_crash(
          static_cast<std::uint32_t>(target), folder, fs::path(self).filename().string());
      ::_exit(outcome.ok() ? 0 : 1);
    }
  }
  int status = 0;
  ::waitpid(target, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "target failed (status %d)\n", status);
    std::exit(1);
  }
  if (watched) {
    int watcher_status = 0;
    ::waitpid(watcher, &watcher_status, 0);
    if (!WIFEXITED(watcher_status) || WEXITSTATUS(watcher_status) != 0) {
      std::fprintf(stderr, "watcher failed\n");
      std::exit(1);
    }
  }
  double seconds = 0;
  std::ifstream(result) >> seconds;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--target") {
    return run_target(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                      std::string(argv[4]) == "wait", argv[5]);
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::uint64_t signals = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000;
  const std::uint64_t work = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000'000;
  const fs::path dir =
      fs::temp_directory_path() / ("noxar-bench-watch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const std::uint64_t count : {std::uint64_t{0}, signals}) {
    std::vector<double> plain;
    std::vector<double> watched;
    for (int r = 0; r < rounds; ++r) {
      plain.push_back(run_once(work, count, false, dir));
      watched.push_back(run_once(work, count, true, dir));
    }
    const double a = median(plain);
    const double b = median(watched);
    std::printf(
        "%-22s unwatched %.3f s  watched %.3f s  ratio %.3f%s\n",
        count == 0 ? "compute only:" : ("compute + " + std::to_string(count) + " signals:").c_str(),
        a, b, b / a,
        count == 0 ? (b / a <= 1.05 ? "  (aim <= 1.05: met)" : "  (aim <= 1.05: MISSED)") : "");
  }
  fs::remove_all(dir);
  return 0;
}

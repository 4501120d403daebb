// Writing the dump of a target with 1 GiB of touched heap: the time from its fault until the
// watcher is done (against the same target's fault-to-exit time unwatched, in the same run), and
// the dump's size against what a normal dump must hold (thread contexts and stacks, the module
// list with its debug records; no heap) and against the 128 MiB limit.
//
//   bench_crash_dump_size [mib=1024] [rounds=3]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_capture/capture.hpp"
#include "crash_capture/exception_record.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both processes use this clock: the target stamps its fault and the parent subtracts that stamp.
// This works because the steady clock on Linux counts from one origin for the whole system, not
// per process.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The kernel reports the attached tracer's pid here, 0 when there is none. The offset 10 skips
// "TracerPid:", and atoi skips the tab after it.
bool traced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

int run_target(std::size_t mib, bool wait, const char* stamp) {
  std::vector<char> memory(mib << 20);
  for (std::size_t i = 0; i < memory.size(); i += 4096) memory[i] = static_cast<char>(i);
  while (wait && !traced()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  // The temporary stream closes at the end of this statement, so the stamp is in the file before
  // the fault kills the process. A stream still open would lose its buffered text.
  std::ofstream(stamp) << now_ns() << "\n";
  // Address 0x10 lies in the unmapped first page, so the write raises SIGSEGV. The pointer itself
  // is volatile, so the compiler must load it and cannot reason from its value.
  int* volatile bad = reinterpret_cast<int*>(0x10);
  *bad = memory[4096];
  return 1;
}

struct Run {
  double seconds = 0;
  std::uint64_t dump_bytes = 0;
  std::uint64_t held_bytes = 0;  // contexts, stacks and module records inside the dump
};

// Reads past the end give 0, so a truncated dump adds nothing for its missing fields.
std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
  return v;
}

// Walks the minidump's stream directory: the header holds the stream count at 8 and the
// directory's offset at 12, and each 12-byte entry holds a type, a size and an offset.
std::uint64_t held_bytes(const std::string& dump) {
  std::uint64_t held = 0;
  const std::uint32_t streams = u32(dump, 8);
  const std::uint32_t directory = u32(dump, 12);
  for (std::uint32_t i = 0; i < streams; ++i) {
    const std::uint32_t type = u32(dump, directory + 12 * i);
    const std::uint32_t rva = u32(dump, directory + 12 * i + 8);
    if (type == 5) {  // memory list: the stacks
      const std::uint32_t ranges = u32(dump, rva);
      // Descriptors of 16 bytes follow the 4-byte count, with the size 8 bytes in: range 1 is read
      // at rva + 28.
      for (std::uint32_t r = 0; r < ranges; ++r) held += u32(dump, rva + 4 + 16 * r + 8);
    } else if (type == 3) {  // threads: one context each
      // 1232 bytes is one x64 thread context, so 3 threads add 3696.
      held += 1232ull * u32(dump, rva);
    } else if (type == 4) {  // modules, with their debug records
      const std::uint32_t modules = u32(dump, rva);
      held += 108ull * modules;
      // Offset 76 in a 108-byte module entry is the size of its CodeView record, which is stored
      // elsewhere in the dump.
      for (std::uint32_t m = 0; m < modules; ++m) held += u32(dump, rva + 4 + 108 * m + 76);
    }
  }
  return held;
}

Run run_once(std::size_t mib, bool watched, const fs::path& dir) {
  const fs::path stamp = dir / "stamp";
  const fs::path folder = dir / "0123456789abcdef0123456789abcdef";
  // Emptied each time, so a dump left by an earlier round cannot be measured as this one's.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string mib_text = std::to_string(mib);
  const pid_t target = ::fork();
  if (target == 0) {
    ::execl(self.c_str(), self.c_str(), "--target", mib_text.c_str(), watched ? "wait" : "nowait",
            stamp.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The watcher needs the target's pid, so it starts second; the target holds back its fault until
  // it is traced.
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
  // The clock stops only after the watcher has exited, so dump writing is included. Its exit
  // status is dropped; a failed capture shows as a missing dump below.
  if (watched) ::waitpid(watcher, nullptr, 0);
  const std::int64_t end = now_ns();
  std::int64_t start = 0;
  std::ifstream(stamp) >> start;
  Run run;
  run.seconds = static_cast<double>(end - start) / 1e9;
  if (watched) {
    std::ifstream in(folder / noxar::crash_capture::kDumpFileName, std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A minidump header alone takes 32 bytes.
    if (dump.size() < 32) {
      std::fprintf(stderr, "no dump was written\n");
      std::exit(1);
    }
    run.dump_bytes = dump.size();
    run.held_bytes = held_bytes(dump);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // run_once starts this same program again with these arguments, so this must be checked before
  // they are read as sizes.
  if (argc == 5 && std::string(argv[1]) == "--target") {
    return run_target(std::strtoull(argv[2], nullptr, 10), std::string(argv[3]) == "wait", argv[4]);
  }
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir =
      fs::temp_directory_path() / ("noxar-bench-dump-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<double> plain;
  std::vector<double> watched;
  Run last;
  // The two kinds of run alternate, so a drift in machine load touches both. The sizes printed
  // come from the last watched round alone.
  for (int r = 0; r < rounds; ++r) {
    plain.push_back(run_once(mib, false, dir).seconds);
    last = run_once(mib, true, dir);
    watched.push_back(last.seconds);
  }
  std::sort(plain.begin(), plain.end());
  std::sort(watched.begin(), watched.end());
  const double a = plain[plain.size() / 2];
  const double b = watched[watched.size() / 2];
  std::printf("touched heap: %zu MiB\n", mib);
  std::printf("fault to end: unwatched %.3f s  watched (with dump) %.3f s  dump writing ~%.3f s\n",
              a, b, b - a);
  std::printf("dump: %llu bytes; normal-dump content %llu bytes; ratio %.3f\n",
              static_cast<unsigned long long>(last.dump_bytes),
              static_cast<unsigned long long>(last.held_bytes),
              static_cast<double>(last.dump_bytes) / static_cast<double>(last.held_bytes));
  std::printf("dump / 128 MiB limit: %.5f; dump / touched memory: %.6f\n",
              static_cast<double>(last.dump_bytes) / 134217728.0,
              static_cast<double>(last.dump_bytes) / static_cast<double>(mib << 20));
  fs::remove_all(dir);
  return 0;
}

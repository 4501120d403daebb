// A process for a crash watcher to follow. It first waits (up to 10 s) until a tracer is attached,
// then, by its one argument:
//   "write"  a thread it starts writes to address 0x10 (in write_to_0x10, called by
//   crash_in_thread); "overflow" the main thread recurses until its stack runs out; "handle"
//   handles its own SIGSEGV and SIGUSR1, faults and is signalled, goes on, ends with 7; "abort"
//   calls abort(); "exit"   ends with 0; "stop"   stops itself with SIGSTOP, then ends with 5 once
//   continued; "pause"  waits for a signal to end it.
// With "--no-wait" in front it does not wait for the tracer.

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

// Under a tracer LeakSanitizer cannot stop the threads it scans at exit and ends the process with
// an error of its own; the tests read the target's own exit code.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

sigjmp_buf recover;
volatile sig_atomic_t user_signals = 0;

void on_segv(int) {
  siglongjmp(recover, 1);
}
void on_usr1(int) {
  user_signals = user_signals + 1;
}

bool traced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

// The write to a fixed bad address is the point; gcc's bounds check sees an object of no size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
// Kept out of line, so that a debugger shows both frames.
__attribute__((noinline)) void write_to_0x10() {
  *reinterpret_cast<volatile int*>(0x10) = 1;
}
#pragma GCC diagnostic pop

__attribute__((noinline)) void crash_in_thread() {
  write_to_0x10();
  asm volatile("");  // no tail call
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return depth < (1 << 30) ? recurse(depth + 1) + frame[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool wait = true;
  if (argc > arg && std::string(argv[arg]) == "--no-wait") {
    wait = false;
    ++arg;
  }
  if (argc != arg + 1) return 2;
  const std::string mode = argv[arg];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wait && !traced()) {
    if (std::chrono::steady_clock::now() > deadline) return 9;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (mode == "write") {
    std::thread(crash_in_thread).join();
    return 1;
  }
  if (mode == "handle") {
    struct sigaction action {};
    action.sa_handler = on_segv;
    sigaction(SIGSEGV, &action, nullptr);
    action.sa_handler = on_usr1;
    sigaction(SIGUSR1, &action, nullptr);
    if (sigsetjmp(recover, 1) == 0) write_to_0x10();
    raise(SIGUSR1);
    return user_signals == 1 ? 7 : 1;
  }
  if (mode == "abort") abort();
  if (mode == "overflow") return recurse(0);
  if (mode == "exit") return 0;
  if (mode == "pause") {
    pause();
    return 0;
  }
  if (mode == "stop") {
    raise(SIGSTOP);
    return 5;
  }
  return 2;
}

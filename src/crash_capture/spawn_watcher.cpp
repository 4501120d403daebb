#include "crash_capture/spawn_watcher.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/process.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace noxar::crash_capture {

namespace {

// The watcher is never waited for by its starter, yet must not stay a zombie once it ends. A
// small thread collects exactly this child through its own pidfd, so no other child's exit code
// (the game's above all) can ever be taken by it.
void collect_when_ended(int pidfd) {
  std::thread([pidfd] {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 &&
           errno == EINTR) {
    }
    ::close(pidfd);
  }).detach();
}

}  // namespace

Status spawn_crash_watcher(std::uint32_t pid, const std::filesystem::path& report_folder,
                           const std::string& image_name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return fail("Capture helper unavailable");
  platform::SpawnRequest request;
  request.program = self;
  request.args = {kCrashWatchSwitch, std::to_string(pid), report_folder.string(), image_name};
  auto started = platform::spawn_detached(request);
  if (!started.ok()) return fail("Capture helper could not start");
  // While the handle lives the child cannot have been collected, so this pidfd names it (pidfds
  // are close-on-exec).
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, started->pid(), 0));
  if (pidfd >= 0) {
    collect_when_ended(pidfd);
  }
  return {};
}

}  // namespace noxar::crash_capture

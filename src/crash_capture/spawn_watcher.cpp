#include "crash_capture/spawn_watcher.hpp"

#include <system_error>

#include "platform/process.hpp"

namespace noxar::crash_capture {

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
  return {};
}

}  // namespace noxar::crash_capture

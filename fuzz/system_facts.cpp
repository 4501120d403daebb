// /proc and /sys as the machine facts read them: any content of cpuinfo, meminfo and a card's
// uevent gives an environment object of the fixed shape.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "windows_diagnostics/environment.hpp"

namespace fs = std::filesystem;

namespace {

// A private folder of its own, taken away when the run ends.
class FactsRoot {
 public:
  FactsRoot() {
    std::string pattern = (fs::temp_directory_path() / "noxar-fuzz-facts-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    path_ = pattern;
    fs::create_directories(path_ / "proc");
    fs::create_directories(path_ / "sys/class/drm/card0/device/driver");
  }
  ~FactsRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& root() {
  static const FactsRoot dir;
  return dir.path();
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::windows_diagnostics;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input is split in three at its first two 0xFF bytes.
  const std::size_t a = std::min(bytes.find('\xff'), bytes.size());
  const std::size_t b = std::min(bytes.find('\xff', a + 1), bytes.size());
  write(root() / "proc/cpuinfo", bytes.substr(0, a));
  write(root() / "proc/meminfo", a < bytes.size() ? bytes.substr(a + 1, b - a - 1) : "");
  write(root() / "sys/class/drm/card0/device/uevent", b < bytes.size() ? bytes.substr(b + 1) : "");
  const std::string release(bytes.substr(0, std::min<std::size_t>(bytes.size(), 16)));
  LinuxSystemFacts facts(LinuxRoots{root() / "proc", root() / "sys", [&] { return release; }});
  const noxar::json::Value environment = collect_environment(facts);
  if (environment.size() != 7 || !environment["gpu"].is_array() ||
      environment["gpu"].size() > kMaxGpuEntries) {
    __builtin_trap();
  }
  (void)noxar::json::to_compact(environment);
  return 0;
}

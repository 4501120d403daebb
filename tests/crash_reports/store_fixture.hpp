#pragma once
// A report store in a fresh temporary folder, with a manual clock and a repeatable random source.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "crash_reports/store/report_store.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "windows_diagnostics/system_facts.hpp"

namespace noxar::crash_reports::testing {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;

inline constexpr std::uint64_t kNow = 1'700'000'000;

// UTF-8 text as UTF-16LE bytes, without a byte-order mark.
inline std::string utf16(std::string_view text, bool little_endian) {
  std::string bytes;
  for (const char16_t unit : text::text_to_utf16(text)) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  }
  return bytes;
}
inline std::string utf16le(std::string_view text) { return utf16(text, true); }
inline std::string utf16be(std::string_view text) { return utf16(text, false); }

// A machine of which nothing can be read: reports stay small and the same on every host.
class BlankFacts : public windows_diagnostics::SystemFacts {
 public:
  std::optional<windows_diagnostics::OsVersion> os_version() const override { return {}; }
  std::optional<windows_diagnostics::MemoryStatus> memory_status() const override { return {}; }
  std::optional<std::vector<std::uint8_t>> registry_string(std::string_view,
                                                           std::string_view) const override {
    return {};
  }
  std::optional<windows_diagnostics::DisplayDevice> display_device(std::uint32_t) const override {
    return {};
  }
};

struct SpawnCall {
  std::uint32_t pid;
  std::filesystem::path folder;
  std::string image_name;
};

class StoreTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "logs" / "crash-reports"; }
  fs::path documents() const { return dir_ / "Documents"; }
  fs::path skse_logs() const {
    return documents() / "My Games" / "Skyrim Special Edition" / "SKSE";
  }
  ReportStore make_store() {
    ReportStore store(root(), dir_ / "logs" / "launcher.log", clock_, random_);
    env_.set("XDG_DOCUMENTS_DIR", documents().string());
    store.environment = &env_;
    store.system = &facts_;
    // The machine's own account and host names would differ from host to host.
    store.identity = environment_identity;
    store.spawn_watcher = [this](std::uint32_t pid, const fs::path& folder,
                                 const std::string& name) -> Status {
      spawned_.push_back({pid, folder, name});
      return {};
    };
    return store;
  }

  // Names in a folder other than the given file, e.g. leftover temporaries.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  noxar_test::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  ManualClock clock_{ManualClock::SystemTime(std::chrono::seconds(kNow))};
  FakeRandom random_{7};
  FakeEnvironment env_;
  BlankFacts facts_;
  std::vector<SpawnCall> spawned_;
};

}  // namespace noxar::crash_reports::testing

// Links opened in the default browser: the handler and what it leaves behind are collected.

#include "shell/gtk/browser.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Children of this process that have ended and wait to be collected.
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    std::string parent;
    rest >> state >> parent;
    if (state == 'Z' && parent == self) ++count;
  }
  return count;
}

// As after a game launch, the launcher adopts orphans. The fake browser hands the address to a
// process of its own and ends at once, as browsers that are already running do.
TEST(BrowserTest, OpenedHandlerAndWhatItLeavesBehindAreCollected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const noxar_test::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path script = dir / "fake-browser";
  std::ofstream(script) << "#!/bin/sh\n(sleep 0.05; echo \"$1\" > '" << (dir / "opened").string()
                        << "') &\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(dir / "data" / "applications");
  std::ofstream(dir / "data" / "applications" / "noxar-fake-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  fs::create_directories(dir / "config");
  std::ofstream(dir / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=noxar-fake-browser.desktop\n";

  // A process of its own: the handler lookup reads these folders once per process. The child
  // runs this test from its start, with a scratch folder of its own that _Exit would leave behind.
  const auto collected = [&] {
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    platform::adopt_orphaned_descendants();
    if (!open_in_default_browser("https://noxar.example/docs")) return 2;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(dir / "opened") && zombie_children() == 0) return 0;
      std::this_thread::sleep_for(5ms);
    }
    return fs::exists(dir / "opened") ? 3 : 4;
  };
  EXPECT_EXIT(
      {
        const int code = collected();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace noxar::shell

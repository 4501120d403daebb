#pragma once
// Runs a crash watcher, as its own process, on a target program started by the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_capture/capture.hpp"
#include "crash_capture/exception_record.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "platform/process.hpp"

namespace noxar::crash_capture::testing {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;

inline constexpr const char* kTargetName = "crash_target";
inline constexpr const char* kFolderName = "0123456789abcdef0123456789ABCDEF";

inline fs::path target_program() {
  return fs::path(NOXAR_TEST_PROGRAM_DIR) / kTargetName;
}

// Starts the target program with `args`.
inline platform::ProcessHandle start_crash_target(std::vector<std::string> args) {
  // A sanitizer build of the target would handle its own fault; it must meet the watcher.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = sanitizer ? sanitizer : "";
  if (options.find("handle_segv=0") == std::string::npos) {
    ::setenv("ASAN_OPTIONS", (options + ":handle_segv=0").c_str(), 1);
  }
  platform::SpawnRequest request;
  request.program = target_program();
  request.args = std::move(args);
  auto started = platform::spawn_detached(request);
  EXPECT_TRUE(started.ok()) << started.error();
  return started.ok() ? std::move(*started) : platform::ProcessHandle();
}

// A variable of the target's environment that must reach no dump.
inline constexpr std::string_view kPlantedName = "NOXAR_PLANTED_TOKEN";
inline constexpr std::string_view kPlantedValue = "planted-5e3c1f0b9a7d4e2c8b6a";

// Starts the target program with `args` and the planted variable in its environment.
inline platform::ProcessHandle start_planted_crash_target(std::vector<std::string> args) {
  const std::string name(kPlantedName);
  ::setenv(name.c_str(), std::string(kPlantedValue).c_str(), 1);
  platform::ProcessHandle target = start_crash_target(std::move(args));
  ::unsetenv(name.c_str());
  return target;
}

// Runs `body` in a child process, as the watcher process would, and waits for it to end.
inline void in_watcher_process(const std::function<void()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
}

// The full watcher on `pid`: capture, then the status file.
inline void watch_process(std::uint32_t pid, const fs::path& folder,
                          const std::string& image = kTargetName,
                          const CaptureOptions& options = {}) {
  in_watcher_process(
      [&] { write_capture_status(folder, capture_process_crash(pid, folder, image, options)); });
}

// The target's exit code once the watcher has let go of it; the handle is spent then.
inline std::uint32_t exit_of(platform::ProcessHandle& target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const platform::ExitPoll poll = target.poll_exit();
    if (poll.state == platform::ExitPoll::State::kExited) {
      target = platform::ProcessHandle();
      return poll.exit_code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the target did not end";
  return 0xFFFFFFFF;
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_ / kFolderName;
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (target_.valid()) ::kill(static_cast<pid_t>(target_.pid()), SIGKILL);
  }

  void start_target(std::vector<std::string> args) {
    target_ = start_crash_target(std::move(args));
  }

  void watch(const std::string& image = kTargetName, const CaptureOptions& options = {}) {
    watch_process(target_.pid(), folder_, image, options);
  }

  std::uint32_t target_exit() { return exit_of(target_); }

  std::optional<CaptureStatus> status_file() const {
    if (!fs::exists(folder_ / kCaptureStatusFileName)) return std::nullopt;
    const std::string text = slurp(folder_ / kCaptureStatusFileName);
    auto status = json::read_text<CaptureStatus>(text);
    EXPECT_TRUE(status.ok()) << text;
    if (!status.ok()) return std::nullopt;
    return *status;
  }

  ExceptionRecord exception_file() const {
    const std::string text = slurp(folder_ / kExceptionFileName);
    auto record = json::read_text<ExceptionRecord>(text);
    EXPECT_TRUE(record.ok()) << text;
    return record.ok() ? *record : ExceptionRecord{};
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  noxar_test::ScratchDir scratch_;
  const fs::path& root_ = scratch_.path();
  fs::path folder_;
  platform::ProcessHandle target_;
};

}  // namespace noxar::crash_capture::testing

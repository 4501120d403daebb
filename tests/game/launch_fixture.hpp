#pragma once
// A game folder with the fake game (as "SkyrimSE.exe"), the fake loader, a session with its log
// folder, an application that records its events, and crash-report hooks that record their calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/deadline.hpp"
#include "common/json.hpp"
#include "game/game_launch.hpp"
#include "session/session_state.hpp"
#include "platform/process_list.hpp"
#include "scripted_clock.hpp"
#include "shell/app.hpp"
#include "temp_dir.hpp"

namespace noxar::game::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::GamePhase;
using session::GameStatus;

inline const fs::path kPrograms = NOXAR_TEST_PROGRAM_DIR;
inline constexpr const char* kNoTasks =
    "INFO: No tasks are running which match the specified criteria.\r\n";

inline pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The real process list, narrowed to this test process's descendants: test processes running
// side by side each see only their own fake game.
inline Result<platform::ToolOutput> own_processes_only(const std::vector<std::string>& args) {
  auto output = platform::run_process_list(args);
  if (!output || output->exit_code != 0) return output;
  std::string kept;
  std::istringstream lines(output->out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("\",\"");
    if (at == std::string::npos) continue;
    pid_t pid = std::atoi(line.c_str() + at + 3);
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      pid = parent_of(pid);
      if (pid == ::getpid()) {
        kept += line + "\n";
        break;
      }
    }
  }
  output->out = kept.empty() ? kNoTasks : kept;
  return output;
}

inline platform::ToolOutput listing(std::uint32_t pid) {
  return {0, "\"SkyrimSE.exe\",\"" + std::to_string(pid) + "\",\"Console\",\"1\",\"1 K\"\r\n", ""};
}

// Answers of the process list tool, one per call, in order; past the end, nothing is listed.
class ScriptedProcessList {
 public:
  using Answer = std::function<Result<platform::ToolOutput>()>;

  void then(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void then_listed(std::uint32_t pid) {
    then([pid]() -> Result<platform::ToolOutput> { return listing(pid); });
  }

  ProcessListTool tool() {
    return [this](const std::vector<std::string>&) -> Result<platform::ToolOutput> {
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        if (answers_.empty()) return platform::ToolOutput{0, kNoTasks, ""};
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
      return answer();
    };
  }

 private:
  std::mutex mutex_;
  std::deque<Answer> answers_;
};

class LaunchFixture : public ::testing::Test {
 protected:
  LaunchFixture()
      : logs_(tmp_.path() / "logs"),
        game_(tmp_.path() / "game"),
        session_(logs_),
        events_(std::make_shared<shell::RecordingEvents>()),
        context_{shell::App::for_tests(events_)} {
    fs::create_directories(logs_);
    fs::create_directories(game_);
    fs::create_symlink(kPrograms / "game_fake", game_ / "SkyrimSE.exe");
    context_.system.clock = &clock_;
    context_.system.list_processes = own_processes_only;
    context_.system.watch_game_process = [this](std::uint32_t pid) {
      std::lock_guard lock(mutex_);
      watched_.push_back(pid);
    };
    context_.system.finish_game_crash_session =
        [this](const GameStatus& status) -> std::optional<json::Value> {
      std::lock_guard lock(mutex_);
      finished_.push_back(status.phase);
      if (status.phase == GamePhase::kExited || status.phase == GamePhase::kExitedEarly) {
        // The launch passes the crash session's answer on as it is; its shape is the reports'.
        return json::Value{{"id", "0123456789abcdef0123456789abcdef"}, {"eventKind", "gameCrash"}};
      }
      return std::nullopt;
    };
  }

  ~LaunchFixture() override {
    // A failed test may leave a game or a watcher behind: end both before the clock goes away.
    std::ifstream pid_file(game_ / "game.pid");
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0 && ::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
    for (int i = 0; i < 2000 && session_.game_launch_busy(); ++i) {
      clock_.advance(10s);
      std::this_thread::sleep_for(1ms);
    }
  }

  fs::path loader() const { return kPrograms / "game_loader"; }
  void configure_loader(const std::string& conf) { put(game_ / "loader.conf", conf); }

  // Starts the fake game ourselves, so it is listed before the first probe.
  std::uint32_t start_game_first() {
    auto game = platform::spawn_detached({game_ / "SkyrimSE.exe", {}, game_, {}});
    EXPECT_TRUE(game.ok()) << game.error();
    early_game_ = std::move(game).value();  // kept, never polled: the watcher collects it
    return wait_for_game_pid();
  }

  std::uint32_t wait_for_game_pid() {
    std::uint32_t pid = 0;
    EXPECT_TRUE(noxar_test::eventually([&] {
      std::ifstream in(game_ / "game.pid");
      return in >> pid && pid > 0;
    })) << "the fake game did not come up";
    return pid;
  }

  void release_game(const std::string& action) {
    put(game_ / "game.release.tmp", action);
    fs::rename(game_ / "game.release.tmp", game_ / "game.release");
  }

  // Until the process has ended: gone, or a zombie waiting to be collected.
  static void wait_for_end(std::uint32_t pid) {
    ASSERT_TRUE(noxar_test::eventually([pid] {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat;
      return !std::getline(in, stat) || stat.find(") Z ") != std::string::npos;
    })) << "process " << pid << " did not end";
  }

  void wait_until_idle() {
    ASSERT_TRUE(noxar_test::eventually([this] { return !session_.game_launch_busy(); }))
        << "the watcher did not finish";
  }

  // Moves time past the watcher's next pass, once it sleeps for the `pass`-th time.
  void run_watcher_pass(int pass, std::chrono::seconds advance = 2s) {
    ASSERT_TRUE(clock_.wait_for_sleep(pass)) << "the watcher never slept";
    clock_.advance(advance);
  }

  std::vector<std::string> log_messages() const {
    std::ifstream in(logs_ / "launcher.log");
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) messages.push_back(line.substr(line.find(' ') + 1));
    return messages;
  }

  std::vector<std::string> event_names() const { return events_->names(); }

  std::vector<std::string> lifecycle_phases() const {
    std::vector<std::string> phases;
    for (const auto& event : events_->events()) {
      if (event.name == "game-lifecycle") phases.push_back(event.payload["phase"]);
    }
    return phases;
  }

  std::string status_file() const { return slurp(logs_ / "latest-game-session.json"); }

  std::string log_path_text() const { return (logs_ / "launcher.log").string(); }

  // The status file as it must read: two-space indentation, keys in order, no final line feed.
  std::string expected_status_file(const std::string& operation_id, const std::string& phase,
                                   std::optional<std::uint32_t> pid, std::uint64_t elapsed,
                                   std::optional<std::uint32_t> exit_code) const {
    std::string text = "{\n  \"operationId\": \"" + operation_id + "\",\n  \"phase\": \"" + phase +
                       "\",\n  \"pid\": " + (pid ? std::to_string(*pid) : "null") +
                       ",\n  \"elapsedSeconds\": " + std::to_string(elapsed) +
                       ",\n  \"diagnosticsPath\": \"" + log_path_text() + "\"";
    if (exit_code) text += ",\n  \"exitCode\": " + std::to_string(*exit_code);
    return text + "\n}";
  }

  std::vector<std::uint32_t> watched() {
    std::lock_guard lock(mutex_);
    return watched_;
  }
  std::vector<GamePhase> finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  TempDir tmp_;
  fs::path logs_;
  fs::path game_;
  session::SessionState session_;
  std::shared_ptr<shell::RecordingEvents> events_;
  ScriptedClock clock_{750ms};
  ScriptedProcessList scripted_;
  GameLaunchContext context_;
  platform::ProcessHandle early_game_;
  std::mutex mutex_;
  std::vector<std::uint32_t> watched_;
  std::vector<GamePhase> finished_;
};

}  // namespace noxar::game::testing

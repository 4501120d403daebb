#pragma once
// Starting the game through the script extender's loader and following the game session: every
// phase goes to the status record, "latest-game-session.json", the log and the front end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "game/launch_plan.hpp"
#include "game/skyrim_paths.hpp"
#include "game_world/helper_channel.hpp"
#include "game_world/world_capture.hpp"
#include "version_reader/game_version.hpp"
#include "session/session_state.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"

namespace noxar::game {

// The plan that starts a Windows program (with its arguments) in the world of the game at the
// folder given.
using WindowsPlan = std::function<Result<LaunchPlan>(const std::filesystem::path& game_dir,
                                                     const std::filesystem::path& program,
                                                     const std::vector<std::string>& args)>;

// The operating system and the crash reports as the launch reaches them; tests replace single
// members. The crash reports come in from the caller, so that nothing here knows them.
struct LaunchSystem {
  const Clock* clock = &system_clock();
  ProcessListTool list_processes = platform::run_process_list;
  // How a Windows program of the game is started here (launch_plan.hpp): the loader, or the
  // helper that starts it in the game's world.
  WindowsPlan launch_plan = [](const std::filesystem::path& game_dir,
                               const std::filesystem::path& program,
                               const std::vector<std::string>& args) {
    return windows_launch_plan(game_dir, program, args);
  };
  std::function<Result<platform::ProcessHandle>(const platform::SpawnRequest&)> start_process =
      platform::spawn_detached;
  std::function<std::variant<platform::ProcessHandle, int>(std::uint32_t pid)> open_process =
      platform::open_process;
  // A loader that is a Windows program is started, and its game followed, by this helper when the
  // plan runs it in the game's world; otherwise the plan's program is started as start_process
  // starts programs.
  std::filesystem::path windows_helper = game_world::installed_helper_path();
  // The game was found running.
  std::function<void(std::uint32_t pid)> watch_game_process = [](std::uint32_t) {};
  // The same for a game that the helper follows: its crashes are captured through `capture`.
  std::function<void(const game_world::CaptureThrough& capture)> watch_world_game =
      [](const game_world::CaptureThrough&) {};
  // A phase was published; a report the session's end became is announced as
  // "crash-report-ready" with the payload given.
  std::function<std::optional<json::Value>(const session::GameStatus&)> finish_game_crash_session =
      [](const session::GameStatus&) -> std::optional<json::Value> { return std::nullopt; };
};

// The started loader and the game it starts, as the launch and its watcher ask after them.
struct LoaderRun {
  // The game's process id while it is listed; an error text when the listing failed.
  std::function<Result<std::optional<std::uint32_t>>()> find_game;
  std::function<platform::ExitPoll()> poll_loader;
  // How the game's end is read (a poll of its exit), or the system's error code.
  std::function<std::variant<std::function<platform::ExitPoll()>, int>(std::uint32_t pid)>
      open_game;
  // Set when the game's crashes are captured through the helper rather than by a watcher.
  game_world::CaptureThrough capture;
  // What the runner said when the game did not start ("" when it said nothing), for the player.
  std::function<std::string(const session::SessionState&)> failure;
};

// What a join hands to the launch and its watcher.
struct GameLaunchContext {
  shell::App app;
  LaunchSystem system = {};
};

inline constexpr const char* kGameStatusFile = "latest-game-session.json";
inline constexpr const char* kGameStatusPendingFile = "latest-game-session.pending.json";

// Probe interval while waiting for the game, and how long to wait.
inline constexpr std::chrono::milliseconds kLaunchProbeInterval{750};
inline constexpr std::uint64_t kLaunchWindowSeconds = 59;  // gives up once elapsed exceeds it
inline constexpr std::chrono::seconds kWatchInterval{2};
// A game that ends sooner after it was found ended early.
inline constexpr std::uint64_t kEarlyExitSeconds = 120;

// "skse64_1_6_1170.dll" for game version 1.6.1170.x.
std::string skse_runtime_library_name(const version_reader::GameVersion& game_version);

// Checks that the loader and its runtime library exist and match, then launch_game.
Status launch_with_skse_check(const std::filesystem::path& game_dir,
                              const session::SessionState& session, const std::string& operation_id,
                              const GameLaunchContext& context);

// Starts the loader and waits until the game process is found (the watcher then follows it) or
// the launch has failed.
Status launch_game(const session::SessionState& session, const std::filesystem::path& game_dir,
                   const std::filesystem::path& loader, const std::string& operation_id,
                   const GameLaunchContext& context);

// Publishes a phase: record, status file, log line, "game-lifecycle" event, crash-report hooks.
void set_game_phase(const session::SessionState& session, session::GamePhase phase,
                    std::optional<std::uint32_t> pid, std::uint64_t elapsed_seconds,
                    const GameLaunchContext& context);

void record_game_exit_code(const session::SessionState& session, std::uint32_t exit_code);

}  // namespace noxar::game

#include "game/game_launch.hpp"


#include <exception>
#include <thread>
#include <utility>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/text.hpp"
#include "game/game_process.hpp"
#include "game/world_launch.hpp"
#include "platform/file_write.hpp"
#include "platform/program_search.hpp"
#include "version_reader/version_reader.hpp"
#include "session/launcher_log.hpp"
#include "platform/file_ops.hpp"

namespace noxar::game {

namespace fs = std::filesystem;
using session::GamePhase;
using session::GameStatus;
using session::SessionState;

namespace {

std::uint64_t whole_seconds_since(const Clock& clock, Clock::MonotonicTime start) {
  const auto elapsed = clock.now_monotonic() - start;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

std::string os_error_form(int code) {
  return "Some(" + std::to_string(code) + ")";
}

// The status file is replaced whole, so a reader never sees half a record. Failures are silent.
void write_status_file(const fs::path& log_path, const GameStatus& status) {
  const fs::path dir = log_path.parent_path();
  (void)platform::replace_file_contents_via(dir / kGameStatusFile,
                                            json::to_pretty(json::to_value(status)),
                                            dir / kGameStatusPendingFile);
}

// Clears the busy flag on any way out of a launch that did not hand it to a watcher.
class BusyRelease {
 public:
  explicit BusyRelease(const SessionState& session) : session_(session) {}
  ~BusyRelease() { release(); }
  void release() {
    if (armed_) session_.set_game_launch_busy(false);
    armed_ = false;
  }
  void hand_over() { armed_ = false; }

 private:
  SessionState session_;
  bool armed_ = true;
};

struct WatchRecord {
  SessionState session;
  Clock::MonotonicTime detected;
  std::uint32_t pid = 0;
  std::function<platform::ExitPoll()> game;  // empty without a handle
  LoaderRun run;
  GameLaunchContext context;
};

// A runner that ended with a failure before the game was found: its code and last words, in
// the log line by line and after the player's text.
std::string runner_failure(const SessionState& session, platform::ProcessHandle& runner) {
  const platform::ExitPoll state = runner.poll_exit();
  if (state.state != platform::ExitPoll::State::kExited || state.exit_code == 0) return {};
  // Its descendants (a wine server) may hold the stream open; what came by then is enough.
  const std::string said = text::lossy_utf8(runner.error_output(std::chrono::seconds(1)));
  session::append_log_line(session, "game runner exitCode=" + std::to_string(state.exit_code));
  std::size_t start = 0;
  while (start < said.size()) {
    const std::size_t end = std::min(said.find('\n', start), said.size());
    session::append_log_line(session, "game runner stderr: " + said.substr(start, end - start));
    start = end + 1;
  }
  std::string text = "\nThe game's runner ended with exit code " + std::to_string(state.exit_code);
  if (said.empty()) return text + ".";
  return text + ":\n" + said;
}

// The loader through the plan's runner (or as a program of this machine), the game found in the
// process list; the runner's error output is kept for a failure.
Result<LoaderRun> start_here(const LaunchPlan& plan, const LaunchSystem& system) {
  auto started = system.start_process(
      {plan.program, plan.args, plan.working_dir, plan.environment, true});
  if (!started) return std::move(started).take_error();
  auto handle = std::make_shared<platform::ProcessHandle>(std::move(started).value());
  LoaderRun run;
  run.failure = [handle](const SessionState& session) { return runner_failure(session, *handle); };
  run.find_game = [list = system.list_processes] { return find_game_process(list); };
  run.poll_loader = [handle] { return handle->poll_exit(); };
  run.open_game = [open = system.open_process](std::uint32_t pid)
      -> std::variant<std::function<platform::ExitPoll()>, int> {
    auto opened = open(pid);
    if (auto* error = std::get_if<int>(&opened)) return *error;
    auto game = std::make_shared<platform::ProcessHandle>(
        std::move(std::get<platform::ProcessHandle>(opened)));
    return std::function<platform::ExitPoll()>([game] { return game->poll_exit(); });
  };
  return run;
}

GamePhase ended_phase(std::uint64_t seconds) {
  return seconds < kEarlyExitSeconds ? GamePhase::kExitedEarly : GamePhase::kExited;
}

void watch_passes(WatchRecord& record, bool& final_phase_started) {
  const Clock& clock = *record.context.system.clock;
  // One reading of the clock decides the phase and is the elapsed time it reports, so an end
  // near the two-minute mark never reads as "exitedEarly" after 120 seconds.
  auto publish_end = [&](std::optional<GamePhase> phase) {
    final_phase_started = true;
    const std::uint64_t seconds = whole_seconds_since(clock, record.detected);
    set_game_phase(record.session, phase.value_or(ended_phase(seconds)), record.pid, seconds,
                   record.context);
    record.session.set_game_launch_busy(false);
  };
  while (true) {
    clock.sleep_for(kWatchInterval);
    record.run.poll_loader();
    if (record.game) {
      const platform::ExitPoll poll = record.game();
      if (poll.state == platform::ExitPoll::State::kRunning) continue;
      if (poll.state == platform::ExitPoll::State::kExited) {
        record_game_exit_code(record.session, poll.exit_code);
        publish_end(std::nullopt);
        return;
      }
      session::append_log_line(record.session,
                               "game exitCodeReadFailed osError=" + os_error_form(poll.error));
    }
    auto found = record.run.find_game();
    if (!found) {
      publish_end(GamePhase::kCheckFailed);
      return;
    }
    if (*found && **found == record.pid) continue;
    publish_end(std::nullopt);
    return;
  }
}

// Body of the watcher thread. Whatever goes wrong, the session ends with a final phase and the
// busy flag cleared, so that the launcher never stays locked out of the next launch.
void watch_game(WatchRecord record) {
  bool final_phase_started = false;
  std::string failure;
  try {
    watch_passes(record, final_phase_started);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    try {
      session::append_log_line(record.session, "game watcher failed: " + failure);
      if (!final_phase_started) {
        set_game_phase(record.session, GamePhase::kCheckFailed, record.pid,
                       whole_seconds_since(*record.context.system.clock, record.detected),
                       record.context);
      }
    } catch (...) {
    }
    record.session.set_game_launch_busy(false);
  }
  record.game = {};
  record.run = {};
  // The loader, if it has ended, and whatever it left behind are ours to collect now; what still
  // runs is collected by the background collection once it ends.
  platform::collect_orphans();
}

}  // namespace

std::string skse_runtime_library_name(const version_reader::GameVersion& v) {
  return "skse64_" + std::to_string(v.major) + "_" + std::to_string(v.minor) + "_" +
         std::to_string(v.build) + ".dll";
}

Status launch_with_skse_check(const fs::path& game_dir, const SessionState& session,
                              const std::string& operation_id, const GameLaunchContext& context) {
  auto game_version = version_reader::read_file_version(game_dir / kGameExecutable);
  if (!game_version) return std::move(game_version).take_error();
  const fs::path loader = game_dir / kSkseLoader;
  const fs::path runtime = game_dir / skse_runtime_library_name(*game_version);
  if (!is_file(loader) || !is_file(runtime)) {
    return fail("SKSE for Skyrim " + version_reader::format_game_version(*game_version) +
                " is missing. Use a complete client package or version catalog for this server.");
  }
  auto loader_version = version_reader::read_file_version(loader);
  if (!loader_version) return std::move(loader_version).take_error();
  auto runtime_version = version_reader::read_file_version(runtime);
  if (!runtime_version) return std::move(runtime_version).take_error();
  if (*loader_version != *runtime_version) {
    return fail(
        "The SKSE loader and runtime DLL have different versions. Prepare the matching client "
        "package again.");
  }
  return launch_game(session, game_dir, loader, operation_id, context);
}

Status launch_game(const SessionState& session, const fs::path& game_dir, const fs::path& loader,
                   const std::string& operation_id, const GameLaunchContext& context) {
  SessionState shared = session;  // copies share the busy flag
  if (!shared.try_begin_game_launch()) {
    return fail("A game session is already starting or running");
  }
  BusyRelease busy(session);
  session.with_status([&](GameStatus& status) {
    status.operation_id = operation_id;
    status.exit_code.reset();
  });
  set_game_phase(session, GamePhase::kStarting, std::nullopt, 0, context);

  platform::adopt_orphaned_descendants();
  auto plan = context.system.launch_plan(game_dir, loader, {});
  if (plan && !plan->description.empty()) session::append_log_line(session, plan->description);
  // In a world the launcher knows (Proton, wine in the prefix) the helper follows a Windows game:
  // only Windows' own calls there see its full exit code and its crashes.
  auto started = [&]() -> Result<LoaderRun> {
    if (!plan) return std::move(plan).take_error();
    if (plan->world_prefix && platform::is_windows_program(loader)) {
      return start_in_game_world(game_dir, context.system);
    }
    return start_here(*plan, context.system);
  }();
  if (!started) {
    busy.release();
    set_game_phase(session, GamePhase::kLaunchFailed, std::nullopt, 0, context);
    return fail("Failed to launch SKSE: " + started.error());
  }
  LoaderRun run = std::move(started).value();
  // This session's crash capture goes through the helper that follows its game.
  GameLaunchContext session_context = context;
  if (run.capture) {
    session_context.system.watch_game_process =
        [capture = run.capture, watch = context.system.watch_world_game](std::uint32_t) {
          watch(capture);
        };
  }

  const Clock& clock = *context.system.clock;
  const Clock::MonotonicTime launch_start = clock.now_monotonic();
  std::optional<std::uint32_t> pid;
  while (true) {
    auto found = run.find_game();
    if (!found) {
      busy.release();
      set_game_phase(session, GamePhase::kCheckFailed, std::nullopt,
                     whole_seconds_since(clock, launch_start), context);
      return std::move(found).take_error();
    }
    if (*found) {
      pid = **found;
      break;
    }
    const platform::ExitPoll loader_state = run.poll_loader();
    if (loader_state.state == platform::ExitPoll::State::kExited && loader_state.exit_code != 0) {
      break;
    }
    if (whole_seconds_since(clock, launch_start) > kLaunchWindowSeconds) break;
    clock.sleep_for(kLaunchProbeInterval);
  }
  if (!pid) {
    const std::string runner_said = run.failure ? run.failure(session) : std::string();
    busy.release();
    set_game_phase(session, GamePhase::kNotStarted, std::nullopt,
                   whole_seconds_since(clock, launch_start), context);
    return fail("Skyrim did not start. Diagnostics: " + text::path_to_text(session.log_path()) +
                runner_said);
  }

  std::function<platform::ExitPoll()> game;
  auto opened = run.open_game(*pid);
  if (auto* error = std::get_if<int>(&opened)) {
    session::append_log_line(session,
                             "game exitCodeTrackingUnavailable osError=" + os_error_form(*error));
  } else {
    game = std::move(std::get<std::function<platform::ExitPoll()>>(opened));
  }
  set_game_phase(session, GamePhase::kRunning, pid, whole_seconds_since(clock, launch_start),
                 session_context);
  const Clock::MonotonicTime detected = clock.now_monotonic();

  WatchRecord record{session, detected, *pid, std::move(game), std::move(run), session_context};
  try {
    std::thread(watch_game, std::move(record)).detach();
  } catch (const std::exception& error) {
    // The game runs but nobody can follow it: end the session here rather than stay busy.
    session::append_log_line(session, std::string("game watcher unavailable: ") + error.what());
    busy.release();
    set_game_phase(session, GamePhase::kCheckFailed, pid, 0, session_context);
    return {};
  }
  busy.hand_over();
  return {};
}

void set_game_phase(const SessionState& session, GamePhase phase, std::optional<std::uint32_t> pid,
                    std::uint64_t elapsed_seconds, const GameLaunchContext& context) {
  GameStatus copy;
  {
    auto lock = session.lock_status();
    GameStatus& status = session.status_while_locked();
    status.phase = phase;
    status.pid = pid;
    status.elapsed_seconds = elapsed_seconds;
    copy = status;
    write_status_file(session.log_path(), copy);
  }
  session::append_log_line(session, "game phase=" + std::string(session::phase_name(phase)) +
                                        " pid=" + std::to_string(pid.value_or(0)) +
                                        " elapsedSeconds=" + std::to_string(elapsed_seconds));
  const json::Value payload = json::to_value(copy);
  context.app.emit("game-lifecycle", payload);
  if (phase == GamePhase::kRunning && pid) {
    context.system.watch_game_process(*pid);
  }
  if (auto summary = context.system.finish_game_crash_session(copy)) {
    context.app.emit("crash-report-ready", *summary);
  }
}

void record_game_exit_code(const SessionState& session, std::uint32_t exit_code) {
  session.with_status([&](GameStatus& status) { status.exit_code = exit_code; });
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", exit_code);
  session::append_log_line(session, std::string("game exitCode=0x") + hex);
}

}  // namespace noxar::game

/*
 * Starts the game through the Windows helper and answers questions about it from the events the
 * helper writes. start_in_game_world waits for the loader's start, then gives the channel to one
 * WorldGame that the callbacks of the LoaderRun share. Nothing here reads in the background: a
 * question takes the lock, applies the events that have arrived and answers from the stored state.
 * Crash events are therefore forwarded only while somebody asks.
 */
#include "game/world_launch.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "game_world/windows_paths.hpp"

namespace noxar::game {
namespace {

using namespace game_world;
using platform::ExitPoll;

// What the helper has said so far; every question drains its new events first.
class WorldGame {
 public:
  WorldGame(HelperChannel channel, std::optional<std::filesystem::path> prefix)
      : channel_(std::move(channel)), prefix_(std::move(prefix)) {}
  // Runs when the last callback holding the shared object is gone.
  ~WorldGame() { channel_.close(); }

  Result<std::optional<std::uint32_t>> find_game() {
    std::lock_guard lock(mutex_);
    drain();
    // A game that has ended or cannot be followed is not reported as found, although game_ may
    // still hold its id. This comes before the broken_ test because a helper that ends after
    // reporting the exit is no failure.
    if (exit_ || exit_error_ || untracked_) return std::optional<std::uint32_t>();
    if (broken_) return fail("Could not query the Skyrim process");
    return game_;
  }

  ExitPoll poll_loader() {
    std::lock_guard lock(mutex_);
    drain();
    if (loader_exit_) return {ExitPoll::State::kExited, *loader_exit_, 0};
    // Also the answer when the channel has broken without a LoaderExit; find_game and poll_game
    // report that failure.
    return {};
  }

  std::optional<int> untracked() {
    std::lock_guard lock(mutex_);
    drain();
    if (untracked_) return static_cast<int>(*untracked_);
    return std::nullopt;
  }

  ExitPoll poll_game() {
    std::lock_guard lock(mutex_);
    drain();
    // A reported exit code outranks an unknown exit, and both outrank a broken channel, so an exit
    // stays an exit when the helper ends right after it.
    if (exit_) return {ExitPoll::State::kExited, *exit_, 0};
    if (exit_error_) return {ExitPoll::State::kFailed, 0, static_cast<int>(*exit_error_)};
    // The channel broke before any word of the game's end, so there is no system error to pass on
    // and 0 is used.
    if (broken_) return {ExitPoll::State::kFailed, 0, 0};
    return {};
  }

  Status capture(const std::filesystem::path& report_folder, CaptureEvents events) {
    std::lock_guard lock(mutex_);
    drain();
    if (broken_) return fail("Capture helper could not start");
    // Set before the request goes out, because apply drops crash events while no receiver is set.
    capture_events_ = std::move(events);
    if (!channel_.send("capture " + windows_path(report_folder))) {
      return fail("Capture helper could not start");
    }
    return {};
  }

 private:
  // The caller must hold mutex_. A wait of zero takes only what is already there, and an empty
  // result ends the loop. An error from the channel is permanent, so broken_ stops all later
  // reads.
  void drain() {
    while (!broken_) {
      auto event = channel_.next(std::chrono::milliseconds(0));
      if (!event) {
        broken_ = true;
        return;
      }
      if (!*event) return;
      apply(std::move(**event));
    }
  }

  void apply(HelperEvent event) {
    if (auto* found = std::get_if<GameFound>(&event)) {
      // The first id is kept; later GameFound events do not change it.
      if (!game_) game_ = found->pid;
    } else if (auto* loader = std::get_if<LoaderExit>(&event)) {
      loader_exit_ = loader->code;
    } else if (auto* untracked = std::get_if<GameUntracked>(&event)) {
      untracked_ = untracked->error;
    } else if (auto* ended = std::get_if<GameExit>(&event)) {
      exit_ = ended->code;
    } else if (auto* unknown = std::get_if<GameExitUnknown>(&event)) {
      exit_error_ = unknown->error;
    } else if (capture_events_) {
      if (auto* module = std::get_if<CrashModule>(&event)) {
        if (auto local = local_path(module->path, prefix_)) module->path = local->string();
      }
      // Called with mutex_ held, so the receiver must not call back into this object: the mutex is
      // not recursive.
      capture_events_(event);
    }
  }

  std::mutex mutex_;
  HelperChannel channel_;
  std::optional<std::filesystem::path> prefix_;
  CaptureEvents capture_events_;
  bool broken_ = false;
  // Empty means not reported yet, which keeps an exit code of 0 apart from a game still running.
  std::optional<std::uint32_t> game_, loader_exit_, untracked_, exit_, exit_error_;
};

}  // namespace

Result<LoaderRun> start_in_game_world(const std::filesystem::path& game_dir,
                                      const LaunchSystem& system) {
  auto plan = system.launch_plan(game_dir, system.windows_helper,
                                  {"game", windows_path(game_dir)});
  if (!plan) return std::move(plan).take_error();
  auto channel = HelperChannel::start(
      {plan->program, plan->args, plan->working_dir, plan->environment});
  if (!channel) return std::move(channel).take_error();

  // Other events that arrive during this wait are thrown away, so the later state builds only on
  // what follows LoaderStarted.
  auto first = await_event(
      *channel, kHelperStartWait,
      [](const HelperEvent& event) {
        return std::holds_alternative<LoaderStarted>(event) ||
               std::holds_alternative<LoaderFailed>(event);
      },
      [](const HelperEvent&) {});
  if (!first) return fail("the Windows helper did not start the loader (" + first.error() + ")");
  if (auto* failed = std::get_if<LoaderFailed>(&*first)) return fail(failed->text);

  auto world = std::make_shared<WorldGame>(std::move(channel).value(),
                                           plan->world_prefix);
  LoaderRun run;
  run.find_game = [world] { return world->find_game(); };
  run.poll_loader = [world] { return world->poll_loader(); };
  // The process id is not needed, since the helper follows a single game. An int in the result is
  // the helper's error for a game it could not follow.
  run.open_game = [world](std::uint32_t)
      -> std::variant<std::function<ExitPoll()>, int> {
    if (auto error = world->untracked()) return *error;
    return std::function<ExitPoll()>([world] { return world->poll_game(); });
  };
  run.capture = [world](const std::filesystem::path& folder, CaptureEvents events) {
    return world->capture(folder, std::move(events));
  };
  return run;
}

}  // namespace noxar::game

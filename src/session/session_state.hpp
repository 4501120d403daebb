#pragma once
// The managed state `session`: the launcher log path, the game-launch busy flag and the game
// status. Copies are cheap and share the flag and the status.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "session/game_status.hpp"

namespace noxar::session {

class SessionState {
 public:
  // Forms "launcher.log" in `log_dir`; touches no file.
  explicit SessionState(const std::filesystem::path& log_dir);

  const std::filesystem::path& log_path() const { return log_path_; }

  // Game-launch busy flag (atomic, sequentially consistent).
  bool game_launch_busy() const;
  // Sets the flag when it was clear; false when a launch already owns it.
  bool try_begin_game_launch();
  void set_game_launch_busy(bool busy);

  // Runs `fn(GameStatus&)` under the status lock and returns its result. The lock is also the one
  // to hold while the status file is replaced, so that file and record never disagree.
  template <class Fn>
  decltype(auto) with_status(Fn&& fn) const {
    std::lock_guard lock(shared_->status_mutex);
    return std::forward<Fn>(fn)(shared_->status);
  }

  // The status lock itself, for callers that must hold it across several steps.
  std::unique_lock<std::mutex> lock_status() const {
    return std::unique_lock(shared_->status_mutex);
  }
  // The record guarded by lock_status(); only touch it while holding that lock.
  GameStatus& status_while_locked() const { return shared_->status; }

 private:
  struct Shared {
    std::atomic<bool> busy{false};
    std::mutex status_mutex;
    GameStatus status;
  };

  std::filesystem::path log_path_;
  std::shared_ptr<Shared> shared_;
};

bool is_game_launch_busy(const SessionState& session);

// A copy of the current game status.
GameStatus game_launch_status(const SessionState& session);

}  // namespace noxar::session

/*
 * Keeps the busy flag and the status in one shared block, so a change made through one copy of the
 * session shows in the others.
 */
#include "session/session_state.hpp"

#include "common/text.hpp"

namespace noxar::session {

SessionState::SessionState(const std::filesystem::path& log_dir)
    : log_path_(log_dir / "launcher.log"), shared_(std::make_shared<Shared>()) {
  shared_->status.diagnostics_path = text::path_to_text(log_path_);
}

bool SessionState::game_launch_busy() const { return shared_->busy.load(); }

bool SessionState::try_begin_game_launch() {
  bool expected = false;
  // Test and set happen in one step: of two simultaneous callers one gets true, where a separate
  // load and store could let both launch.
  return shared_->busy.compare_exchange_strong(expected, true);
}

void SessionState::set_game_launch_busy(bool busy) { shared_->busy.store(busy); }

bool is_game_launch_busy(const SessionState& session) { return session.game_launch_busy(); }

GameStatus game_launch_status(const SessionState& session) {
  return session.with_status([](const GameStatus& status) { return status; });
}

}  // namespace noxar::session

#pragma once
// Restoring the original game files: the body of the restore command.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "connection/files/activation.hpp"
#include "session/session_state.hpp"

namespace noxar::connection {

// Undoes the activation recorded under the game folder's state folder, holding "operation.lock".
// An installation that was never prepared gives an empty list and nothing is created. A stop ends
// it between two files.
Result<std::vector<PreservedFile>> restore_activation(const std::filesystem::path& skyrim_dir,
                                                      const std::filesystem::path& profile_dir,
                                                      const StopSignal& stop = shutdown_signal());

// How the restore finds the game: the running check and the two folders. Tests hand in their
// own; the launcher uses installed_game_folders().
struct GameFolders {
  std::function<Status()> ensure_skyrim_not_running;
  std::function<Result<std::filesystem::path>(const std::optional<std::string>&)>
      resolve_skyrim_dir;
  std::function<Result<std::filesystem::path>(const std::filesystem::path& game_dir)>
      skyrim_profile_dir;
};

// The game folder discovery of this machine's environment and process list.
GameFolders installed_game_folders();

Result<std::vector<PreservedFile>> restore_original_files_with(
    const std::optional<std::string>& skyrim_dir, const session::SessionState& session,
    const GameFolders& game);

// `guard` is the operation-in-progress token; it is dropped when the restore ends, on every
// path, so the flag is free before the command answers.
template <class Guard>
Result<std::vector<PreservedFile>> restore_original_files(
    std::optional<std::string> skyrim_dir, session::SessionState session, Guard guard,
    const GameFolders& game = installed_game_folders()) {
  Guard held = std::move(guard);
  return restore_original_files_with(skyrim_dir, session, game);
}

}  // namespace noxar::connection

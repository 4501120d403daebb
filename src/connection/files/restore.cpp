/*
 * Leads a restore from the command's checks to the revert itself. `restore_original_files_with`
 * asks the session and then the running check, resolves the game folder and from it the profile
 * folder, and hands both to `restore_activation`. That function finds the state folder, takes the
 * operation lock inside it and calls `revert_activation` while holding it. A failing step ends the
 * run before anything is reverted.
 */
#include "connection/files/restore.hpp"

#include "connection/files/atomic_write.hpp"
#include "connection/files/journal.hpp"
#include "connection/files/safe_path.hpp"
#include "game/skyrim_paths.hpp"
#include "platform/file_lock.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

Result<std::vector<PreservedFile>> restore_activation(const fs::path& skyrim_dir,
                                                      const fs::path& profile_dir,
                                                      const StopSignal& stop) {
  auto state_dir = join_without_links(skyrim_dir, kStateDirName);
  if (!state_dir.ok()) return std::move(state_dir).take_error();
  auto present = stat_if_present(*state_dir);
  if (!present.ok()) return std::move(present).take_error();
  // Leaving before the lock file is opened keeps a game folder without a state folder untouched.
  if (!present->has_value()) return std::vector<PreservedFile>{};
  auto lock_path = join_without_links(*state_dir, kOperationLockName);
  if (!lock_path.ok()) return std::move(lock_path).take_error();
  // Opened through the state folder's descriptor: a link swapped in after the check is refused.
  auto folder = open_folder_without_links(*state_dir, /*create=*/false);
  if (!folder.ok()) return std::move(folder).take_error();
  // `folder` and `lock` are locals of this function, so both live until the revert below has
  // returned.
  auto lock = platform::FileLock::try_lock_exclusive_at(folder->get(), *lock_path);
  if (!lock.ok()) {
    // Only a lock file that cannot be opened reports its own error; other failures are told as a
    // running operation.
    if (lock.failure() == platform::LockFailure::kOpen) return fail(lock.error());
    return fail("Another launcher operation is running");
  }
  return revert_activation(*state_dir, skyrim_dir, profile_dir, stop);
}

GameFolders installed_game_folders() {
  return GameFolders{[] { return game::ensure_skyrim_not_running(); },
                     [](const std::optional<std::string>& configured) {
                       return game::resolve_skyrim_dir(configured);
                     },
                     [](const fs::path& game_dir) { return game::skyrim_profile_dir(game_dir); }};
}

Result<std::vector<PreservedFile>> restore_original_files_with(
    const std::optional<std::string>& skyrim_dir, const session::SessionState& session,
    const GameFolders& game) {
  if (session::is_game_launch_busy(session)) {
    return fail("Close Skyrim before restoring original files");
  }
  NOXAR_TRY(game.ensure_skyrim_not_running());
  auto game_dir = game.resolve_skyrim_dir(skyrim_dir);
  if (!game_dir.ok()) return std::move(game_dir).take_error();
  auto profile_dir = game.skyrim_profile_dir(*game_dir);
  if (!profile_dir.ok()) return std::move(profile_dir).take_error();
  return restore_activation(*game_dir, *profile_dir);
}

}  // namespace noxar::connection

#pragma once
// Installing staged files through the write-ahead journal, and undoing an activation newest
// first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_record.hpp"
#include "common/result.hpp"
#include "common/shutdown.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/install_progress.hpp"
#include "connection/files/staging.hpp"

namespace noxar::connection {

// A load-order file that was changed outside the launcher and saved aside before a revert put
// its original back.
struct PreservedFile {
  std::string path;
  std::string backup_path;

  bool operator==(const PreservedFile&) const = default;
};

// The journal is written once per group: an activation names a group of files before any of
// them changes, a revert undoes a group of entries before it drops them. A first group of
// kFirstJournalGroup files, then as many as are done already, at most kMaxJournalGroup: the
// journal names every file done, so rewriting it after each fixed-size group would cost as the
// square of the count. A group also ends once its files to copy reach kJournalGroupBytes, so that
// the flush that ends it waits for little.
inline constexpr std::size_t kFirstJournalGroup = 64;
inline constexpr std::size_t kMaxJournalGroup = 1024;
inline constexpr std::uint64_t kJournalGroupBytes = 64ull << 20;

// The most files of the group after `done` files.
std::size_t journal_group_size(std::size_t done);

// Undoes whatever the journal in `state_dir` holds, newest entry first, after checking it, in
// groups whose files are put back side by side and made durable together; then removes the
// folders the activation created that are empty. Gives the load-order files saved aside, newest
// entry first. A stop ends it between two files, with the journal naming every file not yet put
// back.
Result<std::vector<PreservedFile>> revert_activation(const std::filesystem::path& state_dir,
                                                     const std::filesystem::path& skyrim_dir,
                                                     const std::filesystem::path& profile_dir,
                                                     const StopSignal& stop = shutdown_signal());

// Refuses two staged files for one target (letter case ignored), then reverts the previous
// activation and installs `staged` in order, each file named in the journal (with its backup)
// before it changes. On a failure everything written is undone. A stop ends it between two files
// and undoes nothing: the journal names every file that may have changed, and the next
// preparation or restore reverts them. The memo holds the hashes that this operation's check of
// the previous activation took; it spares reading only the files that stay in place. Progress
// counts one unit for each entry of the journal reverted (or kept) and one for each staged file,
// as each is done. `game_folders` (relative to the game folder) are made if missing, named in the
// journal first like every folder the files need, so that a restore takes them away again.
Result<std::vector<PreservedFile>> activate_staged_files(const std::vector<StagedFile>& staged,
                                                         const std::filesystem::path& state_dir,
                                                         const std::filesystem::path& skyrim_dir,
                                                         const std::filesystem::path& profile_dir,
                                                         const StopSignal& stop = shutdown_signal(),
                                                         FileHashMemo* memo = nullptr,
                                                         InstallProgress* progress = nullptr,
                                                         const std::vector<std::string>& game_folders = {});

}  // namespace noxar::connection

namespace noxar::json {
template <>
struct RecordTraits<connection::PreservedFile> {
  static constexpr std::string_view name = "PreservedFile";
  static constexpr auto fields =
      std::make_tuple(field("path", &connection::PreservedFile::path),
                      field("backupPath", &connection::PreservedFile::backup_path));
};
}  // namespace noxar::json

#pragma once
// The activation journal "active.json" in the launcher's state folder inside the game folder:
// every file an activation installs is named here before it changes, with its backup.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/shutdown.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/install_root.hpp"

namespace noxar::connection {

inline constexpr std::string_view kStateDirName = ".noxar-launcher";
inline constexpr std::string_view kJournalFileName = "active.json";
inline constexpr std::string_view kOperationLockName = "operation.lock";
// A journal of a hundred thousand files stays far below this; a larger "active.json" is refused
// unread.
inline constexpr std::uint64_t kMaxJournalBytes = 64ull << 20;

struct JournalEntry {
  InstallRoot root = InstallRoot::Game;
  std::string path;
  std::optional<std::string> backup;
  std::optional<std::string> original_hash;
  std::string installed_hash;
  bool is_mutable = false;

  bool operator==(const JournalEntry&) const = default;
};

// A folder an activation created for its files; the revert removes it again once it is empty.
struct CreatedFolder {
  InstallRoot root = InstallRoot::Game;
  std::string path;  // relative to the root, "/" separators

  bool operator==(const CreatedFolder&) const = default;
};

struct Journal {
  std::vector<JournalEntry> entries;
  // Named before each is created, parents before children. Written only when there are any, so
  // a journal without them keeps its old form, and one written before they were kept reads as
  // none.
  std::optional<std::vector<CreatedFolder>> created_folders;
};

// Files the client rewrites itself; they are never compared with their hashes.
bool is_mutable_path(std::string_view path);

// "plugins.txt" / "loadorder.txt" under Profile, "Skyrim.ccc" under Game, ASCII case ignored.
bool is_load_order_file(const JournalEntry& entry);

// The file form: two-space indentation, no line break at the end.
std::string journal_text(const std::vector<JournalEntry>& entries,
                         const std::vector<CreatedFolder>& folders = {});

// The file form kept as text and changed one entry at a time, so that rewriting "active.json"
// after a group of files costs one copy of the text instead of writing every entry anew.
class JournalWriter {
 public:
  explicit JournalWriter(std::filesystem::path state_dir,
                         const std::vector<JournalEntry>& entries = {},
                         std::vector<CreatedFolder> folders = {});

  void push(const JournalEntry& entry);
  void pop();
  std::size_t size() const { return ends_.size(); }
  const std::vector<CreatedFolder>& folders() const { return folders_; }
  void set_folders(std::vector<CreatedFolder> folders);
  // The text `journal_text` gives for the same entries.
  std::string text() const;
  // Replaces "active.json" as `write_journal` does.
  Status write();

 private:
  std::filesystem::path state_dir_;
  std::string text_;               // the opening and every entry, without the closing
  std::vector<std::size_t> ends_;  // where each entry's text ends in `text_`
  std::vector<CreatedFolder> folders_;
  std::string folders_text_;  // their part of the closing, empty when there are none
};

// The text of "active.json" read as a `Journal`; fails with "Invalid activation journal: {}".
Result<Journal> parse_journal(std::string_view text);

// No "active.json" gives a journal without entries.
Result<Journal> read_journal(const std::filesystem::path& state_dir);
Status write_journal(const std::filesystem::path& state_dir,
                     const std::vector<JournalEntry>& entries,
                     const std::vector<CreatedFolder>& folders = {});

// Called as each entry's check ends, from the threads that check entries side by side.
using EntryChecked = std::function<void(const JournalEntry& entry)>;

// The same check, giving each entry's target's current SHA-256 (none where the target does not
// exist), in journal order. A stop ends it between two files. With a memo, files that an earlier
// check of the same operation read and that are unchanged since are not read again.
Result<std::vector<std::optional<std::string>>> hash_previous_activation(
    const Journal& journal, const std::filesystem::path& state_dir,
    const std::filesystem::path& skyrim_dir, const std::filesystem::path& profile_dir,
    const StopSignal& stop = shutdown_signal(), FileHashMemo* memo = nullptr,
    const EntryChecked& checked = {});

// Refuses an installation whose installed files were changed outside the launcher or whose
// backups are gone or damaged. Changes nothing.
Status check_previous_activation(const Journal& journal, const std::filesystem::path& state_dir,
                                 const std::filesystem::path& skyrim_dir,
                                 const std::filesystem::path& profile_dir,
                                 const StopSignal& stop = shutdown_signal(),
                                 FileHashMemo* memo = nullptr);

// A file whose hash is neither the installed one nor the original one.
bool changed_outside_launcher(const JournalEntry& entry, std::string_view current_hash);

}  // namespace noxar::connection

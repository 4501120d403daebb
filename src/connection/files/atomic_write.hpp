#pragma once
// Whole-file replacement: content goes to a temporary file in the target's folder, is flushed to
// disk, moved over the target, and the folder is flushed, so that a reader or a crash never sees
// a half-written file and a later write cannot overtake this one on disk.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "common/result.hpp"
#include "platform/file_ops.hpp"

namespace noxar::connection {

// What proves a file of a temporary name a leftover of the launcher's own: in the launcher's own
// folders (state folder, server cache) the name alone, under the lock that keeps every other
// writer out; in folders it shares with the player and other programs, the temporary mark too.
enum class TempOwnership { kName, kMarked };

// A temporary file ".tmp" + six random letters or digits, created new in its folder and marked
// as temporary until it is moved into place (platform/temporary_file.hpp). Deleted when dropped
// before it was moved into place.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<TempFile> create_temp_file_in(platform::UniqueFd folder,
                                              const std::filesystem::path& folder_path,
                                              RandomSource& random);
  friend Result<TempFile> link_temp_file_in(const platform::UniqueFd& folder,
                                            const std::filesystem::path& folder_path,
                                            platform::UniqueFd file, TempOwnership proof,
                                            RandomSource& random);
  friend Result<platform::UniqueFd> move_into_place(TempFile temp,
                                                    const std::filesystem::path& target,
                                                    const Clock& clock);
  TempFile(platform::UniqueFd folder, platform::UniqueFd fd, std::string name,
           std::filesystem::path path, bool linked = false)
      : folder_(std::move(folder)),
        fd_(std::move(fd)),
        name_(std::move(name)),
        path_(std::move(path)),
        linked_(linked) {}

  platform::UniqueFd folder_;  // the folder it lives in, opened without links
  platform::UniqueFd fd_;
  std::string name_;
  std::filesystem::path path_;
  bool linked_ = false;  // a second name of an existing file, not a file of its own
};

// A temporary name in `folder` for the file open as `file`, which keeps its bytes: moved into
// place, it puts that very file there. Marked as temporary only for kMarked (a folder shared
// with the player), since the mark is the file's own. Fails with the errno's description where
// the file cannot have another name there; callers then copy.
Result<TempFile> link_temp_file_in(const platform::UniqueFd& folder,
                                   const std::filesystem::path& folder_path,
                                   platform::UniqueFd file, TempOwnership proof,
                                   RandomSource& random = os_random());

// Opens `folder` as a descriptor without following a link anywhere on its path (see
// platform/folder.hpp), creating missing folders when asked. Fails with "Links/junctions are not
// allowed: {entry}" when a link is met, else with the system's description.
Result<platform::UniqueFd> open_folder_without_links(const std::filesystem::path& folder,
                                                     bool create);

// Fails with the system's description (or the text for a link on the folder's path); draws
// another name when one exists. The file is created through the folder's descriptor.
Result<TempFile> create_temp_file(const std::filesystem::path& folder,
                                  RandomSource& random = os_random());
Result<TempFile> create_temp_file_in(platform::UniqueFd folder,
                                     const std::filesystem::path& folder_path,
                                     RandomSource& random = os_random());

// Moves a finished, flushed temporary file over `target` (renameat between folder descriptors,
// so neither folder is looked up again by path), retrying up to 8 attempts while the
// target is locked or access is denied, then flushes the target's folder.
// Fails with "Replace {target}: {cause}"; the temporary file is deleted then.
Status persist_with_retry(TempFile temp, const std::filesystem::path& target,
                          const Clock& clock = system_clock());
// The same move without flushing: for files whose every byte is measured and hashed again
// before each use (the server cache), where a crash's damage is found and fetched anew.
Status persist_unflushed(TempFile temp, const std::filesystem::path& target,
                         const Clock& clock = system_clock());
// The move itself; gives the target's folder, not yet flushed.
Result<platform::UniqueFd> move_into_place(TempFile temp, const std::filesystem::path& target,
                                           const Clock& clock = system_clock());

// Whether a copy may be the source's very file under a second name: only where neither name is
// ever rewritten in place, since a write through one would change both.
enum class ShareSource {
  kNever,
  // Into the launcher's own folder, from a file that no other program shares: one that has no
  // name but its own and, already, the target's.
  kIntoOwnFolder,
  // Into a folder shared with the player: the name is marked as temporary until it is in place.
  kIntoPlayersFolder,
};

// Copies written side by side and made durable together: each copy goes to a temporary file
// beside its target, then all of them are flushed in one pass, moved into place, and their
// folders flushed in one pass, so a thousand files cost about one flush instead of two each.
// Whatever must be durable before a target is replaced (its backup, the journal naming it) is
// written before commit(); until then a crash leaves every target as it was.
class CopyBatch {
 public:
  explicit CopyBatch(std::size_t slots);
  // Copies `source` beside `target` into slot `slot` and gives the SHA-256 of the bytes copied,
  // from the same single read. Distinct slots may be written from several threads at once. The
  // texts are those of the copy form of `write_file_atomic`. Shared, the source itself goes into
  // place under a second name where its file system allows (its bytes are on the disk once, and
  // the SHA-256 is read from it); else it is copied.
  Result<std::string> write(std::size_t slot, const std::filesystem::path& source,
                            const std::filesystem::path& target,
                            ShareSource share = ShareSource::kNever);
  // Flushes every copy written, moves each into place in slot order and flushes the folders
  // they went to. The first failure is told; the copies not yet moved are deleted.
  Status commit();

 private:
  struct Slot {
    std::optional<TempFile> temp;
    std::filesystem::path target;
  };
  std::vector<Slot> slots_;
};

// Deletions made durable together: each entry is removed through its folder's descriptor at
// once, and commit() flushes every folder that lost one, once each, so that a revert of a
// thousand added files costs a flush per folder instead of one per file.
class RemovalBatch {
 public:
  // Deletes a file (a link itself, never what it leads to). Fails as
  // `open_folder_without_links`, or with the system's description.
  Status remove_file(const std::filesystem::path& path);
  // Deletes an empty folder: true when it is gone (or was already), false when it stays because
  // it holds anything or is not a folder. Other failures give the system's description.
  Result<bool> remove_empty_folder(const std::filesystem::path& path);
  // Flushes the folders of every deletion so far; the first failure is told.
  Status commit();

 private:
  Result<int> folder_of(const std::filesystem::path& path);

  std::vector<platform::UniqueFd> folders_;
  std::vector<bool> changed_;  // by index of `folders_`
  std::map<std::string, int> by_path_;
  std::map<std::pair<dev_t, ino_t>, int> by_identity_;
};

// ".tmp" and six of the letters and digits a temporary file's name is drawn from.
bool is_temp_file_name(std::string_view name);

// Deletes the temporary files a killed run left in `folder` (not below it). Best effort: a file
// that cannot be listed or deleted stays, and a missing folder has none.
void remove_stale_temp_files(const std::filesystem::path& folder, TempOwnership proof);

// Creates `folder` and every missing folder above it, flushing each parent that gained an entry,
// without following a link on the way. Fails as `open_folder_without_links`.
Status create_folders(const std::filesystem::path& folder);

// Creates `folder` and every missing folder above it, each new one flushed in its parent, with
// the texts of `write_file_atomic` ("Create folder: {}", or the text for a link on the way).
Status create_target_folder(const std::filesystem::path& folder);

// Bytes form.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
inline Status write_file_atomic(const std::filesystem::path& target, const std::string& bytes) {
  return write_file_atomic(target, std::string_view(bytes));
}
inline Status write_file_atomic(const std::filesystem::path& target, const char* bytes) {
  return write_file_atomic(target, std::string_view(bytes));
}
// Copy form: streams `source` into place (source first, as in a copy). Its texts say "staged
// file" whatever is copied.
Status write_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// Deletes a file (a link itself, never what it leads to) through its folder's descriptor and
// flushes the folder, so the deletion is on disk before a later journal write that relies on
// it. Fails as `open_folder_without_links`, or with the system's description.
Status remove_file_durably(const std::filesystem::path& path);

// Test hook: called before every step that changes the file system (a folder created, a
// temporary file created, a move, a deletion). Crash tests end the process from it. Copies and
// flushes run side by side, so it is called from several threads at once.
using MutationHook = void (*)();
void set_mutation_hook(MutationHook hook);
void note_mutating_step();

}  // namespace noxar::connection

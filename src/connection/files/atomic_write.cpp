/*
 * Replaces, links and removes files so that a reader of a target name finds either the old file or
 * the complete new one. New content goes into a temporary name in the target's own folder, is
 * flushed there, and is renamed over the target; the folder is then flushed so that the rename
 * itself lasts. Single writes do this one file at a time, while the two batch classes postpone
 * flushing so that many files share it. Folders are reached through descriptors opened without
 * following links, and later steps work relative to those descriptors. A temporary file owns its
 * name until the move, so an early return deletes it.
 */
#include "connection/files/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <variant>
#include <vector>

#include "common/sha256.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/non_regular_file.hpp"
#include "platform/batch_flush.hpp"
#include "platform/file_hash.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"
#include "platform/file_write.hpp"
#include "platform/folder.hpp"
#include "platform/temporary_file.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

// Atomic because the hook may be set on one thread while another is about to change a file.
std::atomic<MutationHook> g_mutation_hook{nullptr};

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 64;
constexpr int kPersistAttempts = 8;
constexpr std::string_view kLinkText = "Links/junctions are not allowed: ";

// Access denied, or the target busy: what a scanner or the game holding the file looks like.
bool worth_retrying(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EBUSY ||
         error_number == ETXTBSY;
}

Status write_all(int fd, std::string_view bytes) {
  if (const int error = platform::write_all(fd, bytes); error != 0) {
    return fail(platform::system_error_text(error));
  }
  return {};
}

// Streams the whole source into `out`; the kernel copies where it can.
Status copy_stream(int in, int out) {
  // Stays true until the kernel refuses this pair of files. With null offsets the kernel advances
  // both descriptors' own positions, so the read loop below takes over exactly where the kernel
  // copy stopped.
  bool kernel_copy = true;
  for (;;) {
    if (kernel_copy) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      // These four errors mean that the kernel cannot copy between these files, for example across
      // file systems, and lead to the plain copy. Any other error, such as a full disk, would
      // strike there too and ends the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return fail(platform::system_error_text(errno));
      }
      kernel_copy = false;
    }
    std::array<char, 131072> buffer;
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::system_error_text(errno));
    }
    if (n == 0) return {};
    NOXAR_TRY(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
  }
}

// Streams the whole source into `out` through the hash, in the hash's read size.
Status copy_and_hash(int in, int out, common::Sha256& hasher) {
  // Allocated without zeroing, since each read fills the part that is used. The hash and the file
  // get the same bytes from this buffer, so the digest describes what was written even if the
  // source changes during the copy.
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  for (;;) {
    ssize_t n = ::read(in, buffer.get(), kHashReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::system_error_text(errno));
    }
    if (n == 0) return {};
    hasher.update(buffer.get(), static_cast<std::size_t>(n));
    NOXAR_TRY(write_all(out, std::string_view(buffer.get(), static_cast<std::size_t>(n))));
  }
}

// The source of a copy: a regular file, opened without blocking, so that a pipe under its name
// fails instead of holding the installation's lock.
Result<platform::UniqueFd> open_copy_source(const fs::path& source) {
  if (non_regular_file_text(source)) return fail("Open staged file: Not a regular file");
  auto opened = platform::open_regular_file(source);
  if (auto* error = std::get_if<platform::ReadError>(&opened)) {
    return fail("Open staged file: " + error->description());
  }
  return std::move(std::get<platform::OpenedFile>(opened).fd);
}

// A link found on the way takes precedence over the error number, so that the user sees which path
// was refused.
std::string folder_error_text(const platform::FolderError& error) {
  if (!error.link.empty()) return std::string(kLinkText) + path_text(error.link);
  return platform::system_error_text(error.error_number);
}

Result<platform::UniqueFd> open_created_folder(const fs::path& folder) {
  auto opened = platform::open_folder_without_links(folder, /*create=*/true, &note_mutating_step);
  if (auto* error = std::get_if<platform::FolderError>(&opened)) {
    // A link on the way is refused as such; any other fault is the folders' creation.
    if (!error->link.empty()) return fail(folder_error_text(*error));
    return fail("Create folder: " + folder_error_text(*error));
  }
  return std::move(std::get<platform::UniqueFd>(opened));
}

// Takes over the folder descriptor, which the temporary file keeps for its later rename or
// deletion.
Result<TempFile> prepare_temp_in(platform::UniqueFd folder, const fs::path& parent) {
  auto temp = create_temp_file_in(std::move(folder), parent, os_random());
  if (!temp.ok()) return fail("Create temporary file: " + temp.error());
  return temp;
}

// The temporary file is placed beside its target because a rename cannot cross file systems.
// Missing parent folders are created first; a target without a parent part is refused.
Result<TempFile> prepare_temp(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return fail("Missing parent folder");
  auto folder = open_created_folder(parent);
  if (!folder.ok()) return std::move(folder).take_error();
  return prepare_temp_in(std::move(folder).value(), parent);
}

// A temporary name drawn as create_temp_file_in draws it.
Result<std::string> draw_temp_name(RandomSource& random) {
  for (;;) {
    std::array<std::uint8_t, 6> bytes{};
    NOXAR_TRY(random.fill(bytes));
    std::string name = ".tmp";
    // 248 is the largest multiple of 62 below 256; the rest would bias the draw.
    bool biased = false;
    // 62 fits four times into 248, so bytes 0 to 247 give each character four chances. Bytes 248
    // to 255 would give A to H a fifth: 250 % 62 is 2, which is C. One such byte discards the
    // whole name, and a new one is drawn.
    for (std::uint8_t b : bytes) {
      if (b >= 248) biased = true;
      name += kNameAlphabet[b % kNameAlphabet.size()];
    }
    if (!biased) return name;
  }
}

// Decides whether the target may become a second name of the source instead of a copy. For
// kIntoOwnFolder the source may have no other name than its own, or exactly one more that is the
// target about to be replaced. With a third name somewhere, a later change through one name would
// show under the others, so the file is copied. A failed fstat also leads to a copy.
bool may_share(int source_fd, const fs::path& target, ShareSource share) {
  if (share != ShareSource::kIntoOwnFolder) return true;
  struct stat source {};
  if (::fstat(source_fd, &source) != 0) return false;
  if (source.st_nlink == 1) return true;
  struct stat existing {};
  return source.st_nlink == 2 && ::lstat(target.c_str(), &existing) == 0 &&
         existing.st_dev == source.st_dev && existing.st_ino == source.st_ino;
}

}  // namespace

void set_mutation_hook(MutationHook hook) {
  g_mutation_hook.store(hook);
}

// Called just before a step that creates, renames or deletes a name, so a hook sees the state in
// which that step has not happened yet.
void note_mutating_step() {
  if (MutationHook hook = g_mutation_hook.load()) hook();
}

// An empty path_ marks an object that owns no file. A moved-from path need not be empty, so it is
// cleared here; otherwise both destructors would delete the same name.
TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      linked_(other.linked_) {
  other.path_.clear();
}

// Deletes the temporary name unless it was moved into place or handed to another object. This is
// what cleans up after an early return in the functions below.
TempFile::~TempFile() {
  if (path_.empty()) return;
  fd_.reset();
  ::unlinkat(folder_.get(), name_.c_str(), 0);  // best effort: the target is untouched either way
}

Result<platform::UniqueFd> open_folder_without_links(const fs::path& folder, bool create) {
  auto opened = platform::open_folder_without_links(folder, create, &note_mutating_step);
  if (auto* error = std::get_if<platform::FolderError>(&opened)) {
    return fail(folder_error_text(*error));
  }
  return std::move(std::get<platform::UniqueFd>(opened));
}

// The folder must exist already; unlike a target's folder, it is not created here.
Result<TempFile> create_temp_file(const fs::path& folder, RandomSource& random) {
  auto opened = open_folder_without_links(folder, /*create=*/false);
  if (!opened.ok()) return std::move(opened).take_error();
  return create_temp_file_in(std::move(opened).value(), folder, random);
}

Result<TempFile> create_temp_file_in(platform::UniqueFd folder, const fs::path& folder_path,
                                     RandomSource& random) {
  std::string last_error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto drawn = draw_temp_name(random);
    if (!drawn.ok()) return std::move(drawn).take_error();
    std::string name = std::move(drawn).value();
    note_mutating_step();
    platform::UniqueFd fd = platform::create_marked_temporary(folder.get(), name.c_str());
    if (fd.valid()) {
      fs::path path = folder_path / name;
      return TempFile(std::move(folder), std::move(fd), std::move(name), std::move(path));
    }
    last_error = platform::system_error_text(errno);
    // Only a name that is already taken is worth another draw. Other errors would come back for
    // each name.
    if (errno != EEXIST) return fail(last_error);
  }
  return fail(last_error.empty() ? platform::system_error_text(EEXIST) : last_error);
}

// Gives an open file a second, temporary name. The folder is only borrowed, so after a failure the
// caller can still use it for a copy; the file descriptor is consumed either way.
Result<TempFile> link_temp_file_in(const platform::UniqueFd& folder, const fs::path& folder_path,
                                   platform::UniqueFd file, TempOwnership proof,
                                   RandomSource& random) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    auto drawn = draw_temp_name(random);
    if (!drawn.ok()) return std::move(drawn).take_error();
    note_mutating_step();
    error = platform::link_temporary(file.get(), folder.get(), drawn->c_str(),
                                     proof == TempOwnership::kMarked);
    // Goes back to the loop condition, which draws again for EEXIST and stops at any other error.
    if (error != 0) continue;
    // The temporary file must own a folder descriptor, so the borrowed one is duplicated. If that
    // fails, the new link is removed at once, as no object exists yet to delete it.
    platform::UniqueFd own_folder(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    fs::path path = folder_path / *drawn;
    if (!own_folder.valid()) {
      error = errno;
      ::unlinkat(folder.get(), drawn->c_str(), 0);
      break;
    }
    return TempFile(std::move(own_folder), std::move(file), std::move(drawn).value(),
                    std::move(path), /*linked=*/true);
  }
  return fail(platform::system_error_text(error));
}

// Renames the temporary file over the target and returns the descriptor of the folder that
// changed, for the caller to flush. Nothing is flushed here: the content must be on disk before
// the call if a crash must not leave an incomplete target. On failure the target is unchanged and
// the temporary name is deleted when `temp` is destroyed.
Result<platform::UniqueFd> move_into_place(TempFile temp, const fs::path& target,
                                           const Clock& clock) {
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = target.filename().string();
  // The target's folder is the temporary file's own in every caller; another one is opened
  // without links as well.
  platform::UniqueFd other_folder;
  int folder = temp.folder_.get();
  // A comparison of text only. Two spellings of one folder that differ after normalising just cost
  // a second open; the rename works either way.
  if (parent.lexically_normal() != temp.path_.parent_path().lexically_normal()) {
    auto opened = open_folder_without_links(parent, /*create=*/false);
    if (!opened.ok()) return fail("Replace " + path_text(target) + ": " + opened.error());
    other_folder = std::move(opened).value();
    folder = other_folder.get();
  }
  for (int attempt = 0;; ++attempt) {
    note_mutating_step();
    if (::renameat(temp.folder_.get(), temp.name_.c_str(), folder, name.c_str()) == 0) break;
    int error_number = errno;
    if (!worth_retrying(error_number) || attempt == kPersistAttempts - 1) {
      return fail("Replace " + path_text(target) + ": " +
                  platform::system_error_text(error_number));
    }
    clock.sleep_for(
        std::min(std::chrono::milliseconds(50 << attempt), std::chrono::milliseconds(1000)));
  }
  temp.path_.clear();  // moved into place; nothing to delete
  // A second name of the target's own file moves nowhere: the rename leaves both names.
  if (temp.linked_) {
    // After an ordinary rename the temporary name is gone and this finds nothing. It is still
    // there only when both names already belonged to the same file.
    struct stat left {};
    if (::fstatat(temp.folder_.get(), temp.name_.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0) {
      note_mutating_step();
      ::unlinkat(temp.folder_.get(), temp.name_.c_str(), 0);
    }
  }
  // Cleared only now: a run killed just before the move leaves a file still proven ours.
  platform::clear_temporary_mark(temp.fd_.get());
  temp.fd_.reset();
  return other_folder.valid() ? std::move(other_folder) : std::move(temp.folder_);
}

// Flushing the folder makes the rename survive a crash. If that flush fails, an error is returned
// although the target has already been replaced.
Status persist_with_retry(TempFile temp, const fs::path& target, const Clock& clock) {
  auto folder = move_into_place(std::move(temp), target, clock);
  if (!folder.ok()) return std::move(folder).take_error();
  Status synced = platform::sync_file(folder->get());
  if (!synced.ok()) return fail("Replace " + path_text(target) + ": " + synced.error());
  return {};
}

// For callers that do their own flushing: until the folder is flushed, a crash may bring the old
// target back.
Status persist_unflushed(TempFile temp, const fs::path& target, const Clock& clock) {
  auto folder = move_into_place(std::move(temp), target, clock);
  if (!folder.ok()) return std::move(folder).take_error();
  return {};
}

// The number of slots is fixed here, so writing one slot never moves another.
CopyBatch::CopyBatch(std::size_t slots) : slots_(slots) {}

// Prepares one file under a temporary name and returns the SHA-256 of its content; the target
// stays as it is until commit(). Sharing is tried first where allowed, and a refused link falls
// through to a copy. The slot is filled only on success, and its number must be below the count
// given to the constructor, as it is not checked.
Result<std::string> CopyBatch::write(std::size_t slot, const fs::path& source,
                                     const fs::path& target, ShareSource share) {
  const fs::path parent = target.parent_path();
  if (parent.empty()) return fail("Missing parent folder");
  auto folder = open_created_folder(parent);
  if (!folder.ok()) return std::move(folder).take_error();
  if (share != ShareSource::kNever) {
    auto in = open_copy_source(source);
    if (!in.ok()) return std::move(in).take_error();
    const int source_fd = in->get();
    // Where the file cannot have a second name here, or may not, it is copied instead.
    if (may_share(source_fd, target, share)) {
      // A file linked into the player's folder needs the mark as proof that it is ours, because
      // the name alone could belong to something else there. In our own folder the name is enough.
      const TempOwnership proof = share == ShareSource::kIntoPlayersFolder
                                      ? TempOwnership::kMarked
                                      : TempOwnership::kName;
      auto linked = link_temp_file_in(*folder, parent, std::move(in).value(), proof);
      if (linked.ok()) {
        // A linked file is not copied, so it has to be read once just for its hash. If that fails,
        // the link is deleted on return.
        auto hashed = platform::hash_open_file(linked->fd(), platform::kNoHashCap);
        if (!hashed.ok()) {
          return fail("Copy staged file: " +
                      platform::system_error_text(hashed.error->error_number));
        }
        slots_[slot].temp.emplace(std::move(linked).value());
        slots_[slot].target = target;
        return std::move(hashed.sha256);
      }
    }
  }
  auto temp = prepare_temp_in(std::move(folder).value(), parent);
  if (!temp.ok()) return std::move(temp).take_error();
  // The source is opened afresh, since an attempted link has consumed the earlier descriptor.
  auto in = open_copy_source(source);
  if (!in.ok()) return std::move(in).take_error();
  common::Sha256 hasher;
  Status copied = copy_and_hash(in->get(), temp->fd(), hasher);
  if (!copied.ok()) return fail("Copy staged file: " + copied.error());
  // The disk starts on it now; the flush in commit() then mostly waits for what is under way.
  platform::start_write_back(temp->fd());
  slots_[slot].temp.emplace(std::move(temp).value());
  slots_[slot].target = target;
  return hasher.finish_hex();
}

// Works in three steps whose order matters: flush the contents, rename the files, flush the
// folders. Renaming first could leave a target name with missing content after a crash. For 100
// files going into 2 folders, the first flush gets 100 descriptors and the second gets 2. If a
// rename fails, the files moved before it stay in place, so undoing them is up to the caller.
Status CopyBatch::commit() {
  std::vector<Slot*> written;
  for (Slot& slot : slots_) {
    if (slot.temp) written.push_back(&slot);
  }
  std::vector<int> copies;
  for (Slot* slot : written) copies.push_back(slot->temp->fd());
  if (auto error = platform::flush_batch(copies)) {
    return fail("Flush staged file: " + platform::system_error_text(error->error_number));
  }
  struct Folder {
    platform::UniqueFd fd;
    fs::path target;  // one file moved into it, for the text
  };
  std::vector<Folder> folders;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (Slot* slot : written) {
    auto folder = move_into_place(std::move(*slot->temp), slot->target);
    // Emptied whether or not the move worked, so a further commit() skips this slot.
    slot->temp.reset();
    if (!folder.ok()) return std::move(folder).take_error();
    struct stat info {};
    if (::fstat(folder->get(), &info) == 0) {
      // Folders are recognised by device and inode, not by path, so each is flushed once however
      // its path is spelled. Skipping a repeat closes its descriptor. A folder whose fstat fails
      // is kept and flushed separately.
      const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
    }
    folders.push_back({std::move(folder).value(), slot->target});
  }
  std::vector<int> fds;
  // Same order as `folders`, so the index in a flush error also finds the target to name in the
  // message.
  for (const Folder& folder : folders) fds.push_back(folder.fd.get());
  if (auto error = platform::flush_batch(fds)) {
    return fail("Replace " + path_text(folders[error->index].target) + ": " +
                platform::system_error_text(error->error_number));
  }
  return {};
}

// Ten characters are the four of ".tmp" and the six drawn ones: ".tmpAb3xZ9" matches, ".tmp-b3xZ9"
// does not.
bool is_temp_file_name(std::string_view name) {
  return name.size() == 10 && name.starts_with(".tmp") &&
         std::ranges::all_of(name.substr(4), [](char c) {
           return kNameAlphabet.find(c) != std::string_view::npos;
         });
}

// Deletes temporary files that an interrupted run left behind. It must not run while another
// operation has temporary files in the same folder, as theirs match too. Errors are not reported;
// a file that cannot be deleted simply stays.
void remove_stale_temp_files(const fs::path& folder, TempOwnership proof) {
  auto opened = open_folder_without_links(folder, /*create=*/false);
  if (!opened.ok()) return;
  // The listing reads through its own descriptor; deletions go through the folder's.
  DIR* listing = ::fdopendir(::fcntl(opened->get(), F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return;
  // Names are collected before the first deletion, so the folder does not change while it is being
  // listed. They are copied because the next readdir may overwrite the entry.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temp_file_name(entry->d_name)) continue;
    if (proof == TempOwnership::kMarked &&
        !platform::has_temporary_mark(opened->get(), entry->d_name)) {
      continue;
    }
    stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : stale) {
    note_mutating_step();
    ::unlinkat(opened->get(), name.c_str(), 0);
  }
}

// Differs from create_folders only in its message, which starts with "Create folder: " unless a
// link was refused.
Status create_target_folder(const fs::path& folder) {
  auto opened = open_created_folder(folder);
  if (!opened.ok()) return std::move(opened).take_error();
  return {};
}

Status create_folders(const fs::path& folder) {
  auto opened = open_folder_without_links(folder, /*create=*/true);
  if (!opened.ok()) return std::move(opened).take_error();
  return {};
}

// The flush before the rename ensures that the target never names content that is not yet on disk.
// A failure up to the rename leaves the old target as it was.
Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  auto temp = prepare_temp(target);
  if (!temp.ok()) return std::move(temp).take_error();
  Status written = write_all(temp->fd(), bytes);
  if (!written.ok()) return fail("Write file: " + written.error());
  Status flushed = platform::sync_file(temp->fd());
  if (!flushed.ok()) return fail("Flush file: " + flushed.error());
  return persist_with_retry(std::move(temp).value(), target);
}

Status write_file_atomic(const fs::path& source, const fs::path& target) {
  auto temp = prepare_temp(target);
  if (!temp.ok()) return std::move(temp).take_error();
  auto in = open_copy_source(source);
  if (!in.ok()) return std::move(in).take_error();
  // No hash is needed here, so the kernel may copy the data without passing it through this
  // process.
  Status copied = copy_stream(in->get(), temp->fd());
  if (!copied.ok()) return fail("Copy staged file: " + copied.error());
  Status flushed = platform::sync_file(temp->fd());
  if (!flushed.ok()) return fail("Flush staged file: " + flushed.error());
  return persist_with_retry(std::move(temp).value(), target);
}

Status remove_file_durably(const fs::path& path) {
  RemovalBatch removal;
  NOXAR_TRY(removal.remove_file(path));
  return removal.commit();
}

// Returns the position of the path's parent folder in folders_, opening it on first use. The path
// text is looked up first, which saves opening the folder again; then device and inode reveal a
// folder already known under another spelling.
Result<int> RemovalBatch::folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (auto known = by_path_.find(parent.string()); known != by_path_.end()) return known->second;
  auto folder = open_folder_without_links(parent, /*create=*/false);
  if (!folder.ok()) return std::move(folder).take_error();
  int index = static_cast<int>(folders_.size());
  struct stat info {};
  if (::fstat(folder->get(), &info) == 0) {
    // The index is the position the folder will get if it is new. If its identity is known, the
    // earlier index is used, the new descriptor is closed on return, and the new spelling is
    // remembered.
    auto [found, added] = by_identity_.try_emplace({info.st_dev, info.st_ino}, index);
    index = found->second;
    if (!added) {
      by_path_.emplace(parent.string(), index);
      return index;
    }
  }
  folders_.push_back(std::move(folder).value());
  // Kept in step with folders_: both grow together, so one index serves both.
  changed_.push_back(false);
  by_path_.emplace(parent.string(), index);
  return index;
}

// The file disappears at once; commit() only makes that durable. A file that is already missing
// counts as a failure here, unlike in remove_empty_folder.
Status RemovalBatch::remove_file(const fs::path& path) {
  auto index = folder_of(path);
  if (!index.ok()) return std::move(index).take_error();
  note_mutating_step();
  if (::unlinkat(folders_[*index].get(), path.filename().c_str(), 0) != 0) {
    return fail(platform::system_error_text(errno));
  }
  changed_[*index] = true;
  return {};
}

// True means that the folder is gone, false that something remains under the name: a folder with
// content, or something that is not a folder. The kernel checks for emptiness as part of the
// removal, so a file added at the last moment is not lost.
Result<bool> RemovalBatch::remove_empty_folder(const fs::path& path) {
  auto index = folder_of(path);
  if (!index.ok()) return std::move(index).take_error();
  note_mutating_step();
  if (::unlinkat(folders_[*index].get(), path.filename().c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    // Already absent is the wanted result, but this call changed nothing, so the parent is not
    // marked for flushing.
    if (error == ENOENT) return true;
    if (error == ENOTEMPTY || error == EEXIST || error == ENOTDIR) return false;
    return fail(platform::system_error_text(error));
  }
  changed_[*index] = true;
  return true;
}

// Flushes only the folders in which something was removed. Removing 50 files from one folder
// therefore costs one folder flush, not 50.
Status RemovalBatch::commit() {
  std::vector<int> fds;
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    if (changed_[i]) fds.push_back(folders_[i].get());
  }
  if (auto error = platform::flush_batch(fds)) {
    return fail(platform::system_error_text(error->error_number));
  }
  return {};
}

}  // namespace noxar::connection

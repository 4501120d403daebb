#include "connection/files/activation.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/parallel.hpp"
#include "common/work_time.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/install_progress.hpp"
#include "connection/files/journal.hpp"
#include "connection/files/path_case.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/non_regular_file.hpp"

// Journal writes are grouped (journal_group_size): an activation names the next group of files in
// the journal, with their backups taken first, before any of them changes; a revert undoes a group
// of the newest entries before it drops them from the journal. Every file is still named before it
// changes and dropped only after it is undone, and the journal never names more than one group of
// files that the launcher has not yet touched (or has already put back), so a crash leaves few
// files that a player's later edit would turn into "changed outside the launcher". The journal's
// text is kept between writes, so each write costs one copy of it. Within a group, files are copied
// side by side and made durable together, and deletions flush each folder once: a group costs a few
// flushes, not two per file.

namespace noxar::connection {

namespace fs = std::filesystem;

std::size_t journal_group_size(std::size_t done) {
  return std::clamp(done, kFirstJournalGroup, kMaxJournalGroup);
}

namespace {

// Bytes of the file at `path`, none when it cannot be read: only a group's length depends on it.
std::uint64_t size_or_zero(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// How many files the next group holds, `done` being done and `most` left: journal_group_size, or
// fewer when the bytes of its first files (`bytes_of`) reach kJournalGroupBytes; at least one.
template <class BytesOf>
std::size_t group_length(std::size_t done, std::size_t most, const BytesOf& bytes_of) {
  const std::size_t limit = std::min(most, journal_group_size(done));
  std::uint64_t bytes = 0;
  std::size_t length = 0;
  while (length < limit && (length == 0 || bytes < kJournalGroupBytes)) bytes += bytes_of(length++);
  return length;
}

const fs::path& root_folder(InstallRoot root, const fs::path& skyrim_dir,
                            const fs::path& profile_dir) {
  return root == InstallRoot::Game ? skyrim_dir : profile_dir;
}

// Saves a load-order file that was edited after the activation into "external-changes".
Result<std::optional<PreservedFile>> preserve_external_change(const JournalEntry& entry,
                                                              const fs::path& target,
                                                              const fs::path& state_dir) {
  auto hash = hash_file(target);
  if (!hash.ok()) return std::move(hash).take_error();
  if (!changed_outside_launcher(entry, *hash)) return std::optional<PreservedFile>();
  std::string relative = "external-changes/";
  relative += entry.root == InstallRoot::Game ? "game" : "profile";
  relative += "/" + *hash + "/" + entry.path;
  auto snapshot = join_without_links(state_dir, relative);
  if (!snapshot.ok()) return std::move(snapshot).take_error();
  auto present = stat_if_present(*snapshot);
  if (!present.ok()) return std::move(present).take_error();
  if (!present->has_value()) {
    remove_stale_temp_files(snapshot->parent_path(), TempOwnership::kName);  // a copy cut short
    NOXAR_TRY(write_file_atomic(target, *snapshot));
  }
  auto saved = hash_file(*snapshot);
  if (!saved.ok()) return std::move(saved).take_error();
  if (*saved != *hash) {
    return fail("Cannot verify the saved external change: " + path_text(*snapshot) +
                ". The current load order was kept.");
  }
  auto again = hash_file(target);
  if (!again.ok()) return std::move(again).take_error();
  if (*again != *hash) {
    return fail(path_text(target) +
                " changed while saving its external changes. Close Skyrim and mod managers, then "
                "retry. A snapshot is in " +
                path_text(*snapshot) + ".");
  }
  return std::optional<PreservedFile>(PreservedFile{path_text(target), path_text(*snapshot)});
}

// What undoing one entry takes, decided before anything of its group changes.
struct UndoStep {
  enum class Action { kNothing, kDelete, kCopy } action = Action::kNothing;
  fs::path target;
  fs::path backup;
};

// `current` is the target's hash the revert's check found. A load-order file changed outside
// the launcher is saved aside here, before its group changes anything.
Result<UndoStep> plan_undo(const JournalEntry& entry, const std::optional<std::string>& current,
                           const fs::path& state_dir, const fs::path& skyrim_dir,
                           const fs::path& profile_dir, std::vector<PreservedFile>& preserved) {
  auto target = join_without_links(root_folder(entry.root, skyrim_dir, profile_dir), entry.path);
  if (!target.ok()) return std::move(target).take_error();
  auto present = stat_if_present(*target);
  if (!present.ok()) return std::move(present).take_error();
  if (is_load_order_file(entry) && present->has_value()) {
    auto saved = preserve_external_change(entry, *target, state_dir);
    if (!saved.ok()) return std::move(saved).take_error();
    if (saved->has_value()) preserved.push_back(std::move(**saved));
  }
  UndoStep step;
  step.target = std::move(target).value();
  if (!entry.backup) {
    if (present->has_value()) step.action = UndoStep::Action::kDelete;
    return step;
  }
  // A file that still holds its original (its copy never ran, or a revert was cut short) needs
  // no copy, and on a full disk a copy would fail.
  if (present->has_value() && current && current == entry.original_hash) return step;
  auto backup = join_without_links(state_dir, *entry.backup);
  if (!backup.ok()) return std::move(backup).take_error();
  step.action = UndoStep::Action::kCopy;
  step.backup = std::move(backup).value();
  return step;
}

// Temporary files a killed run left: in the launcher's own folders by name alone, and, marked,
// in the folders of the files the journal names, the only ones an interrupted step wrote to.
// The check has joined every entry's path safely already.
void remove_leftover_temp_files(const Journal& journal, const fs::path& state_dir,
                                const fs::path& skyrim_dir, const fs::path& profile_dir) {
  remove_stale_temp_files(state_dir, TempOwnership::kName);
  remove_stale_temp_files(state_dir / "backups", TempOwnership::kName);
  std::set<fs::path> folders;
  for (const JournalEntry& entry : journal.entries) {
    folders.insert(root_folder(entry.root, skyrim_dir, profile_dir) /
                   fs::path(entry.path).parent_path());
  }
  for (const fs::path& folder : folders) remove_stale_temp_files(folder, TempOwnership::kMarked);
}

// One copy of a batch: the bytes of `source` must hash to `sha256`, else `mismatch` is the
// failure; `name` is what progress tells.
struct PlannedCopy {
  fs::path source;
  fs::path target;
  std::string sha256;
  std::string mismatch;
  std::string name;
  ShareSource share = ShareSource::kNever;
};

// A file that the client or a mod manager rewrites must be a copy of its own: a write in place
// would otherwise reach the server cache or a backup too. Every other file of the game is only
// ever replaced whole, so it may be the cached or saved file itself.
ShareSource share_for(const JournalEntry& entry) {
  if (entry.is_mutable || is_load_order_file(entry)) return ShareSource::kNever;
  return ShareSource::kIntoPlayersFolder;
}

// Copies side by side, then replaces the targets together (CopyBatch). Each copy is checked from
// the bytes it read before any target is replaced; the first failure in list order decides, as
// one after another would, and replaces none. A stop lets the copies in hand finish and starts
// no other. Every target's folder is made first, on this thread: creating one flushes its
// parent, which must never happen while another copy's temporary file there is not yet flushed
// (its name would reach the disk before its bytes and its mark).
Status copy_side_by_side(const std::vector<PlannedCopy>& copies, const StopSignal& stop,
                         InstallProgress* progress) {
  std::set<fs::path> folders;
  for (const PlannedCopy& copy : copies) folders.insert(copy.target.parent_path());
  for (const fs::path& folder : folders) NOXAR_TRY(create_target_folder(folder));
  CopyBatch batch(copies.size());
  std::vector<Status> results(copies.size());
  common::for_each_index(copies.size(), common::hashing_threads(), [&](std::size_t i) {
    results[i] = stop_point(stop);
    if (!results[i].ok()) return;
    auto copied = [&] {
      common::TimedWork timed(common::Work::kWrite);
      return batch.write(i, copies[i].source, copies[i].target, copies[i].share);
    }();
    if (!copied.ok()) {
      results[i] = std::move(copied).take_error();
    } else if (*copied != copies[i].sha256) {
      results[i] = fail(copies[i].mismatch);
    } else if (progress != nullptr) {
      progress->done(copies[i].name);
    }
  });
  for (Status& result : results) NOXAR_TRY(std::move(result));
  common::TimedWork timed(common::Work::kWrite);
  return batch.commit();
}

}  // namespace

namespace {

// Picks the entries of the previous activation that stay in place, given each target's current
// hash (none when absent).
using KeepEntry =
    std::function<bool(const JournalEntry& entry, const std::optional<std::string>& current)>;

// Undoes entries[first, end) newest first, as one group: every step is decided (and every
// load-order file to keep saved aside) before anything changes, then the added files are deleted
// and their folders flushed once each, then the originals are copied back side by side and made
// durable together. Gives how many of the newest entries are undone and durable, which the
// journal may drop; `failure` gets what ended the group early. A stop or failure while deciding
// still lets the steps decided so far run; an entry that is undone but still named is harmless:
// its file holds its original or is gone, and undoing it again changes nothing.
std::size_t undo_group(const std::vector<JournalEntry>& entries,
                       const std::vector<std::optional<std::string>>& hashes, std::size_t first,
                       std::size_t end, const fs::path& state_dir, const fs::path& skyrim_dir,
                       const fs::path& profile_dir, std::vector<PreservedFile>& preserved,
                       const StopSignal& stop, InstallProgress* progress, Status& failure) {
  std::vector<UndoStep> steps;  // newest first
  for (std::size_t i = end; i-- > first;) {
    failure = stop_point(stop);
    if (!failure.ok()) break;
    auto step = plan_undo(entries[i], hashes[i], state_dir, skyrim_dir, profile_dir, preserved);
    if (!step.ok()) {
      failure = std::move(step).take_error();
      break;
    }
    steps.push_back(std::move(step).value());
  }
  auto entry_of = [&](std::size_t k) -> const JournalEntry& { return entries[end - 1 - k]; };
  std::vector<bool> undone(steps.size(), false);
  auto done = [&](std::size_t k) {
    undone[k] = true;
    if (progress != nullptr) progress->done(entry_of(k).path);
  };

  Status changed;  // a failure here came first in newest-first order: it wins over `failure`
  RemovalBatch removals;
  std::vector<std::size_t> deleted;
  for (std::size_t k = 0; k < steps.size() && changed.ok(); ++k) {
    if (steps[k].action == UndoStep::Action::kNothing) {
      done(k);
    } else if (steps[k].action == UndoStep::Action::kDelete) {
      changed = stop_point(stop);
      if (!changed.ok()) break;
      Status removed = removals.remove_file(steps[k].target);
      if (!removed.ok()) changed = fail("Remove previous server file: " + removed.error());
      if (changed.ok()) deleted.push_back(k);
    }
  }
  Status flushed = removals.commit();
  if (!flushed.ok() && changed.ok()) {
    changed = fail("Remove previous server file: " + flushed.error());
  }
  if (flushed.ok()) {
    for (std::size_t k : deleted) done(k);
  }
  if (changed.ok()) {
    std::vector<PlannedCopy> copies;
    std::vector<std::size_t> copied;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      if (steps[k].action != UndoStep::Action::kCopy) continue;
      const JournalEntry& entry = entry_of(k);
      copies.push_back({steps[k].backup, steps[k].target, entry.original_hash.value_or(""),
                        "Original file backup is missing/damaged: " + path_text(steps[k].backup),
                        entry.path, share_for(entry)});
      copied.push_back(k);
    }
    // The copies tell their own progress; `done` only marks them.
    changed = copy_side_by_side(copies, stop, progress);
    if (changed.ok()) {
      for (std::size_t k : copied) undone[k] = true;
    }
  }
  if (!changed.ok()) failure = std::move(changed);
  std::size_t durable = 0;
  while (durable < undone.size() && undone[durable]) ++durable;
  return durable;
}

std::size_t depth_of(const CreatedFolder& folder) {
  return static_cast<std::size_t>(std::count(folder.path.begin(), folder.path.end(), '/'));
}

// Removes the folders the activation created that are empty now, deepest first, flushes their
// parents, then drops them from the journal. One that holds anything stays (a kept file, or the
// player's own); once the journal names no file, it is the player's and is no longer named.
Status remove_created_folders(JournalWriter& writer, const fs::path& skyrim_dir,
                              const fs::path& profile_dir) {
  const std::vector<CreatedFolder> folders = writer.folders();
  if (folders.empty()) return {};
  std::vector<std::size_t> order(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return depth_of(folders[a]) > depth_of(folders[b]);
  });
  std::vector<bool> gone(folders.size(), false);
  RemovalBatch removals;
  for (std::size_t i : order) {
    auto path =
        join_without_links(root_folder(folders[i].root, skyrim_dir, profile_dir), folders[i].path);
    if (!path.ok()) continue;  // a link now: never followed, and left alone
    // A removal cut short may have taken a parent already.
    auto present = stat_if_present(*path);
    if (!present.ok()) return std::move(present).take_error();
    if (!present->has_value()) {
      gone[i] = true;
      continue;
    }
    auto removed = removals.remove_empty_folder(*path);
    if (!removed.ok()) return std::move(removed).take_error();
    gone[i] = *removed;
  }
  NOXAR_TRY(removals.commit());
  std::vector<CreatedFolder> left;
  if (writer.size() > 0) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (!gone[i]) left.push_back(folders[i]);
    }
  }
  if (left == folders) return {};
  writer.set_folders(std::move(left));
  return writer.write();
}

// Undoes the journal's entries newest first, except those `keep` picks, then removes the
// folders the activation created that are empty. The kept entries are first moved to the front
// of the journal (order does not matter to a revert: no two entries name one file), so that the
// undone ones can be dropped from its end. Gives the load-order files saved aside, newest entry
// first; `kept` gets the entries left in force and `kept_folders` the created folders still
// named. Each entry counts one unit of `progress`.
Result<std::vector<PreservedFile>> revert_keeping(
    const fs::path& state_dir, const fs::path& skyrim_dir, const fs::path& profile_dir,
    const KeepEntry& keep, std::vector<JournalEntry>& kept,
    std::vector<CreatedFolder>& kept_folders, const StopSignal& stop,
    FileHashMemo* memo = nullptr, InstallProgress* progress = nullptr) {
  kept.clear();
  kept_folders.clear();
  auto journal = read_journal(state_dir);
  if (!journal.ok()) return std::move(journal).take_error();
  // Reading every file the journal names can take a while: the page hears of it.
  const EntryChecked looked_at = [progress](const JournalEntry& entry) {
    if (progress != nullptr) progress->looked_at(entry.path);
  };
  auto current = hash_previous_activation(*journal, state_dir, skyrim_dir, profile_dir, stop,
                                          memo, looked_at);
  if (!current.ok()) return std::move(current).take_error();
  remove_leftover_temp_files(*journal, state_dir, skyrim_dir, profile_dir);

  // Undoing an entry would disturb a kept one that names the same file.
  std::unordered_map<std::string, std::size_t> named;
  for (const JournalEntry& entry : journal->entries) ++named[target_key(entry.root, entry.path)];
  std::vector<JournalEntry> entries;
  std::vector<JournalEntry> undone;
  std::vector<std::optional<std::string>> hashes;  // in the order of `entries`
  std::vector<std::optional<std::string>> undone_hashes;
  for (std::size_t i = 0; i < journal->entries.size(); ++i) {
    JournalEntry& entry = journal->entries[i];
    const bool keeps =
        keep && named[target_key(entry.root, entry.path)] == 1 && keep(entry, (*current)[i]);
    if (keeps && progress != nullptr) progress->done(entry.path);
    (keeps ? kept : undone).push_back(std::move(entry));
    (keeps ? hashes : undone_hashes).push_back(std::move((*current)[i]));
  }
  if (memo != nullptr && !undone.empty()) {
    // A write through a shared mapping moves no time of the file, so a remembered hash never
    // decides that a file may be overwritten or deleted: those about to be are read again.
    auto fresh = hash_previous_activation(Journal{undone, {}}, state_dir, skyrim_dir,
                                          profile_dir, stop, nullptr, looked_at);
    if (!fresh.ok()) return std::move(fresh).take_error();
    undone_hashes = std::move(fresh).value();
  }
  entries = kept;
  entries.insert(entries.end(), undone.begin(), undone.end());
  hashes.insert(hashes.end(), undone_hashes.begin(), undone_hashes.end());
  JournalWriter writer(state_dir, entries, journal->created_folders.value_or(
                                               std::vector<CreatedFolder>{}));
  if (!kept.empty() && !undone.empty()) NOXAR_TRY(writer.write());

  std::vector<PreservedFile> preserved;
  while (writer.size() > kept.size()) {
    // Undo up to one group of the newest entries, then drop them from the journal.
    const std::size_t group_end = writer.size();
    const std::size_t group_first =
        group_end - group_length(entries.size() - group_end, group_end - kept.size(),
                                 [&](std::size_t k) -> std::uint64_t {
                                   const JournalEntry& entry = entries[group_end - 1 - k];
                                   if (!entry.backup) return 0;
                                   return size_or_zero(state_dir / *entry.backup);
                                 });
    Status failure;
    const std::size_t durable =
        undo_group(entries, hashes, group_first, group_end, state_dir, skyrim_dir, profile_dir,
                   preserved, stop, progress, failure);
    if (durable == 0 && !failure.ok()) return std::move(failure).take_error();
    for (std::size_t k = 0; k < durable; ++k) writer.pop();
    Status written = durable > 0 ? writer.write() : Status();
    if (!failure.ok()) return std::move(failure).take_error();
    NOXAR_TRY(written);
  }
  NOXAR_TRY(remove_created_folders(writer, skyrim_dir, profile_dir));
  kept_folders = writer.folders();
  return preserved;
}

}  // namespace

Result<std::vector<PreservedFile>> revert_activation(const fs::path& state_dir,
                                                     const fs::path& skyrim_dir,
                                                     const fs::path& profile_dir,
                                                     const StopSignal& stop) {
  std::vector<JournalEntry> kept;
  std::vector<CreatedFolder> kept_folders;
  return revert_keeping(state_dir, skyrim_dir, profile_dir, nullptr, kept, kept_folders, stop);
}

namespace {

std::string exact_key(InstallRoot root, std::string_view path) {
  return std::string(install_root_text(root)) + "/" + std::string(path);
}

// A file the previous activation installed with the very bytes now staged for the same place,
// still intact and not one whose content the client or a mod manager owns, stays where it is:
// reverting and installing it again would only rewrite the same bytes. Its backup must sit at
// the position the new activation gives it.
KeepEntry unchanged_installs(const std::vector<StagedFile>& staged) {
  auto positions = std::make_shared<std::unordered_map<std::string, std::size_t>>();
  for (std::size_t n = 0; n < staged.size(); ++n) {
    positions->emplace(exact_key(staged[n].root, staged[n].target), n);
  }
  return
      [&staged, positions](const JournalEntry& entry, const std::optional<std::string>& current) {
        if (entry.is_mutable || is_load_order_file(entry)) return false;
        if (!current || *current != entry.installed_hash) return false;
        auto found = positions->find(exact_key(entry.root, entry.path));
        if (found == positions->end()) return false;
        const std::size_t n = found->second;
        if (staged[n].sha256 != entry.installed_hash) return false;
        return !entry.backup || *entry.backup == "backups/" + std::to_string(n);
      };
}

// The folders below its root that make up `wanted` and do not exist yet, parents first, each
// once: `known` holds the folders already looked at.
Result<std::vector<CreatedFolder>> missing_folders(InstallRoot root, const fs::path& wanted,
                                                   const fs::path& root_dir,
                                                   std::unordered_set<std::string>& known) {
  std::vector<CreatedFolder> missing;
  fs::path folder;
  for (const fs::path& part : wanted) {
    folder /= part;
    const std::string relative = folder.generic_string();
    if (!known.insert(exact_key(root, relative)).second) continue;
    auto present = stat_if_present(root_dir / folder);
    if (!present.ok()) return std::move(present).take_error();
    if (!present->has_value()) missing.push_back({root, relative});
  }
  return missing;
}

void name_folders(JournalWriter& journal, const std::vector<CreatedFolder>& created) {
  if (created.empty()) return;
  std::vector<CreatedFolder> folders = journal.folders();
  folders.insert(folders.end(), created.begin(), created.end());
  journal.set_folders(std::move(folders));
}

Status create_folders_named(const std::vector<CreatedFolder>& created, const fs::path& skyrim_dir,
                            const fs::path& profile_dir) {
  for (const CreatedFolder& folder : created) {
    NOXAR_TRY(create_target_folder(root_folder(folder.root, skyrim_dir, profile_dir) /
                                   folder.path));
  }
  return {};
}

// Folders of the game asked for whether or not a file goes into them: named in the journal, then
// made, before any file.
Status create_named_folders(JournalWriter& journal, const std::vector<std::string>& game_folders,
                            const fs::path& skyrim_dir, const fs::path& profile_dir,
                            std::unordered_set<std::string>& known) {
  std::vector<CreatedFolder> created;
  for (const std::string& relative : game_folders) {
    auto missing = missing_folders(InstallRoot::Game, fs::path(relative), skyrim_dir, known);
    if (!missing.ok()) return std::move(missing).take_error();
    created.insert(created.end(), missing->begin(), missing->end());
  }
  if (created.empty()) return {};
  name_folders(journal, created);
  NOXAR_TRY(journal.write());
  return create_folders_named(created, skyrim_dir, profile_dir);
}

// A file of an activation's group: its place in the staged list, its journal entry, its target.
struct Pending {
  std::size_t position;
  JournalEntry entry;
  fs::path target;
};

// Each backup of the group, now on the disk, read again on every core: the journal may only name
// a backup that holds the original. The first failure in group order decides. A backup that is
// the original file under a second name is read again too: a program that wrote into the
// original since it was hashed is caught here, before anything is replaced.
Status check_backups(const std::vector<Pending>& group, const fs::path& state_dir) {
  std::vector<Status> results(group.size());
  common::for_each_index(group.size(), common::usable_cores(), [&](std::size_t i) {
    const JournalEntry& entry = group[i].entry;
    if (!entry.backup) return;
    auto backup = join_without_links(state_dir, *entry.backup);
    if (!backup.ok()) {
      results[i] = std::move(backup).take_error();
      return;
    }
    auto stored = hash_file(*backup);
    if (!stored.ok()) {
      results[i] = std::move(stored).take_error();
    } else if (*stored != *entry.original_hash) {
      results[i] = fail("Original file backup is missing/damaged: " + path_text(*backup));
    }
  });
  for (Status& result : results) NOXAR_TRY(std::move(result));
  return {};
}

// Installs `staged` with write-ahead journaling after the `kept` entries, which the journal
// already names and whose files are in place; on a failure the journal names every file that
// may have changed. A folder the files need is named in the journal before it is created, so
// that a revert can take it away again.
Status install_all(const std::vector<StagedFile>& staged, const std::vector<JournalEntry>& kept,
                   const std::vector<CreatedFolder>& kept_folders,
                   const std::vector<std::string>& game_folders, const fs::path& state_dir,
                   const fs::path& skyrim_dir, const fs::path& profile_dir,
                   const StopSignal& stop, InstallProgress* progress) {
  std::unordered_set<std::string> in_place;
  for (const JournalEntry& entry : kept) in_place.insert(exact_key(entry.root, entry.path));
  JournalWriter journal(state_dir, kept, kept_folders);
  std::unordered_set<std::string> known_folders;
  NOXAR_TRY(create_named_folders(journal, game_folders, skyrim_dir, profile_dir, known_folders));
  std::vector<Pending> group;
  for (std::size_t first = 0, end = 0; first < staged.size(); first = end) {
    end = first + group_length(first, staged.size() - first, [&](std::size_t k) {
            return size_or_zero(staged[first + k].source);
          });
    // Backups first, durable before the journal names the group, then the files themselves,
    // durable before the next journal write.
    group.clear();
    CopyBatch backups(end - first);
    std::vector<CreatedFolder> created;
    for (std::size_t i = first; i < end; ++i) {
      const StagedFile& file = staged[i];
      if (in_place.contains(exact_key(file.root, file.target))) {
        if (progress != nullptr) progress->done(file.target);
        continue;
      }
      // A backup that no entry names yet changes nothing the next revert looks at.
      NOXAR_TRY(stop_point(stop));
      const fs::path& root_dir = root_folder(file.root, skyrim_dir, profile_dir);
      auto target = join_without_links(root_dir, file.target);
      if (!target.ok()) return std::move(target).take_error();
      auto present = stat_if_present(*target);
      if (!present.ok()) return std::move(present).take_error();
      JournalEntry entry;
      entry.root = file.root;
      entry.path = file.target;
      entry.installed_hash = file.sha256;
      entry.is_mutable = is_mutable_path(file.target);
      if (present->has_value()) {
        std::string backup_text = "backups/" + std::to_string(i);
        auto backup = join_without_links(state_dir, backup_text);
        if (!backup.ok()) return std::move(backup).take_error();
        if (auto special = non_regular_file_text(*target)) {
          return fail("Cannot back up the original file " + *special);
        }
        // Backups count no unit, but a group's many are not silent.
        if (progress != nullptr) progress->looked_at(file.target);
        // The hash recorded is that of the very bytes the backup holds.
        auto original = [&] {
          common::TimedWork timed(common::Work::kWrite);
          return backups.write(i - first, *target, *backup, ShareSource::kIntoOwnFolder);
        }();
        if (!original.ok()) return std::move(original).take_error();
        entry.backup = std::move(backup_text);
        entry.original_hash = std::move(original).value();
      } else {
        auto missing =
            missing_folders(file.root, fs::path(file.target).parent_path(), root_dir,
                            known_folders);
        if (!missing.ok()) return std::move(missing).take_error();
        created.insert(created.end(), missing->begin(), missing->end());
      }
      group.push_back({i, std::move(entry), std::move(target).value()});
    }
    if (group.empty()) continue;
    {
      common::TimedWork timed(common::Work::kWrite);
      NOXAR_TRY(backups.commit());
    }
    NOXAR_TRY(check_backups(group, state_dir));
    for (const Pending& pending : group) journal.push(pending.entry);
    name_folders(journal, created);
    NOXAR_TRY(journal.write());
    NOXAR_TRY(create_folders_named(created, skyrim_dir, profile_dir));
    // The journal names the whole group, so its files may be copied side by side: a revert
    // undoes a copied file and finds one not yet copied as its original.
    std::vector<PlannedCopy> copies;
    copies.reserve(group.size());
    for (const Pending& pending : group) {
      const StagedFile& file = staged[pending.position];
      copies.push_back({file.source, pending.target, file.sha256,
                        "Activation verification failed: " + file.target, file.target,
                        share_for(pending.entry)});
    }
    NOXAR_TRY(copy_side_by_side(copies, stop, progress));
  }
  return {};
}

}  // namespace

Result<std::vector<PreservedFile>> activate_staged_files(
    const std::vector<StagedFile>& staged, const fs::path& state_dir, const fs::path& skyrim_dir,
    const fs::path& profile_dir, const StopSignal& stop, FileHashMemo* memo,
    InstallProgress* progress, const std::vector<std::string>& game_folders) {
  std::unordered_set<std::string> targets;
  for (const StagedFile& file : staged) {
    if (!targets.insert(target_key(file.root, file.target)).second) {
      return fail("Duplicate installation target: " + file.target);
    }
  }
  std::vector<JournalEntry> kept;
  std::vector<CreatedFolder> kept_folders;
  auto preserved = [&] {
    common::TimedPhase timed(common::Phase::kRevert);
    return revert_keeping(state_dir, skyrim_dir, profile_dir, unchanged_installs(staged), kept,
                          kept_folders, stop, memo, progress);
  }();
  if (!preserved.ok()) return preserved;
  Status installed = [&] {
    common::TimedPhase timed(common::Phase::kInstall);
    return install_all(staged, kept, kept_folders, game_folders, state_dir, skyrim_dir,
                       profile_dir, stop, progress);
  }();
  if (installed.ok()) return preserved;
  // Undoing every file would hold the exit for as long as installing did; the journal keeps
  // what the next preparation or restore needs.
  if (stop.stop_requested()) return std::move(installed).take_error();
  auto recovered = revert_activation(state_dir, skyrim_dir, profile_dir, stop);
  if (!recovered.ok()) return fail(installed.error() + ". Recovery required: " + recovered.error());
  return std::move(installed).take_error();
}

}  // namespace noxar::connection

#include "connection/files/activation.hpp"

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
#include "connection/files/journal.hpp"
#include "connection/files/path_case.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/non_regular_file.hpp"

// Journal writes are grouped: an activation names the next group of at most
// kMaxPendingJournalEntries files in the journal, with their backups taken first, before any of
// them changes; a revert undoes at most that many of the newest entries before it drops them
// from the journal. Every file is still named before it changes and dropped only after it is
// undone, and the journal never names more than one group of files that the launcher has not
// yet touched (or has already put back), so a crash leaves few files that a player's later edit
// would turn into "changed outside the launcher". The journal's text is kept between writes, so
// each write costs one copy of it.

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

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

// The backup copied over the target, or the target deleted when the activation added it.
Status put_back_original(const JournalEntry& entry, const fs::path& target,
                         const fs::path& state_dir) {
  if (!entry.backup) {
    Status removed = remove_file_durably(target);
    if (!removed.ok()) return fail("Remove previous server file: " + removed.error());
    return {};
  }
  auto backup = join_without_links(state_dir, *entry.backup);
  if (!backup.ok()) return std::move(backup).take_error();
  common::TimedWork timed(common::Work::kWrite);
  return write_file_atomic(*backup, target);
}

// `current` is the target's hash the revert's check found.
Status undo_entry(const JournalEntry& entry, const std::optional<std::string>& current,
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
  if (!entry.backup && !present->has_value()) return {};
  // A file that still holds its original (its copy never ran, or a revert was cut short) needs
  // no copy, and on a full disk a copy would fail.
  if (entry.backup && present->has_value() && current && current == entry.original_hash) return {};
  return put_back_original(entry, *target, state_dir);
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

}  // namespace

namespace {

// Picks the entries of the previous activation that stay in place, given each target's current
// hash (none when absent).
using KeepEntry =
    std::function<bool(const JournalEntry& entry, const std::optional<std::string>& current)>;

// Undoes the journal's entries newest first, except those `keep` picks. The kept entries are
// first moved to the front of the journal (order does not matter to a revert: no two entries
// name one file), so that the undone ones can be dropped from its end. Gives the load-order
// files saved aside, newest entry first; `kept` gets the entries left in force.
Result<std::vector<PreservedFile>> revert_keeping(
    const fs::path& state_dir, const fs::path& skyrim_dir, const fs::path& profile_dir,
    const KeepEntry& keep, std::vector<JournalEntry>& kept, const StopSignal& stop,
    FileHashMemo* memo = nullptr) {
  kept.clear();
  auto journal = read_journal(state_dir);
  if (!journal.ok()) return std::move(journal).take_error();
  auto current = hash_previous_activation(*journal, state_dir, skyrim_dir, profile_dir, stop, memo);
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
    (keeps ? kept : undone).push_back(std::move(entry));
    (keeps ? hashes : undone_hashes).push_back(std::move((*current)[i]));
  }
  if (memo != nullptr && !undone.empty()) {
    // A write through a shared mapping moves no time of the file, so a remembered hash never
    // decides that a file may be overwritten or deleted: those about to be are read again.
    auto fresh = hash_previous_activation(Journal{undone}, state_dir, skyrim_dir, profile_dir, stop);
    if (!fresh.ok()) return std::move(fresh).take_error();
    undone_hashes = std::move(fresh).value();
  }
  entries = kept;
  entries.insert(entries.end(), undone.begin(), undone.end());
  hashes.insert(hashes.end(), undone_hashes.begin(), undone_hashes.end());
  if (!kept.empty() && !undone.empty()) NOXAR_TRY(write_journal(state_dir, entries));

  JournalWriter writer(state_dir, entries);
  std::vector<PreservedFile> preserved;
  while (writer.size() > kept.size()) {
    // Undo up to one group of the newest entries, then drop them from the journal.
    const std::size_t group_end = writer.size();
    Status failure;
    while (writer.size() > kept.size() && group_end - writer.size() < kMaxPendingJournalEntries) {
      failure = stop_point(stop);
      if (failure.ok()) {
        const std::size_t last = writer.size() - 1;
        failure =
            undo_entry(entries[last], hashes[last], state_dir, skyrim_dir, profile_dir, preserved);
      }
      if (!failure.ok()) break;
      writer.pop();
    }
    if (writer.size() == group_end) return std::move(failure).take_error();
    Status written = writer.write();
    if (!failure.ok()) return std::move(failure).take_error();
    NOXAR_TRY(written);
  }
  return preserved;
}

}  // namespace

Result<std::vector<PreservedFile>> revert_activation(const fs::path& state_dir,
                                                     const fs::path& skyrim_dir,
                                                     const fs::path& profile_dir,
                                                     const StopSignal& stop) {
  std::vector<JournalEntry> kept;
  return revert_keeping(state_dir, skyrim_dir, profile_dir, nullptr, kept, stop);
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

// Installs `staged` with write-ahead journaling after the `kept` entries, which the journal
// already names and whose files are in place; on a failure the journal names every file that
// may have changed.
Status install_all(const std::vector<StagedFile>& staged, const std::vector<JournalEntry>& kept,
                   const fs::path& state_dir, const fs::path& skyrim_dir,
                   const fs::path& profile_dir, const StopSignal& stop) {
  std::unordered_set<std::string> in_place;
  for (const JournalEntry& entry : kept) in_place.insert(exact_key(entry.root, entry.path));
  JournalWriter journal(state_dir, kept);
  struct Pending {
    std::size_t position;
    JournalEntry entry;
    fs::path target;
  };
  std::vector<Pending> group;
  for (std::size_t first = 0; first < staged.size(); first += kMaxPendingJournalEntries) {
    const std::size_t end = std::min(staged.size(), first + kMaxPendingJournalEntries);
    // Backups first, durable before the journal names the group, then the files themselves,
    // durable before the next journal write.
    group.clear();
    CopyBatch backups(end - first);
    for (std::size_t i = first; i < end; ++i) {
      const StagedFile& file = staged[i];
      if (in_place.contains(exact_key(file.root, file.target))) continue;
      // A backup that no entry names yet changes nothing the next revert looks at.
      NOXAR_TRY(stop_point(stop));
      auto target =
          join_without_links(root_folder(file.root, skyrim_dir, profile_dir), file.target);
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
        // The hash recorded is that of the very bytes the backup holds.
        auto original = [&] {
          common::TimedWork timed(common::Work::kWrite);
          return backups.write(i - first, *target, *backup);
        }();
        if (!original.ok()) return std::move(original).take_error();
        entry.backup = std::move(backup_text);
        entry.original_hash = std::move(original).value();
      }
      group.push_back({i, std::move(entry), std::move(target).value()});
    }
    if (group.empty()) continue;
    {
      common::TimedWork timed(common::Work::kWrite);
      NOXAR_TRY(backups.commit());
    }
    for (const Pending& pending : group) {
      if (pending.entry.backup) {
        auto backup = join_without_links(state_dir, *pending.entry.backup);
        if (!backup.ok()) return std::move(backup).take_error();
        auto stored = hash_file(*backup);
        if (!stored.ok()) return std::move(stored).take_error();
        if (*stored != *pending.entry.original_hash) {
          return fail("Original file backup is missing/damaged: " + path_text(*backup));
        }
      }
      journal.push(pending.entry);
    }
    NOXAR_TRY(journal.write());
    // The journal names the whole group, so its files may be copied side by side: a revert
    // undoes a copied file and finds one not yet copied as its original. Each copy is checked
    // from the bytes it read before any target is replaced; the first failure in staged order
    // decides, as one after another would, and replaces none. A stop lets the copies in hand
    // finish and starts no other.
    CopyBatch copies(group.size());
    std::vector<Status> results(group.size());
    common::for_each_index(group.size(), common::hashing_threads(), [&](std::size_t i) {
      results[i] = stop_point(stop);
      if (!results[i].ok()) return;
      const StagedFile& file = staged[group[i].position];
      auto copied = [&] {
        common::TimedWork timed(common::Work::kWrite);
        return copies.write(i, file.source, group[i].target);
      }();
      if (!copied.ok()) {
        results[i] = std::move(copied).take_error();
      } else if (*copied != file.sha256) {
        results[i] = fail("Activation verification failed: " + file.target);
      }
    });
    for (Status& result : results) NOXAR_TRY(std::move(result));
    common::TimedWork timed(common::Work::kWrite);
    NOXAR_TRY(copies.commit());
  }
  return {};
}

}  // namespace

Result<std::vector<PreservedFile>> activate_staged_files(
    const std::vector<StagedFile>& staged, const fs::path& state_dir, const fs::path& skyrim_dir,
    const fs::path& profile_dir, const StopSignal& stop, FileHashMemo* memo) {
  std::unordered_set<std::string> targets;
  for (const StagedFile& file : staged) {
    if (!targets.insert(target_key(file.root, file.target)).second) {
      return fail("Duplicate installation target: " + file.target);
    }
  }
  std::vector<JournalEntry> kept;
  auto preserved = [&] {
    common::TimedPhase timed(common::Phase::kRevert);
    return revert_keeping(state_dir, skyrim_dir, profile_dir, unchanged_installs(staged), kept,
                          stop, memo);
  }();
  if (!preserved.ok()) return preserved;
  Status installed = [&] {
    common::TimedPhase timed(common::Phase::kInstall);
    return install_all(staged, kept, state_dir, skyrim_dir, profile_dir, stop);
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

/*
 * Keeps the record of what an activation put in place as JSON in the state folder, and checks that
 * record against the disk. read_journal and write_journal handle it whole, while JournalWriter
 * keeps the serialised text between writes, so that adding or dropping an entry costs only that
 * entry's text. hash_previous_activation compares each entry's target and backup with the recorded
 * hashes and hands back the targets' hashes in journal order.
 */
#include "connection/files/journal.hpp"

#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/parallel.hpp"
#include "common/text.hpp"
#include "common/work_time.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"
#include "platform/file_read.hpp"

namespace noxar::json {

template <>
struct EnumTraits<connection::InstallRoot> {
  static constexpr std::array<std::pair<std::string_view, connection::InstallRoot>, 2> values{
      {{"Game", connection::InstallRoot::Game}, {"Profile", connection::InstallRoot::Profile}}};
};

template <>
struct RecordTraits<connection::JournalEntry> {
  using E = connection::JournalEntry;
  static constexpr std::string_view name = "JournalEntry";
  static constexpr auto fields = std::make_tuple(
      field("root", &E::root), field("path", &E::path), field("backup", &E::backup),
      field("original_hash", &E::original_hash), field("installed_hash", &E::installed_hash),
      field("mutable", &E::is_mutable, Default));
};

template <>
struct RecordTraits<connection::CreatedFolder> {
  using F = connection::CreatedFolder;
  static constexpr std::string_view name = "CreatedFolder";
  static constexpr auto fields = std::make_tuple(field("root", &F::root), field("path", &F::path));
};

template <>
struct RecordTraits<connection::Journal> {
  using J = connection::Journal;
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields =
      std::make_tuple(field("entries", &J::entries),
                      field("created_folders", &J::created_folders, OmitIfEmpty));
};

}  // namespace noxar::json

namespace noxar::connection {

namespace fs = std::filesystem;

// A case-sensitive prefix test on the whole path, so any ending after the dot matches.
bool is_mutable_path(std::string_view path) {
  return path.starts_with("Data/Platform/Plugins/auth-data-no-load.");
}

// The whole path is compared, so a file of the same name in a subfolder does not count, nor does
// one under the other root.
bool is_load_order_file(const JournalEntry& entry) {
  if (entry.root == InstallRoot::Profile) {
    return text::ascii_iequals(entry.path, "plugins.txt") ||
           text::ascii_iequals(entry.path, "loadorder.txt");
  }
  return text::ascii_iequals(entry.path, "Skyrim.ccc");
}

// With original A and installed B, a current hash of B or A gives false, the latter because the
// original is in place; C gives true. Without an original hash, everything but B gives true.
bool changed_outside_launcher(const JournalEntry& entry, std::string_view current_hash) {
  if (current_hash == entry.installed_hash) return false;
  return !entry.original_hash || current_hash != *entry.original_hash;
}

std::string journal_text(const std::vector<JournalEntry>& entries,
                         const std::vector<CreatedFolder>& folders) {
  Journal journal;
  journal.entries = entries;
  if (!folders.empty()) journal.created_folders = folders;
  return json::to_pretty(json::to_value(journal));
}

Result<Journal> read_journal(const fs::path& state_dir) {
  auto file = join_without_links(state_dir, kJournalFileName);
  if (!file.ok()) return std::move(file).take_error();
  auto read = platform::read_whole_file(*file, {.cap = kMaxJournalBytes, .follow_links = false});
  if (!read.ok()) {
    // No journal means no activation on record, so it reads as an empty one; any other failure is
    // told, since taking it for empty would lose track of the installed files.
    if (read.error->missing()) return Journal{};
    return fail("Read activation journal: " + read.error->description());
  }
  return parse_journal(read.bytes);
}

Result<Journal> parse_journal(std::string_view text) {
  auto journal = json::read_text<Journal>(text);
  if (!journal.ok()) return fail("Invalid activation journal: " + journal.error());
  return journal;
}

Status write_journal(const fs::path& state_dir, const std::vector<JournalEntry>& entries,
                     const std::vector<CreatedFolder>& folders) {
  common::TimedWork timed(common::Work::kJournal);
  auto file = join_without_links(state_dir, kJournalFileName);
  if (!file.ok()) return std::move(file).take_error();
  return write_file_atomic(*file, journal_text(entries, folders));
}

namespace {

constexpr std::string_view kJournalOpening = "{\n  \"entries\": [";

// An empty list closes on the opening's own line, as "[]"; otherwise the bracket goes on a line of
// its own.
std::string_view entries_closing(bool empty) {
  return empty ? "]" : "\n  ]";
}

// `text` with every line after the first indented by `indent`.
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  out.reserve(text.size());
  // JSON escapes line breaks inside strings, so each raw one here belongs to the layout and
  // indenting after it leaves the values unchanged.
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

JournalWriter::JournalWriter(fs::path state_dir, const std::vector<JournalEntry>& entries,
                             std::vector<CreatedFolder> folders)
    : state_dir_(std::move(state_dir)), text_(kJournalOpening) {
  ends_.reserve(entries.size());
  for (const JournalEntry& entry : entries) push(entry);
  set_folders(std::move(folders));
}

// Serialised once here and reused by each write, until the folders are set again.
void JournalWriter::set_folders(std::vector<CreatedFolder> folders) {
  folders_ = std::move(folders);
  folders_text_.clear();
  if (folders_.empty()) return;
  folders_text_ = ",\n  \"created_folders\": " +
                  indented(json::to_pretty(json::to_value(folders_)), "  ");
}

// ends_ holds the length of text_ after each entry. The opening takes 16 bytes; a first entry of
// 100 indented bytes with its 5-byte separator ends at 121, a second with its 6-byte one at 227.
void JournalWriter::push(const JournalEntry& entry) {
  // The entry's own pretty form, indented to its place in the list.
  text_ += ends_.empty() ? "\n    " : ",\n    ";
  text_ += indented(json::to_pretty(json::to_value(entry)), "    ");
  ends_.push_back(text_.size());
}

// Cuts back to where the entry before ended, which drops the separator too: from 227 to 121 in the
// example at push. At least one entry must be there.
void JournalWriter::pop() {
  ends_.pop_back();
  text_.resize(ends_.empty() ? kJournalOpening.size() : ends_.back());
}

std::string JournalWriter::text() const {
  return text_ + std::string(entries_closing(ends_.empty())) + folders_text_ + "\n}";
}

Status JournalWriter::write() {
  common::TimedWork timed(common::Work::kJournal);
  auto file = join_without_links(state_dir_, kJournalFileName);
  if (!file.ok()) return std::move(file).take_error();
  const std::size_t open_size = text_.size();
  // The closing part is added in place, sparing a copy of a long journal, and cut off again below
  // whether or not the write succeeded, so that the next push continues the open list.
  text_ += entries_closing(ends_.empty());
  text_ += folders_text_;
  text_ += "\n}";
  Status written = write_file_atomic(*file, std::string_view(text_));
  text_.resize(open_size);
  return written;
}

namespace {

// One entry's part of the check: its target's current hash (none when it does not exist), or
// the check's failure for this entry.
Result<std::optional<std::string>> check_entry(const JournalEntry& entry, const fs::path& state_dir,
                                               const fs::path& skyrim_dir,
                                               const fs::path& profile_dir, FileHashMemo* memo) {
  auto hash_of = [memo](const fs::path& path) {
    return memo != nullptr ? memo->hash(path) : hash_file(path);
  };
  const fs::path& root = entry.root == InstallRoot::Game ? skyrim_dir : profile_dir;
  auto target = join_without_links(root, entry.path);
  if (!target.ok()) return std::move(target).take_error();
  auto present = stat_if_present(*target);
  if (!present.ok()) return std::move(present).take_error();
  std::optional<std::string> current;
  // A missing target is no failure: it gives no hash, and its backup is still checked.
  if (present->has_value()) {
    auto hash = hash_of(*target);
    if (!hash.ok()) return std::move(hash).take_error();
    // Mutable and load order files may differ from both recorded hashes; their current hash is
    // still handed back.
    if (!entry.is_mutable && !is_load_order_file(entry) && changed_outside_launcher(entry, *hash)) {
      return fail(path_text(*target) +
                  " was changed outside the launcher. Keep a copy and restore the launcher "
                  "version before switching servers. Originals are in " +
                  path_text(state_dir) + ".");
    }
    current = std::move(hash).value();
  }
  if (entry.backup) {
    auto backup = join_without_links(state_dir, *entry.backup);
    if (!backup.ok()) return std::move(backup).take_error();
    auto hash = hash_of(*backup);
    if (!hash.ok()) return std::move(hash).take_error();
    // A backup recorded without an original hash fails as well, as nothing can prove its bytes.
    if (!entry.original_hash || *hash != *entry.original_hash) {
      return fail("Original file backup is missing/damaged: " + path_text(*backup));
    }
  }
  return current;
}

}  // namespace

// Entries are checked side by side, each on its own, and judged in journal order: the first
// failing entry decides, as if they had been checked one after another.
Result<std::vector<std::optional<std::string>>> hash_previous_activation(
    const Journal& journal, const fs::path& state_dir, const fs::path& skyrim_dir,
    const fs::path& profile_dir, const StopSignal& stop, FileHashMemo* memo,
    const EntryChecked& checked_entry) {
  const std::vector<JournalEntry>& entries = journal.entries;
  // The outer optional is empty until its entry is handled, the inner one when the target does not
  // exist. Each call fills only the slot of its own index, so the slots need no lock.
  std::vector<std::optional<Result<std::optional<std::string>>>> checked(entries.size());
  common::for_each_index(entries.size(), common::usable_cores(), [&](std::size_t i) {
    // Once stopped, the remaining entries get the stop as their error instead of being skipped, so
    // each slot is filled when the loop below reads it.
    if (Status stopped = stop_point(stop); !stopped.ok()) {
      checked[i].emplace(std::move(stopped).take_error());
      return;
    }
    checked[i].emplace(check_entry(entries[i], state_dir, skyrim_dir, profile_dir, memo));
    // Called for entries that failed too, but not for stopped ones, and from whichever thread did
    // the check.
    if (checked_entry) checked_entry(entries[i]);
  });
  std::vector<std::optional<std::string>> hashes;
  hashes.reserve(entries.size());
  for (auto& result : checked) {
    if (!result->ok()) return std::move(*result).take_error();
    hashes.push_back(std::move(*result).value());
  }
  return hashes;
}

// The same full check for callers that need only the verdict; the hashes are dropped.
Status check_previous_activation(const Journal& journal, const fs::path& state_dir,
                                 const fs::path& skyrim_dir, const fs::path& profile_dir,
                                 const StopSignal& stop, FileHashMemo* memo) {
  auto hashes = hash_previous_activation(journal, state_dir, skyrim_dir, profile_dir, stop, memo);
  if (!hashes.ok()) return std::move(hashes).take_error();
  return {};
}

}  // namespace noxar::connection

/*
 * Lists, dismisses and prunes the reports on disk. Both the list and the retention run walk the
 * "reports" folder through list_folder and load each candidate record, so there is no separate
 * index to keep in step. Listing and dismissing hold records_lock; the retention run holds
 * upload_lock instead, so that it does not remove files an upload is using.
 */
#include "crash_reports/store/report_list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "common/text.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"

namespace noxar::crash_reports {
namespace {

struct ListedEntry {
  std::string name;  // as text, invalid bytes replaced
  std::filesystem::path path;
};

// Up to `limit` entries of the folder in the order the system lists them; entries that cannot
// be read are passed over and not counted.
std::vector<ListedEntry> list_folder(const std::filesystem::path& folder, std::size_t limit) {
  std::vector<ListedEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (entries.size() < limit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    // A name with invalid bytes is changed by the replacement and then fails the id check, while
    // the path keeps the real bytes.
    entries.push_back({text::lossy_utf8(raw), folder / std::string(raw)});
  }
  ::closedir(dir);
  return entries;
}

// Gives 0 when the time is missing or is not a non-negative integer, which makes such a report
// sort last and count as old.
std::uint64_t occurred_at(const LocalReport& record) {
  if (!record.report.is_object()) return 0;
  const auto at = record.report.find("occurredAtUnix");
  if (at == record.report.end()) return 0;
  return non_negative_integer(*at).value_or(0);
}

// Keeps the unsigned subtraction from wrapping: 100 minus an age of 300 gives 0, not a huge time
// that would make every report look too old.
std::uint64_t minus_or_zero(std::uint64_t now, std::uint64_t age) {
  return now > age ? now - age : 0;
}

}  // namespace

std::vector<ReportSummary> list_reports(const ReportStore& store) {
  auto guard = store.records_lock->lock_ignoring_poison();
  std::vector<ReportSummary> list;
  for (const ListedEntry& entry : list_folder(store.root / "reports", kMaxListedEntries)) {
    // Names that are not report ids fail here too, so stray entries in the folder drop out without
    // a check of their own.
    auto record = load_local_report(store.root, entry.name);
    if (!record || record->dismissed) continue;
    auto summary = summarize_report(store.root, *record);
    if (!summary) continue;
    list.push_back(std::move(summary).value());
  }
  std::stable_sort(list.begin(), list.end(), [](const ReportSummary& a, const ReportSummary& b) {
    return a.occurred_at_unix > b.occurred_at_unix;
  });
  if (list.size() > kMaxListedReports) list.resize(kMaxListedReports);
  return list;
}

json::Value report_list_to_value(const std::vector<ReportSummary>& list) {
  json::Value array = json::Value::array();
  for (const ReportSummary& summary : list) array.push_back(json::to_value(summary));
  return array;
}

Status dismiss_report(const ReportStore& store, std::string_view id) {
  auto guard = store.records_lock->lock_ignoring_poison();
  auto record = load_local_report(store.root, id);
  if (!record) return std::move(record).take_error();
  record->dismissed = true;
  auto folder = report_folder(store.root, id);
  if (!folder) return std::move(folder).take_error();
  // Written directly, since save_local_report would put the stored flag, still false, back over
  // the new one.
  return write_json_atomically(*folder / "record.json", *record);
}

Status prune_reports(const ReportStore& store) {
  // Only tried, so retention does not wait behind a slow network exchange.
  auto upload = store.upload_lock->try_lock();
  if (!upload || !*upload) return {};

  const std::uint64_t now = unix_now(*store.clock);
  struct Kept {
    std::uint64_t occurred_at;
    std::string id;
  };
  std::vector<Kept> kept;
  for (const ListedEntry& entry : list_folder(store.root / "reports", kMaxPrunedEntries)) {
    if (!is_report_id(entry.name)) continue;
    auto record = load_local_report(store.root, entry.name);
    // Records that load are judged in the second pass, once their order by age is known.
    if (record) {
      kept.push_back({occurred_at(*record), entry.name});
      continue;
    }
    // A folder without a usable record is judged by its own last-write time.
    struct stat info {};
    if (::lstat(entry.path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) continue;
    // With a clock below the maximum age the subtraction in the next test would wrap and condemn
    // every such folder.
    if (now < kMaxReportAgeSeconds) continue;
    if (static_cast<std::uint64_t>(info.st_mtim.tv_sec) < now - kMaxReportAgeSeconds) {
      NOXAR_TRY(delete_report_files(store.root, entry.name));
    }
  }

  // Newest first, so that both the count limit and the dump budget are spent on recent reports.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.occurred_at > b.occurred_at; });
  const std::uint64_t oldest_report = minus_or_zero(now, kMaxReportAgeSeconds);
  const std::uint64_t oldest_dump = minus_or_zero(now, kMaxDumpAgeSeconds);
  std::uint64_t dump_total = 0;
  for (std::size_t position = 0; position < kept.size(); ++position) {
    const Kept& report = kept[position];
    if (position >= kMaxKeptReports || report.occurred_at < oldest_report) {
      NOXAR_TRY(delete_report_files(store.root, report.id));
      continue;
    }
    auto folder = report_folder(store.root, report.id);
    if (!folder) return std::move(folder).take_error();
    const std::filesystem::path dump = *folder / "crash.dmp";
    std::error_code error;
    std::uint64_t size = 0;
    const auto read = std::filesystem::file_size(dump, error);
    if (!error) size = static_cast<std::uint64_t>(read);
    // Saturates instead of wrapping, since a wrapped sum would look small and pass the size limit.
    const std::uint64_t candidate = size > std::numeric_limits<std::uint64_t>::max() - dump_total
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : dump_total + size;
    // A dump that goes is not added to the total, so an older, smaller one may still fit. Recent
    // dumps of 300, 300 and 100 MiB against 512 MiB: the first stays, the second would make 600
    // and goes, the third makes 400 and stays. The report itself remains either way.
    if (report.occurred_at < oldest_dump || candidate > kMaxDumpTotalBytes) {
      std::filesystem::remove(dump, error);
    } else {
      dump_total = candidate;
    }
  }
  return {};
}

}  // namespace noxar::crash_reports

/*
 * Reads, writes and removes the folder of one report, whose main file is "record.json". Each
 * operation first turns the id into a folder through report_folder, so a malformed id fails before
 * the disk is touched. Loading and deleting take no lock of their own, while saving takes
 * records_lock.
 */
#include "crash_reports/store/report_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "crash_reports/common/json_file.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {

Result<LocalReport> load_local_report(const std::filesystem::path& root, std::string_view id) {
  auto folder = report_folder(root, id);
  if (!folder) return std::move(folder).take_error();

  const std::filesystem::path file = *folder / "record.json";
  auto read = platform::read_whole_file(file, {.cap = kMaxRecordBytes});
  if (!read.ok()) {
    switch (read.error->failure) {
      case platform::ReadFailure::kOpen:
      case platform::ReadFailure::kNotRegular:
        return fail("Report not found");
      case platform::ReadFailure::kStat:
        return fail("Report unavailable");
      case platform::ReadFailure::kTooLarge:
      case platform::ReadFailure::kRead:
        return fail("Invalid local report");
    }
  }
  const std::string& text = read.bytes;
  auto record = json::read_text<LocalReport>(text);
  if (!record) return fail("Invalid local report");
  // Saving picks the folder from the id inside the record, so a record copied into another folder
  // must not pass as that folder's own.
  if (record->id != id) return fail("Report ID mismatch");
  return record;
}

Status save_local_report(const ReportStore& store, LocalReport record) {
  auto guard = store.records_lock->lock_ignoring_poison();
  // An upload works on a copy loaded before its network exchange. A dismissal made meanwhile is on
  // disk but not in that copy, and would be lost without this second read.
  auto stored = load_local_report(store.root, record.id);
  if (stored) record.dismissed = stored->dismissed;
  auto folder = report_folder(store.root, record.id);
  if (!folder) return std::move(folder).take_error();
  record.upload_token.reset();
  return write_json_atomically(*folder / "record.json", record);
}

Status delete_report_files(const std::filesystem::path& root, std::string_view id) {
  auto folder = report_folder(root, id);
  if (!folder) return std::move(folder).take_error();

  std::error_code error;
  // The status is that of the entry itself, not of a link's target; otherwise the link test below
  // could not succeed.
  const auto status = std::filesystem::symlink_status(*folder, error);
  if (error || !std::filesystem::exists(status)) return {};
  if (std::filesystem::is_symlink(status)) return {};

  for (const char* name : {"record.json", "session.json", "exception.json", "capture-status.json",
                           "crash.dmp", "crash.pending.dmp"}) {
    std::filesystem::remove(*folder / name, error);
  }
  std::filesystem::remove(*folder, error);
  return {};
}

}  // namespace noxar::crash_reports

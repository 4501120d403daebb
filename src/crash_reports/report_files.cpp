/*
 * Reads, rewrites and removes what is kept in one report's folder, whose path comes from the root
 * and the id. Loading trusts neither the size nor the content on disk: both are checked before a
 * record is handed out. Saving loads the stored record first and carries one flag over from it,
 * all under records_lock. Deleting works through a fixed list of names and takes no lock itself.
 */
#include "crash_reports/report_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "crash_reports/json_file.hpp"
#include "crash_reports/report_ids.hpp"
#include "platform/file_ops.hpp"

namespace noxar::crash_reports {
namespace {

// Returns true only at end of file. A read interrupted by a signal is retried, and on failure
// `out` may hold part of the text.
bool read_all(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
    // The file grew after its size was read; it is refused the same way.
    if (out.size() > kMaxRecordBytes) return false;
  }
}

}  // namespace

Result<LocalReport> load_local_report(const std::filesystem::path& root, std::string_view id) {
  auto folder = report_folder(root, id);
  if (!folder) return std::move(folder).take_error();

  const std::filesystem::path file = *folder / "record.json";
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail("Report not found");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("Report unavailable");
  // Opening a directory read-only succeeds on Linux, so a folder named "record.json" is only
  // noticed here.
  if (S_ISDIR(info.st_mode)) return fail("Report not found");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxRecordBytes) {
    return fail("Invalid local report");
  }

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  if (!read_all(fd.get(), text)) return fail("Invalid local report");
  auto record = json::read_text<LocalReport>(text);
  if (!record) return fail("Invalid local report");
  // The id inside the record must match the folder it was loaded from, so a record copied into
  // another report's folder is refused.
  if (record->id != id) return fail("Report ID mismatch");
  return record;
}

Status save_local_report(const ReportStore& store, LocalReport record) {
  // Held until the return, so two saves cannot interleave between the load and the write.
  auto guard = store.records_lock->lock_ignoring_poison();
  auto stored = load_local_report(store.root, record.id);
  // The stored flag wins over the caller's; without a loadable record the caller's value stands.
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
  const auto status = std::filesystem::symlink_status(*folder, error);
  if (error || !std::filesystem::exists(status)) return {};
  // A linked folder is left alone, since the removals below would otherwise act inside the link's
  // target.
  if (std::filesystem::is_symlink(status)) return {};

  for (const char* name : {"record.json", "session.json", "exception.json", "capture-status.json",
                           "crash.dmp", "crash.pending.dmp"}) {
    std::filesystem::remove(*folder / name, error);
  }
  // This removes only an empty folder, so a file outside the list keeps the folder in place, and
  // the call still reports success.
  std::filesystem::remove(*folder, error);
  return {};
}

}  // namespace noxar::crash_reports

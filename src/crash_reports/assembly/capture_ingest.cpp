/*
 * Goes through the report folders and turns each exception record found there into part of a crash
 * report. A folder counts only if its name is a report id, it holds an exception record and its
 * session.json names the same id. Without a stored record a new report is built from the session;
 * with one, the missing native part is filled in. Running it again changes nothing in a report
 * that already has its native part.
 */
#include "crash_reports/assembly/capture_ingest.hpp"

#include <dirent.h>

#include <string>
#include <system_error>

#include "common/json_record.hpp"
#include "common/text.hpp"
#include "crash_capture/exception_record.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {
namespace {

std::optional<ReportContext> read_session(const std::filesystem::path& folder,
                                          std::string_view id) {
  const auto read =
      platform::read_whole_file(folder / "session.json", {.cap = kMaxSessionFileBytes});
  if (!read.ok()) return std::nullopt;
  auto context = json::read_text<ReportContext>(read.bytes);
  // A session file that names another report is refused, so its facts cannot end up under this id.
  if (!context || context->id != id) return std::nullopt;
  return std::move(context).value();
}

// A record without the watcher's native part gets it, with the exit code it gives.
void complete_record(const ReportStore& store, LocalReport record,
                     const std::filesystem::path& folder) {
  // Once consent is given the record is no longer altered.
  if (record.consented || !record.report.is_object()) return;
  auto crash = record.report.find("crash");
  if (crash != record.report.end()) {
    // A "crash" member that is not an object only comes from an edited file; leave it be.
    if (!crash->is_object()) return;
    const auto native = crash->find("native");
    if (native != crash->end() && !native->is_null()) return;
  }
  const auto capture = read_exception_record(folder);
  if (!capture) return;
  // Indexing adds a missing "crash" as null, which the next line turns into an object.
  json::Value& target = record.report["crash"];
  if (!target.is_object()) target = json::Value::object();
  target["native"] = *capture;
  const auto code = exception_code_value(*capture);
  // An earlier exit code is replaced even when the capture gives none; it then becomes null.
  target["exitCode"] = code ? json::Value(exit_code_text(*code)) : json::Value(nullptr);
  (void)write_json_atomically(folder / "record.json", record);
}

void ingest_entry(const ReportStore& store, const std::string& name) {
  if (!is_report_id(name)) return;
  const std::filesystem::path folder = store.root / "reports" / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / crash_capture::kExceptionFileName, error)) return;
  const auto context = read_session(folder, name);
  if (!context) return;

  // The file exists but may still be unreadable as JSON or too large. The report is then built
  // without an exit code and with the current time.
  const auto capture = read_exception_record(folder);
  std::uint64_t event_time = unix_now(*store.clock);
  std::optional<std::uint32_t> code;
  if (capture) {
    if (capture->is_object()) {
      if (auto at = capture->find("capturedAtUnix"); at != capture->end()) {
        event_time = non_negative_integer(*at).value_or(event_time);
      }
    }
    code = exception_code_value(*capture);
  }

  auto record = load_local_report(store.root, name);
  if (!record) {
    const auto kind = context->target == kTargetLauncher ? kLauncherCrash : kGameCrash;
    // A start of 1000 and an event at 1090 give 90 seconds. An event before the start, as after a
    // clock change, gives 0 instead of wrapping.
    const std::uint64_t elapsed = event_time > context->started ? event_time - context->started : 0;
    (void)build_crash_report(store, *context, kind, code, elapsed);
    return;
  }
  complete_record(store, std::move(record).value(), folder);
}

}  // namespace

// "0x0000000B" gives 11. A missing member, a value that is not a string, no digits, or a stray
// character gives nothing.
std::optional<std::uint32_t> exception_code_value(const json::Value& capture) {
  if (!capture.is_object()) return std::nullopt;
  const auto member = capture.find("exceptionCode");
  if (member == capture.end() || !member->is_string()) return std::nullopt;
  std::string_view text = member->get_ref<const std::string&>();
  while (text.starts_with("0x")) text.remove_prefix(2);
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the value is at most 32 bits wide before the next
    // multiplication and cannot overflow 64 bits, however many digits follow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void ingest_captures(const ReportStore& store) {
  const std::filesystem::path reports = store.root / "reports";
  DIR* dir = ::opendir(reports.c_str());
  if (dir == nullptr) return;
  // Names are gathered and the directory closed before any report is written, so the listing is
  // not read while its folders change. Entries that turn out not to be reports count towards the
  // limit too.
  std::vector<std::string> names;
  while (names.size() < kMaxIngestedEntries) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    names.push_back(text::lossy_utf8(raw));
  }
  ::closedir(dir);
  for (const std::string& name : names) ingest_entry(store, name);
}

}  // namespace noxar::crash_reports

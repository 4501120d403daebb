/*
 * Reads and changes single members of one JSON settings object. A change loads the whole object,
 * replaces one key and writes everything back, so unrelated keys survive. Reading the capture
 * switch takes no lock and treats a missing or malformed file as off.
 */
#include "crash_reports/store/capture_settings.hpp"

#include <string>

#include "crash_reports/common/json_file.hpp"

namespace noxar::crash_reports {
namespace {

std::filesystem::path settings_path(const std::filesystem::path& root) {
  return root / "settings.json";
}

Status set_member(const ReportStore& store, const char* key, json::Value value) {
  // Covers both the read and the write; otherwise two setters running together could each write
  // back the other's old value.
  auto guard = store.records_lock->lock_ignoring_poison();
  json::Value settings = read_capture_settings(store.root);
  // An existing member keeps its place; a new one goes last.
  settings[key] = std::move(value);
  return write_json_atomically(settings_path(store.root), settings);
}

}  // namespace

json::Value read_capture_settings(const std::filesystem::path& root) {
  auto value = read_json_file(settings_path(root), kMaxSettingsBytes);
  if (!value || !value->is_object()) return json::Value::object();
  return std::move(value).value();
}

bool capture_minidumps_enabled(const ReportStore& store) {
  const auto value = read_json_file(settings_path(store.root), kMaxStoreFileBytes);
  if (!value || !value->is_object()) return false;
  auto found = value->find("captureMinidumps");
  return found != value->end() && found->is_boolean() && found->get<bool>();
}

Status set_capture_minidumps(const ReportStore& store, bool enabled) {
  return set_member(store, "captureMinidumps", json::Value(enabled));
}

Status set_report_language(const ReportStore& store, std::string_view language) {
  // Checked before the lock and the read, so a rejected language leaves the file untouched.
  if (language != "de" && language != "en" && language != "ru") {
    return fail("Invalid report language");
  }
  return set_member(store, "language", json::Value(std::string(language)));
}

}  // namespace noxar::crash_reports

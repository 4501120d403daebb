/*
 * Keeps a small record of the launcher's own run and turns what an earlier run left behind into
 * reports. Opening the store takes the instance lock first, then ingests captures, prunes, reports
 * the previous run and only then writes the new open record, because that write replaces the
 * evidence of the previous run. Closing overwrites the record with a clean one. A panic reads the
 * same record to attach its report to the running session's id and start time.
 */
#include "crash_reports/sessions/launcher_session.hpp"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "common/text.hpp"
#include "crash_reports/assembly/capture_ingest.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store/report_list.hpp"

namespace noxar::crash_reports {
namespace {

// A panic without a readable session is taken to have started this long ago.
constexpr std::uint64_t kPanicFallbackSeconds = 60;

std::filesystem::path session_file(const ReportStore& store) {
  return store.root / "launcher-session.json";
}

// The stored session as a generic value; empty when missing, unreadable or not JSON.
std::optional<json::Value> read_launcher_session(const ReportStore& store) {
  return read_json_file(session_file(store), kMaxStoreFileBytes);
}

// The pointer refers into `session` and is valid only while that object lives unchanged. A missing
// session, a non-object and an absent key all give null.
const json::Value* member(const std::optional<json::Value>& session, const char* key) {
  if (!session || !session->is_object()) return nullptr;
  auto found = session->find(key);
  return found == session->end() ? nullptr : &*found;
}

// The id comes from a file and later names a folder, so it has to pass is_report_id before anyone
// uses it.
std::optional<std::string> stored_id(const std::optional<json::Value>& session) {
  const json::Value* id = member(session, "id");
  if (id && id->is_string() && is_report_id(id->get_ref<const std::string&>())) {
    return id->get<std::string>();
  }
  return std::nullopt;
}

// With an unusable stored id the report is still written, under a fresh one.
Result<std::string> stored_id_or_new(const ReportStore& store,
                                     const std::optional<json::Value>& session) {
  if (auto id = stored_id(session)) return std::move(*id);
  return new_report_id(*store.random);
}

std::optional<std::uint64_t> stored_started(const std::optional<json::Value>& session) {
  const json::Value* started = member(session, "started");
  return started ? non_negative_integer(*started) : std::nullopt;
}

// An open record left by a run that never reached its clean exit gets a report, unless one
// already exists for its id (a capture or a panic of that run).
Status report_unclean_previous_run(const ReportStore& store) {
  const auto session = read_launcher_session(store);
  const json::Value* clean = member(session, "clean");
  // Only a literal false counts as an unclean end. A first start without a file, or a record
  // without a boolean "clean", produces no report.
  if (!clean || !clean->is_boolean() || clean->get<bool>()) return {};

  auto id = stored_id_or_new(store, session);
  if (!id) return std::move(id).take_error();
  ReportContext context;
  context.id = std::move(id).value();
  context.started = stored_started(session).value_or(unix_now(*store.clock));
  // A record that exists but fails to load counts as absent here, so a report is built in that
  // case too.
  if (!load_local_report(store.root, context.id)) {
    (void)build_crash_report(store, context, kLauncherExitUnknown, std::nullopt, 0);
  }
  return {};
}

Result<std::string> open_this_run(const ReportStore& store) {
  auto id = new_report_id(*store.random);
  if (!id) return std::move(id).take_error();

  ReportContext context;
  context.target = std::string(kTargetLauncher);
  context.started = unix_now(*store.clock);
  context.id = std::move(id).value();
  auto folder = report_folder(store.root, context.id);
  if (!folder) return std::move(folder).take_error();
  // Written before the launcher record, so an open record on disk refers to a folder that was
  // already set up.
  NOXAR_TRY(write_json_atomically(*folder / "session.json", context));

  json::Value open = json::Value::object();
  open["clean"] = false;
  open["started"] = context.started;
  open["pid"] = static_cast<std::uint32_t>(::getpid());
  open["id"] = context.id;
  // From here on the previous run's record is gone; it must have been evaluated before.
  NOXAR_TRY(write_json_atomically(session_file(store), open));
  return context.id;
}

// With capture on, a crash watcher follows this process into this run's report folder.
void watch_launcher(const ReportStore& store, const std::string& id) {
  if (!capture_minidumps_enabled(store) || !store.spawn_watcher) return;
  std::error_code error;
  // The link names the running executable, and its last component is the process name handed to
  // the watcher.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_filename()) return;
  const auto name = text::utf8_text_or_none(self.filename().native());
  if (!name) return;
  auto folder = report_folder(store.root, id);
  if (!folder) return;
  (void)store.spawn_watcher(static_cast<std::uint32_t>(::getpid()), *folder, *name);
}

void record_panic_report(const ReportStore& store) {
  const auto session = read_launcher_session(store);
  auto id = stored_id_or_new(store, session);
  if (!id) return;
  ReportContext context;
  context.target = std::string(kTargetLauncher);
  context.id = std::move(id).value();
  const std::uint64_t now = unix_now(*store.clock);
  // The comparison keeps the unsigned subtraction from wrapping. Without a stored start, now =
  // 1000 gives 940 and an elapsed time of 60, while now = 40 gives 0 and 40.
  context.started = stored_started(session).value_or(
      now > kPanicFallbackSeconds ? now - kPanicFallbackSeconds : 0);
  // A clock set back since the start gives 0: started = 1000 with now = 900 would otherwise wrap
  // to a huge number.
  const std::uint64_t elapsed = now > context.started ? now - context.started : 0;
  (void)build_crash_report(store, context, kLauncherPanic, std::nullopt, elapsed);
}

}  // namespace

Result<InstanceLock> open_report_store(const ReportStore& store) {
  std::error_code error;
  std::filesystem::create_directories(store.root, error);
  if (error) return fail("Report storage unavailable");

  // The lock file lies in the root, so the folder is created first; nothing else in the store is
  // touched before the lock is held.
  auto locked = platform::FileLock::try_lock_exclusive(store.root / "launcher.lock");
  if (!locked) {
    if (locked.failure() == platform::LockFailure::kOpen) return fail("Launcher lock unavailable");
    return fail("Another launcher instance is running");
  }
  InstanceLock lock = std::move(locked).value();

  // Captures first, so that a captured crash wins over an unknown exit of the same run.
  ingest_captures(store);
  NOXAR_TRY(prune_reports(store));
  NOXAR_TRY(report_unclean_previous_run(store));
  auto id = open_this_run(store);
  if (!id) return std::move(id).take_error();
  watch_launcher(store, *id);
  return lock;
}

Status close_launcher_session(const ReportStore& store) {
  // Read before the closed record replaces it, since that one carries no id.
  const auto session = read_launcher_session(store);
  if (auto id = stored_id(session)) {
    auto folder = report_folder(store.root, *id);
    std::error_code error;
    // A loadable report or an "exception.json" keeps the folder; otherwise the run left nothing
    // worth keeping.
    const bool keep = load_local_report(store.root, *id).ok() ||
                      std::filesystem::is_regular_file(*folder / "exception.json", error);
    if (!keep) (void)delete_report_files(store.root, *id);
  }
  json::Value closed = json::Value::object();
  closed["clean"] = true;
  // In a closed record "started" holds the closing time, not the start of the run.
  closed["started"] = unix_now(*store.clock);
  return write_json_atomically(session_file(store), closed);
}

void record_launcher_panic(const ReportStore& store) {
  // Runs inside the fatal-error hook: nothing may escape from here.
  try {
    record_panic_report(store);
  } catch (...) {
  }
}

}  // namespace noxar::crash_reports

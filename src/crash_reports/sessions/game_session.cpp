/*
 * Carries one game launch from its start to its classification through the shared slot
 * store.game_session. Beginning fills the slot, the watchers read the id from it to find the
 * report folder, and finishing empties it. A watcher called before a session has begun finds the
 * slot empty and does nothing. Each access to the slot happens under its lock.
 */
#include "crash_reports/sessions/game_session.hpp"

#include <system_error>
#include <utility>

#include "crash_capture/helper_capture.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store/report_list.hpp"

namespace noxar::crash_reports {

Status begin_game_crash_session(const ReportStore& store, ReportContext context) {
  // Pruning runs before the new folder exists, so it cannot affect this session; if it fails, no
  // session begins.
  NOXAR_TRY(prune_reports(store));
  auto id = new_report_id(*store.random);
  if (!id) return std::move(id).take_error();
  context.id = std::move(id).value();
  context.target = std::string(kTargetGame);
  context.started = unix_now(*store.clock);

  auto folder = report_folder(store.root, context.id);
  if (!folder) return std::move(folder).take_error();
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return fail("Cannot initialize crash report");
  NOXAR_TRY(write_json_atomically(*folder / "session.json", context));

  // The slot is filled last, once the folder and its file exist, so a watcher never sees an id
  // without a folder. `context` is moved from here and must not be read afterwards.
  auto slot = store.game_session->lock_ignoring_poison();
  *slot = std::move(context);
  return {};
}

void watch_game_process(const ReportStore& store, std::uint32_t pid) {
  if (!capture_minidumps_enabled(store)) return;
  // The lock stays held while the watcher is started, so the session cannot be taken out in
  // between.
  auto slot = store.game_session->lock_ignoring_poison();
  if (!slot->has_value()) return;
  auto folder = report_folder(store.root, (*slot)->id);
  if (!folder || !store.spawn_watcher) return;
  // Started without waiting for it; the session stays current whatever happens.
  (void)store.spawn_watcher(pid, *folder, "SkyrimSE.exe");
}

void watch_world_game(const ReportStore& store, const game_world::CaptureThrough& capture) {
  if (!capture_minidumps_enabled(store) || !capture) return;
  auto slot = store.game_session->lock_ignoring_poison();
  if (!slot->has_value()) return;
  auto folder = report_folder(store.root, (*slot)->id);
  if (!folder) return;
  (void)capture(*folder, crash_capture::helper_capture_writer(*folder));
}

std::optional<ReportSummary> finish_game_crash_session(const ReportStore& store,
                                                       const session::GameStatus& status) {
  if (status.phase != session::GamePhase::kExited &&
      status.phase != session::GamePhase::kExitedEarly) {
    return std::nullopt;
  }
  std::optional<ReportContext> current;
  {
    // The inner scope releases the lock before the slower file work below.
    auto slot = store.game_session->lock_ignoring_poison();
    current = std::exchange(*slot, std::nullopt);
  }
  // The slot is already empty here, whether or not the ids match, so a second ending status
  // returns nothing.
  if (!current || current->operation_id != status.operation_id) return std::nullopt;

  // An empty exit code does not equal 0 and goes on. Code 0 deletes the folder, code 3 gives
  // kGameCrash and no code gives kGameExitUnknown.
  if (status.exit_code == 0u) {
    (void)delete_report_files(store.root, current->id);
    return std::nullopt;
  }
  const auto kind = status.exit_code ? kGameCrash : kGameExitUnknown;
  auto summary =
      build_crash_report(store, *current, kind, status.exit_code, status.elapsed_seconds);
  if (!summary) return std::nullopt;
  return std::move(summary).value();
}

}  // namespace noxar::crash_reports

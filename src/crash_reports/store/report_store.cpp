/*
 * Sets up the shared parts of a store handle and gathers the player values that redaction looks
 * for.
 */
#include "crash_reports/store/report_store.hpp"

#include <utility>

#include "crash_capture/spawn_watcher.hpp"

namespace noxar::crash_reports {

ReportStore::ReportStore(std::filesystem::path root_path, std::filesystem::path log_path,
                         const Clock& clock_source, RandomSource& random_source)
    : root(std::move(root_path)),
      log_file(std::move(log_path)),
      game_session(std::make_shared<Poisonable<std::optional<ReportContext>>>()),
      records_lock(std::make_shared<PoisonableMutex>()),
      upload_lock(std::make_shared<PoisonableMutex>()),
      clock(&clock_source),
      random(&random_source),
      spawn_watcher(crash_capture::spawn_crash_watcher),
      player(std::make_shared<PlayerRegistry>()) {}

KnownValues known_values(const ReportStore& store) {
  // Collected anew on each call, so values learned since the last one count. An empty identity
  // function adds nothing.
  PlayerValues values = store.player->values();
  if (store.identity) values.add(store.identity(*store.environment));
  return KnownValues(values);
}

}  // namespace noxar::crash_reports

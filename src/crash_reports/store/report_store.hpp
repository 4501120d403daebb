#pragma once
// The crash-report store handle. Copies share the game-session slot and both locks, so the
// managed state, the fatal-error hook, the maintenance thread and each game launch see one store.
//
// Lock order: records_lock may be taken while upload_lock is held, never the other way round;
// the game-session lock is never held together with another store lock. A lock whose holder
// failed is taken over as if free.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/lock.hpp"
#include "common/random.hpp"
#include "common/result.hpp"
#include "crash_reports/redaction/known_values.hpp"
#include "crash_reports/store/report_context.hpp"
#include "crash_reports/store/upload_settings.hpp"
#include "windows_diagnostics/system_facts.hpp"

namespace noxar::crash_reports {

struct ReportStore {
  // Touches no file and cannot fail; the start-up creates the root.
  ReportStore(std::filesystem::path root, std::filesystem::path log_file,
              const Clock& clock = system_clock(), RandomSource& random = os_random());

  std::filesystem::path root;
  std::filesystem::path log_file;
  std::shared_ptr<Poisonable<std::optional<ReportContext>>> game_session;
  std::shared_ptr<PoisonableMutex> records_lock;
  std::shared_ptr<PoisonableMutex> upload_lock;
  // Time and report ids; tests hand in their own.
  const Clock* clock;
  RandomSource* random;
  // Where the Documents folder is looked up, and the machine facts of a report.
  const Environment* environment = &process_environment();
  const windows_diagnostics::SystemFacts* system = &windows_diagnostics::system_facts();
  // Starts a crash watcher on a process for a report folder, expecting that executable name.
  std::function<Status(std::uint32_t pid, const std::filesystem::path& folder,
                       const std::string& image_name)>
      spawn_watcher;
  // The crash-report service and the client that reaches it.
  UploadSettings upload;
  // What the launcher learns about the player while it runs (the Steam account, the online
  // account, the Discord user, tokens), and what the system says (OS account, host, home).
  std::shared_ptr<PlayerRegistry> player;
  std::function<PlayerValues(const Environment&)> identity = system_identity;
};

// Everything known about the player now, as redaction looks for it.
KnownValues known_values(const ReportStore& store);

}  // namespace noxar::crash_reports

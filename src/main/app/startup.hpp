#pragma once
// Start-up of the launcher: the set-up hook, the fatal-error hook, window and event-loop events.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/fatal.hpp"
#include "common/result.hpp"
#include "common/shutdown.hpp"
#include "crash_reports/store/report_store.hpp"
#include "crash_reports/store/upload_settings.hpp"
#include "main/app/async_runtime.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "shell/handlers.hpp"

namespace noxar::app {

// The longest the exit waits for running work to reach its next safe point.
inline constexpr std::chrono::seconds kExitWorkWait{5};

// Ends the process at once with code 0: no exit handler and no static object's destructor runs.
[[noreturn]] void end_without_clean_up();

// What the end of the launcher stops and waits for; tests give their own.
struct ExitSources {
  // Requested first: blocking work stops at its next safe point, network transfers end.
  StopSignal* shutdown = &shutdown_signal();
  // The runtime whose blocking work is waited for; null: the launcher's own.
  AsyncRuntime* runtime = nullptr;
  std::chrono::milliseconds wait = kExitWorkWait;
  // Called once the session is closed when work still runs after the wait.
  std::function<void()> end_now = end_without_clean_up;
};

// What the set-up reads from outside; tests give temporary folders and a manual clock.
struct SetupSources {
  const Environment* environment = &process_environment();
  const Clock* clock = &system_clock();
  // The presence worker ticks on its own clock, so a test's manual clock does not spin it.
  const Clock* presence_clock = &system_clock();
  // The crash-report service the store uploads to.
  crash_reports::UploadSettings upload{};
  ExitSources exit{};
};

Status setup_launcher(shell::App& app);
Status setup_launcher_with(shell::App& app, const SetupSources& sources);

// The hook installed by the set-up: logs the failed check's place, records a "launcherPanic"
// report, then runs the hook it replaced.
FatalHook launcher_panic_hook(session::SessionState session, crash_reports::ReportStore store,
                              FatalHook previous);

// Body of the one-shot maintenance thread: waits 60 seconds, then tells the page that the report
// list may have changed. Ends early, doing nothing more, once `stop` is requested.
void report_maintenance_thread(shell::App app, crash_reports::ReportStore store, const Clock& clock,
                               const StopSignal& stop);

void on_window_event(shell::App& app, std::string_view window_label, shell::WindowEvent event);
// At exit the work still running is asked to stop and waited for, for a bounded time, before the
// launcher session is closed. Work that did not end by then would meet the process's own
// clean-up (OpenSSL frees its locks in an exit handler): the process then ends without it.
void on_run_event(shell::App& app, shell::RunEvent event);

// The command dispatcher, the event handlers and the set-up hook.
shell::Handlers launcher_handlers();

}  // namespace noxar::app

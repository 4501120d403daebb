#pragma once
// Start-up of the launcher: the set-up hook, the fatal-error hook, window and event-loop events.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/fatal.hpp"
#include "common/result.hpp"
#include "crash_reports/report_store.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "shell/handlers.hpp"

namespace noxar::app {

inline constexpr std::string_view kVersion = "0.2.1";

// What the set-up reads from outside; tests give temporary folders and a manual clock.
struct SetupSources {
  const Environment* environment = &process_environment();
  const Clock* clock = &system_clock();
  // The presence worker ticks on its own clock, so a test's manual clock does not spin it.
  const Clock* presence_clock = &system_clock();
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
// At exit the launcher's background threads are stopped and joined before the launcher session
// is closed.
void on_run_event(shell::App& app, shell::RunEvent event);

// The command dispatcher, the event handlers and the set-up hook.
shell::Handlers launcher_handlers();

}  // namespace noxar::app

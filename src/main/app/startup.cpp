/*
 * Sets the launcher up, logs its window events and winds it down. Set-up opens the report store in
 * the log folder, starts the session log, installs the fatal hook and registers shared states with
 * the app. Commands and later events find those states by type. At exit the shutdown signal goes
 * out first, background threads and the runtime are waited for, and the launcher session is closed
 * before a forced end is considered.
 */
#include "main/app/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "common/version.hpp"
#include "crash_reports/sessions/launcher_session.hpp"
#include "crash_reports/store/player_memory.hpp"
#include "crash_reports/upload/report_upload.hpp"
#include "discord_presence/presence_state.hpp"
#include "launcher_account/account_service.hpp"
#include "main/app/background_threads.hpp"
#include "main/app/dispatch.hpp"
#include "main/app/launcher_folders.hpp"
#include "platform/process.hpp"
#include "session/launcher_log.hpp"

namespace noxar::app {

using crash_reports::ReportStore;
using session::SessionState;

FatalHook launcher_panic_hook(SessionState session, ReportStore store, FatalHook previous) {
  return [session = std::move(session), store = std::move(store),
          previous = std::move(previous)](const FatalInfo& info) {
    session::append_log_line(session, "launcher panic at " + std::string(info.file) + ":" +
                                          std::to_string(info.line));
    crash_reports::record_launcher_panic(store);
    if (previous) previous(info);
  };
}

// The thread owns its copies of the app and the store but only borrows the clock and the stop
// signal, which must both outlive it.
void report_maintenance_thread(shell::App app, ReportStore store, const Clock& clock,
                               const StopSignal& stop) {
  crash_reports::run_report_maintenance_passes(
      store,
      [&clock, &stop](std::chrono::seconds pause) {
        return !clock.sleep_for_unless_stopped(pause, stop);
      },
      [&app] { app.emit("crash-reports-updated", nullptr); });
}

void end_without_clean_up() {
  // _exit does not write out stdio buffers, so without this flush any text still buffered would be
  // lost.
  std::fflush(nullptr);
  ::_exit(0);
}

Status setup_launcher(shell::App& app) { return setup_launcher_with(app, SetupSources{}); }

// Both returned errors come before the first state is registered, so a refused set-up leaves
// nothing behind in the app.
Status setup_launcher_with(shell::App& app, const SetupSources& sources) {
  const auto log_dir = launcher_log_dir(*sources.environment);
  if (!log_dir) return fail("Launcher log directory is unavailable");

  ReportStore store(*log_dir / "crash-reports", *log_dir / "launcher.log", *sources.clock);
  store.environment = sources.environment;
  store.upload = sources.upload;
  // Ties uploads to the signal that the exit requests first. It has to follow the assignment of
  // upload, which would overwrite it, and precede the copies of the store taken below.
  store.upload.stop = sources.exit.shutdown;
  // Before the start-up builds a report of the previous run, which may have learned the player.
  const std::optional<std::string> remembered = crash_reports::remember_player_values(store);
  auto lock = crash_reports::open_report_store(store);
  if (!lock.ok()) return fail(lock.error());
  // The app keeps the lock from here on; as a local it would end with this function.
  app.manage(std::make_shared<crash_reports::InstanceLock>(std::move(lock).value()));

  SessionState session(*log_dir);
  session::append_log_line_at(session, "launcher started version=" + std::string(kLauncherVersion),
                              unix_seconds(*sources.clock));
  // The text was produced before there was a session to log to, so it is held until now.
  if (remembered) session::append_log_line_at(session, *remembered, unix_seconds(*sources.clock));

  // The hook in force is taken out and passed to the new one, which calls it last, so earlier
  // handling stays in the chain.
  set_fatal_hook(launcher_panic_hook(session, store, take_fatal_hook()));

  app.manage(std::make_shared<SessionState>(session));
  app.manage(std::make_shared<discord_presence::DiscordPresence>(
      discord_presence::start_discord_presence(*sources.presence_clock, *sources.environment)));
  app.manage(std::make_shared<launcher_account::AccountService>(
      launcher_account::create_launcher_account(*sources.clock)));

  // The pointer is copied into the thread's closure because `sources` may be a temporary, as it is
  // in setup_launcher, and gone once set-up returns.
  const Clock* clock = sources.clock;
  app.manage(std::make_shared<ExitSources>(sources.exit));
  auto threads = std::make_shared<BackgroundThreads>();
  app.manage(threads);
  try {
    threads->start([app, store, clock](const StopSignal& stop) {
      report_maintenance_thread(app, store, *clock, stop);
    });
  } catch (const std::system_error& error) {
    raise_fatal(__FILE__, __LINE__, std::string("report maintenance thread: ") + error.what());
  }

  app.manage(std::make_shared<ReportStore>(store));
  return {};
}

void on_window_event(shell::App& app, std::string_view, shell::WindowEvent event) {
  const auto session = app.state<SessionState>();
  // An event that arrives before set-up has registered the session is dropped, as there is no log
  // to write it to.
  if (!session) return;
  switch (event) {
    case shell::WindowEvent::CloseRequested:
      session::append_log_line(*session, "launcher window close requested");
      break;
    case shell::WindowEvent::Destroyed:
      session::append_log_line(*session, "launcher window destroyed");
      break;
    default:
      break;
  }
}

void on_run_event(shell::App& app, shell::RunEvent event) {
  if (event == shell::RunEvent::ExitRequested) {
    if (const auto session = app.state<SessionState>()) {
      session::append_log_line(*session, "launcher event loop exit requested");
    }
  } else if (event == shell::RunEvent::Exit) {
    // Nothing of ours may still run once main() returns and the process's objects go.
    const auto exit = app.state<ExitSources>();
    bool ended = true;
    if (exit) {
      exit->shutdown->request_stop();
      // One deadline covers both waits: with 5 seconds in all, threads that need 3 leave the
      // runtime 2.
      const auto deadline = std::chrono::steady_clock::now() + exit->wait;
      if (const auto threads = app.state<BackgroundThreads>()) {
        ended = threads->stop_and_join_until(deadline);
      }
      AsyncRuntime& runtime = exit->runtime ? *exit->runtime : AsyncRuntime::global();
      // The shutdown call stands before the && so that it runs even when a background thread has
      // already missed the deadline.
      ended = runtime.shutdown_until(deadline) && ended;
    }
    if (const auto presence = app.state<discord_presence::DiscordPresence>()) {
      discord_presence::stop_discord_presence_worker(*presence);
    }
    platform::stop_collecting_orphans();
    if (const auto store = app.state<ReportStore>()) {
      (void)crash_reports::close_launcher_session(*store);
    }
    // `ended` can turn false only in the branch where `exit` was found, so `exit` is not null
    // here.
    if (!ended) exit->end_now();
  }
}

shell::Handlers launcher_handlers() {
  shell::Handlers handlers;
  handlers.command = [](shell::App& app, shell::CommandMessage message) {
    dispatch_command(app, std::move(message));
  };
  handlers.window_event = on_window_event;
  handlers.run_event = on_run_event;
  handlers.setup = [](shell::App& app) { return setup_launcher(app); };
  return handlers;
}

}  // namespace noxar::app

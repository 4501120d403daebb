#pragma once
// What the application gives the window shell: the hooks it calls.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/reply.hpp"

namespace noxar::shell {

enum class WindowEvent {
  CloseRequested,  // the user asked to close the window; closing is never prevented
  Destroyed,       // the window is gone
  Focused,
  Unfocused,
};

enum class RunEvent {
  Ready,          // the event loop is about to start (after the set-up hook)
  ExitRequested,  // the last window is gone
  Exit,           // the loop has ended; the process ends next
};

// Every command message of the page. Runs on the main thread; it answers through msg.reply,
// now or later from any thread.
using CommandHandler = std::function<void(App& app, CommandMessage message)>;
using WindowEventHandler =
    std::function<void(App& app, std::string_view window_label, WindowEvent event)>;
using RunEventHandler = std::function<void(App& app, RunEvent event)>;
// Runs on the main thread once the main window exists and before the event loop starts;
// an error ends start-up.
using SetupHook = std::function<Status(App& app)>;

// The answer to a command nobody handles: "command <name> not found".
inline std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

struct Handlers {
  CommandHandler command;  // null: every command answers with command_not_found_text
  WindowEventHandler window_event;
  RunEventHandler run_event;
  SetupHook setup;
};

}  // namespace noxar::shell

#pragma once
// Drives the real window in-process: a shell with test commands, the GLib loop run until a
// condition holds, and scripts run in the page.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/shell.hpp"

namespace noxar::shell::testing {

// The commands the test page can call:
//   echo        -> the arguments
//   fail        -> error args.text
//   later       -> args, answered from a worker thread
//   emit        -> null; then a worker emits args.count events args.event with {seq}
//   hold        -> unanswered; the reply, the application handle and the arguments are kept in
//                  TestCommands::held
//   game_launch_status -> an idle GameStatus
// Every other name answers "command {} not found".
struct TestCommands {
  struct Held {
    Reply reply;
    App app;  // as the command got it: its events go to the page load that asked
    JsonValue args;
  };
  std::vector<std::thread::id> threads;  // where each command ran
  std::vector<Held> held;
  std::vector<std::thread> workers;
  ~TestCommands();
  void operator()(App& app, CommandMessage message);
};

WindowConfig test_config();

// Runs the default main context until done() or the deadline; returns done().
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until the main view has finished loading its page.
bool wait_for_page(WebKitWebView* view);

// Runs `body` as an async function in the page (it may await) and returns its value as JSON;
// a thrown error or rejection comes back as {"thrown": text}.
JsonValue run_js(WebKitWebView* view, const std::string& body);

// The child mode of the test program: a window with the test commands, until it is closed.
int run_child_shell();

}  // namespace noxar::shell::testing

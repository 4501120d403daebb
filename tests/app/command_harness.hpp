#pragma once
// Runs commands through the dispatcher with a test application, its own runtime and a work
// table the test can change.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "crash_reports/store/report_store.hpp"
#include "fakes/deadline.hpp"
#include "fakes/scratch_dir.hpp"
#include "main/app/dispatch.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"

namespace noxar::app::testing {

struct Answer {
  bool ok = false;
  shell::JsonValue value;
  // The error text, or "<ok>" for a success.
  std::string error() const { return ok ? "<ok>" : value.get<std::string>(); }
};

class CommandHarness {
 public:
  explicit CommandHarness(AsyncRuntime::Options options = {})
      : work(default_command_work()),
        runtime(std::make_unique<AsyncRuntime>(options)),
        app(shell::App::for_tests()),
        session(std::make_shared<session::SessionState>(scratch.path() / "logs")) {
    work.cache_dir = [cache = cache_dir()] { return cache; };
    app.manage(session);
    app.manage(
        std::make_shared<crash_reports::ReportStore>(scratch.path() / "reports", "launcher.log"));
  }
  ~CommandHarness() { runtime->shutdown(); }

  // Sends a command; the future is ready once it is answered.
  std::future<Answer> send(const std::string& name, shell::JsonValue args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Reply reply(nullptr, [promise](shell::Outcome outcome) {
      promise->set_value(Answer{outcome.ok, std::move(outcome.value)});
    });
    const CommandContext context{work, *runtime};
    dispatch_command_with(context, app, shell::CommandMessage{name, std::move(args), reply});
    return future;
  }

  Answer call(const std::string& name, shell::JsonValue args = shell::JsonValue::object()) {
    auto future = send(name, std::move(args));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      return Answer{false, shell::JsonValue("<no answer>")};
    }
    return future.get();
  }

  // The cache folder the harness's work table gives.
  std::filesystem::path cache_dir() const { return scratch.path() / "cache"; }

  // First, so that it is made before and removed after everything that uses it.
  noxar_test::ScratchDir scratch;
  CommandWork work;
  std::unique_ptr<AsyncRuntime> runtime;
  shell::App app;
  std::shared_ptr<session::SessionState> session;
};

}  // namespace noxar::app::testing

/*
 * Checks the process-wide flag that lets only one prepare, join or restore run at a time. A
 * command takes the flag through a guard and frees it on every way out: success, error, exception,
 * bad arguments, missing cache folder or cancellation at shutdown. The tests put stubs into
 * harness.work and use gates to hold work at a known point while other commands are tried. Because
 * the flag outlives each harness, every test has to leave it free for the next one. The fixed
 * texts that commands answer when their work throws are checked here as well.
 */
#include "main/app/operation_flag.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "command_harness.hpp"
#include "common/fatal.hpp"

namespace noxar::app {
namespace {

using namespace std::chrono_literals;
using shell::JsonValue;
using testing::Answer;
using testing::CommandHarness;

const JsonValue kRequest =
    JsonValue::parse(R"({"request":{"ip":"127.0.0.1","port":7777,"operationId":"op"}})");

// A prepare whose work waits until the test lets it finish.
struct HeldWork {
  noxar_test::Gate started;
  noxar_test::Gate release;
  JsonResult result = JsonValue::object();

  // The returned function keeps a pointer to this object, so the HeldWork must outlive any command
  // that runs it.
  auto server_work() {
    return [this](ServerOperation) -> JsonResult {
      // Opened before the wait, so a test that sees started knows the work is running and the flag
      // is taken.
      started.open();
      (void)release.wait();
      return result;
    };
  }
};

TEST(OperationFlagTest, GuardReleasesOnceOnDestructionAndMoves) {
  // Guards against a flag left set by an earlier test in the same process.
  ASSERT_FALSE(operation_in_progress());
  {
    auto guard = try_take_operation_flag();
    ASSERT_TRUE(guard.has_value());
    EXPECT_TRUE(operation_in_progress());
    // A failed attempt gives an empty optional, and destroying that must not free the flag its
    // owner still holds.
    EXPECT_FALSE(try_take_operation_flag().has_value());
    PreparationGuard moved = std::move(*guard);
    // Destroys the moved-from guard. Ownership went to moved, so the flag stays set until moved
    // leaves the scope.
    guard.reset();
    EXPECT_TRUE(operation_in_progress());
  }
  EXPECT_FALSE(operation_in_progress());
}

TEST(OperationFlagTest, RefusesWhileOwnedAndAcceptsAfterTheAnswer) {
  CommandHarness harness;
  HeldWork held;
  harness.work.run_server_operation = held.server_work();
  std::vector<std::string> restores;
  harness.work.restore_original_files = [&](RestoreOperation op) -> JsonResult {
    restores.push_back(op.skyrim_dir.value_or(""));
    return JsonValue::array();
  };

  // Uses send, since call would wait for an answer that the held work cannot give yet.
  auto running = harness.send("prepare_server", kRequest);
  ASSERT_TRUE(held.started.wait());
  EXPECT_EQ(harness.call("join_server", kRequest).error(), "A server is already being prepared");
  EXPECT_EQ(harness.call("prepare_server", kRequest).error(), "A server is already being prepared");
  EXPECT_EQ(harness.call("restore_skyrim", JsonValue::parse(R"({"skyrimDir":"/g"})")).error(),
            "A server is already being prepared");
  // Commands outside the flag still run.
  harness.work.steam_account = [](shell::App&, const std::optional<std::string>&) -> JsonResult {
    return JsonValue("account");
  };
  EXPECT_EQ(harness.call("steam_account").value, "account");
  // The refused restore must be turned away before its work is called, not merely answered with an
  // error.
  EXPECT_TRUE(restores.empty());
  // The refusals must not end or disturb the command that owns the flag.
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);

  held.release.open();
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(running.get().ok);
  // The flag is already free when the answer can be read, so the page may send its next operation
  // at once.
  EXPECT_FALSE(operation_in_progress());
  EXPECT_TRUE(harness.call("restore_skyrim", JsonValue::parse(R"({"skyrimDir":"/g"})")).ok);
  EXPECT_EQ(restores, std::vector<std::string>{"/g"});
}

TEST(OperationFlagTest, ReleasedAfterErrorPanicAndArgumentFailure) {
  CommandHarness harness;
  int calls = 0;
  harness.work.run_server_operation = [&](ServerOperation op) -> JsonResult {
    // The count picks the way out: the first call returns an error, the second throws.
    ++calls;
    EXPECT_TRUE(operation_in_progress());
    if (calls == 1) return Error{"Enter a hostname or IP and a game port from 1 to 65535"};
    throw Panic(FatalInfo{"src/connection/x.cpp", 12, "manifest \"index\" out of range"});
  };

  EXPECT_EQ(harness.call("join_server", kRequest).error(),
            "Enter a hostname or IP and a game port from 1 to 65535");
  EXPECT_FALSE(operation_in_progress());

  const std::string panicked = harness.call("prepare_server", kRequest).error();
  // The task number varies, hence the pattern. The message is shown quoted with its inner quotes
  // escaped, and the source path and line held in FatalInfo do not appear.
  EXPECT_TRUE(std::regex_match(
      panicked, std::regex(R"(Server preparation failed: task \d+ panicked with message )"
                           R"("manifest \\"index\\" out of range")")))
      << panicked;
  EXPECT_FALSE(operation_in_progress());

  EXPECT_EQ(harness.call("prepare_server", JsonValue::object()).error(),
            "invalid args `request` for command `prepare_server`: command prepare_server missing "
            "required key request");
  EXPECT_FALSE(operation_in_progress());
  // The call with bad arguments never reached the work, so the count stays at two.
  EXPECT_EQ(calls, 2);
}

TEST(OperationFlagTest, RestoreAnswersTheBareTaskFailure) {
  CommandHarness harness;
  // An int carries no message, so the text ends after "panicked". Restore also answers without the
  // "Server preparation failed" prefix that prepare uses.
  harness.work.restore_original_files = [](RestoreOperation) -> JsonResult { throw 1; };
  const std::string text = harness.call("restore_skyrim").error();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(task \d+ panicked)"))) << text;
  EXPECT_FALSE(operation_in_progress());
}

TEST(OperationFlagTest, OtherCommandsAnswerTheirFixedFailureText) {
  CommandHarness harness;
  // Takes any arguments, so one stub fits slots with different signatures. Its own text "boom"
  // must not show up in any answer.
  const auto boom = [](auto&&...) -> JsonResult { throw std::runtime_error("boom"); };
  harness.work.steam_account = boom;
  harness.work.launcher_account_status = boom;
  harness.work.launcher_account_logout = boom;
  harness.work.crash_reports_list = boom;
  harness.work.crash_report_submit = boom;
  harness.work.crash_report_export = boom;
  // Complete arguments, so that submit and export get past decoding and fail in their work.
  const JsonValue upload =
      JsonValue::parse(R"({"id":"a","comment":"c","contact":"","includeDump":true})");
  EXPECT_EQ(harness.call("steam_account").error(), "Steam account lookup failed");
  EXPECT_EQ(harness.call("launcher_account_status").error(), "accountUnavailable");
  EXPECT_EQ(harness.call("launcher_account_logout").error(), "accountUnavailable");
  EXPECT_EQ(harness.call("crash_reports_list").error(), "Cannot list reports");
  EXPECT_EQ(harness.call("crash_report_submit", upload).error(), "Report task failed");
  EXPECT_EQ(harness.call("crash_report_export", upload).error(), "Export task failed");
}

TEST(OperationFlagTest, MissingCacheFolderReleasesTheFlag) {
  CommandHarness harness;
  harness.work.cache_dir = [] { return std::optional<std::filesystem::path>(); };
  bool ran = false;
  harness.work.run_server_operation = [&](ServerOperation) -> JsonResult {
    ran = true;
    return JsonValue::object();
  };
  harness.work.restore_original_files = [](RestoreOperation) -> JsonResult {
    return JsonValue::array();
  };
  EXPECT_EQ(harness.call("prepare_server", kRequest).error(),
            "Launcher cache directory unavailable");
  EXPECT_FALSE(ran);
  // Restore needs the same flag, so its success shows that the failed prepare gave it back.
  EXPECT_TRUE(harness.call("restore_skyrim").ok);
}

TEST(OperationFlagTest, HandOverCarriesRequestLaunchCacheAndSession) {
  CommandHarness harness;
  std::optional<ServerOperation> seen;
  harness.work.run_server_operation = [&](ServerOperation op) -> JsonResult {
    // These checks run inside the work, on the operation it was handed, before the command
    // answers.
    EXPECT_EQ(op.request.ip, "127.0.0.1");
    EXPECT_EQ(op.request.port, 7777);
    EXPECT_EQ(op.request.operation_id, "op");
    EXPECT_EQ(op.reports.root, harness.app.state<crash_reports::ReportStore>()->root);
    EXPECT_TRUE(op.launch);
    EXPECT_EQ(op.cache_dir, harness.cache_dir());
    EXPECT_EQ(op.session.log_path(), harness.session->log_path());
    // Starts a launch on the handed-over copy; the check after the call looks for it on the
    // harness's own session.
    EXPECT_TRUE(op.session.try_begin_game_launch());
    return JsonValue::object();
  };
  EXPECT_TRUE(harness.call("join_server", kRequest).ok);
  // The copy shares the busy flag with the managed state.
  EXPECT_TRUE(session::is_game_launch_busy(*harness.session));
}

TEST(OperationFlagTest, DiscardedTaskReleasesTheFlag) {
  // With a single blocking thread, the held list keeps the prepare in the queue, so shutdown meets
  // a task that has not started.
  CommandHarness harness(AsyncRuntime::Options{.workers = 1, .max_blocking_threads = 1});
  noxar_test::Gate list_started;
  noxar_test::Gate list_release;
  harness.work.crash_reports_list = [&](shell::App&, std::string_view) -> JsonResult {
    list_started.open();
    (void)list_release.wait();
    return JsonValue::array();
  };
  bool prepare_ran = false;
  harness.work.run_server_operation = [&](ServerOperation) -> JsonResult {
    prepare_ran = true;
    return JsonValue::object();
  };

  auto list = harness.send("crash_reports_list", JsonValue::object());
  ASSERT_TRUE(list_started.wait());
  auto prepare = harness.send("prepare_server", kRequest);
  // The prepare is queued behind the only pool thread; wait until it holds the flag.
  ASSERT_TRUE(noxar_test::eventually(operation_in_progress));

  // Shutdown runs on its own thread so the test can watch the prepare's answer while the list is
  // still held.
  std::thread stopper([&] { harness.runtime->shutdown(); });
  const bool answered = prepare.wait_for(20s) == std::future_status::ready;
  // Opened and joined before the assertion below. Leaving the test early with stopper still
  // joinable would terminate the process.
  list_release.open();
  noxar_test::join_within(stopper, "the runtime's shutdown");
  ASSERT_TRUE(answered);
  const std::string text = prepare.get().error();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(Server preparation failed: task \d+ was cancelled)")))
      << text;
  EXPECT_FALSE(operation_in_progress());
  EXPECT_FALSE(prepare_ran);
  // Work that had already started is not discarded: the list finishes and answers normally.
  ASSERT_EQ(list.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(list.get().ok);
}

}  // namespace
}  // namespace noxar::app

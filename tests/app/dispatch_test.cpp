/*
 * Checks the command table from the page's side: its names, how arguments are decoded, which
 * thread answers, and the exact result or error text. All tests but the first build a
 * CommandHarness and send commands by name with JSON arguments. Where a test needs its own work,
 * it assigns a function to a slot in harness.work before sending, so decoding and dispatch run as
 * usual around the stub. harness.send returns a future that can be polled; harness.call returns
 * the finished Answer. The tests that use real folder checks also look at the process-wide
 * operation flag, which has to be free again after every failure.
 */
#include "main/app/dispatch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "command_harness.hpp"
#include "fakes/file_text.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app {
namespace {

using shell::JsonValue;
using testing::Answer;
using testing::CommandHarness;

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// The page's commands.ts lists every command it may send; a name on one side only compiles on
// both and fails when the player gets there.
std::vector<std::string> page_command_names() {
  // The page's source is read at run time, so the test needs the source tree at the path compiled
  // in as NOXAR_SOURCE_DIR.
  const std::string source =
      noxar_test::slurp(std::filesystem::path(NOXAR_SOURCE_DIR) / "frontend/src/commands.ts");
  const std::size_t begin = source.find("export interface Commands {");
  // The block ends at the first closing brace in column zero; indented braces inside an entry do
  // not end it.
  const std::size_t end = source.find("\n}", begin);
  // An empty list stands for "interface not found". The caller asserts on it, so a renamed
  // interface fails there with a clear cause.
  if (begin == std::string::npos || end == std::string::npos) return {};
  std::vector<std::string> names;
  std::istringstream lines(source.substr(begin, end - begin));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // For "  steam_account: {" first is 2 and colon is 15, which gives the 13 characters of
    // steam_account. Every line with a colon yields a name, so an entry with its argument types
    // has to stay on one line.
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t colon = line.find(':');
    if (first == std::string::npos || colon == std::string::npos || colon < first) continue;
    names.push_back(line.substr(first, colon - first));
  }
  return names;
}

TEST(CommandTableTest, NamesEachCommandOnce) {
  std::vector<std::string> native;
  for (const CommandRecord& record : command_table()) native.emplace_back(record.name);
  const std::vector<std::string> page = page_command_names();
  ASSERT_FALSE(page.empty());
  // Comparing sizes finds repeats that the set comparison below would hide: a, a, b makes a set of
  // 2 from a list of 3.
  EXPECT_EQ(std::set<std::string>(native.begin(), native.end()).size(), native.size());
  EXPECT_EQ(std::set<std::string>(page.begin(), page.end()).size(), page.size());
  // Sets compare without regard to order, so the two lists may be sorted differently.
  EXPECT_EQ(std::set<std::string>(native.begin(), native.end()),
            std::set<std::string>(page.begin(), page.end()));
}

// Main-thread commands answer before the dispatcher returns; the blocking ones are left to the
// runtime.
TEST(CommandTableTest, EachCommandRunsWhereTheTableSays) {
  CommandHarness harness(AsyncRuntime::Options{.workers = 1});
  // One stub fits three slots because they share a signature. It answers at once, so any delay
  // seen below comes from where a command runs and not from its work.
  const auto fixed = [](shell::App&, const FolderQuery&) -> JsonResult { return JsonValue(1); };
  harness.work.check_skyrim_install = fixed;
  harness.work.check_skyrim_environment = fixed;
  harness.work.import_noxar_settings = fixed;
  harness.work.restore_original_files = [](RestoreOperation) -> JsonResult { return 1; };
  harness.work.steam_account = [](shell::App&, const std::optional<std::string>&) -> JsonResult {
    return 1;
  };
  // The only worker is held, so nothing handed to the runtime can answer yet.
  noxar_test::Gate held;
  noxar_test::Gate release;
  harness.runtime->spawn([&] {
    held.open();
    (void)release.wait();
  });
  // Sending starts only after the worker has reported itself busy. Without this wait a command
  // could reach the worker first and answer early.
  ASSERT_TRUE(held.wait());

  std::vector<std::future<Answer>> answers;
  for (const CommandRecord& record : command_table()) {
    // Arguments are empty, so commands with required keys answer with an error. Only the moment of
    // the answer counts here, not its content.
    answers.push_back(harness.send(std::string(record.name), JsonValue::object()));
    // A wait of zero seconds polls the future without blocking.
    const bool answered = answers.back().wait_for(std::chrono::seconds(0)) ==
                          std::future_status::ready;
    // The comparison works both ways: a main-thread command that answers late fails, and so does a
    // blocking one that answers early.
    EXPECT_EQ(answered, std::holds_alternative<MainThreadRun>(record.run)) << record.name;
  }
  // Frees the worker, so the commands queued behind it can now run and answer.
  release.open();
  for (auto& answer : answers) {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

TEST(CommandTableTest, BadArgumentsAnswerWithExactTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The rows cover unknown names, missing keys and wrong types. Names match by exact case, and
  // null for a required boolean is a wrong type, not a missing key. One error is reported at a
  // time: the crash_report_export row also lacks includeDump, yet the text names comment. A null
  // skyrimDir is accepted, so the row that sends it fails on language instead.
  const Case cases[] = {
      {"foo", "{}", "command foo not found"},
      {"Game_Launch_Status", "{}", "command Game_Launch_Status not found"},
      {"import_server_build", R"({"buildDir":"/srv/build"})",
       "invalid args `connectHost` for command `import_server_build`: command "
       "import_server_build missing required key connectHost"},
      {"import_server_build", R"({"connectHost":"h"})",
       "invalid args `buildDir` for command `import_server_build`: command import_server_build "
       "missing required key buildDir"},
      {"set_crash_capture", R"({"enabled":"true"})",
       "invalid args `enabled` for command `set_crash_capture`: invalid type: string \"true\", "
       "expected a boolean"},
      {"set_crash_capture", R"({"enabled":null})",
       "invalid args `enabled` for command `set_crash_capture`: invalid type: null, expected a "
       "boolean"},
      {"check_skyrim_install", R"({"skyrimDir":5})",
       "invalid args `skyrimDir` for command `check_skyrim_install`: invalid type: integer `5`, "
       "expected a string"},
      {"check_skyrim_environment_with_language", R"({"skyrimDir":null,"language":false})",
       "invalid args `language` for command `check_skyrim_environment_with_language`: invalid "
       "type: boolean `false`, expected a string"},
      {"launcher_account_begin", "{}",
       "invalid args `language` for command `launcher_account_begin`: command "
       "launcher_account_begin missing required key language"},
      {"crash_report_dismiss", R"({"id":["a"]})",
       "invalid args `id` for command `crash_report_dismiss`: invalid type: sequence, expected a "
       "string"},
      {"discord_presence_update", "{}",
       "invalid args `request` for command `discord_presence_update`: command "
       "discord_presence_update missing required key request"},
      {"prepare_server", R"({"request":"ip"})",
       "invalid args `request` for command `prepare_server`: invalid type: string \"ip\", "
       "expected struct ConnectRequest"},
      {"join_server", "{}",
       "invalid args `request` for command `join_server`: command join_server missing required "
       "key request"},
      {"crash_report_submit", R"({"id":"a","comment":"","contact":""})",
       "invalid args `includeDump` for command `crash_report_submit`: command "
       "crash_report_submit missing required key includeDump"},
      {"crash_report_export", R"({"id":"a","comment":1,"contact":""})",
       "invalid args `comment` for command `crash_report_export`: invalid type: integer `1`, "
       "expected a string"},
      {"restore_skyrim", R"({"skyrimDir":{}})",
       "invalid args `skyrimDir` for command `restore_skyrim`: invalid type: map, expected a "
       "string"},
  };
  // No slot is replaced, because each row has to fail before any work is called.
  CommandHarness harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(harness.call(c.command, parse(c.args)).error(), c.error);
  }
}

TEST(CommandTableTest, ArgumentsReachTheWorkDecoded) {
  CommandHarness harness;
  std::vector<std::string> seen;
  harness.work.check_skyrim_install = [&](shell::App&, const FolderQuery& q) -> JsonResult {
    seen.push_back(q.skyrim_dir.value_or("<none>") + "|" + q.language.value_or("<none>"));
    return JsonValue("checked");
  };
  harness.work.set_crash_capture = [&](shell::App&, std::string_view, bool enabled) -> JsonResult {
    seen.push_back(enabled ? "on" : "off");
    return JsonValue(nullptr);
  };

  const Answer empty = harness.call("check_skyrim_install_with_language", parse("{}"));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, "checked");
  // The language-less form passes no language even when one is sent; unknown keys are ignored.
  EXPECT_TRUE(
      harness.call("check_skyrim_install", parse(R"({"skyrimDir":"D:/S","language":"de","x":1})"))
          .ok);
  EXPECT_TRUE(harness.call("check_skyrim_install_with_language",
                           parse(R"({"skyrimDir":null,"language":"ru"})"))
                  .ok);
  const Answer set = harness.call("set_crash_capture", parse(R"({"enabled":false})"));
  EXPECT_TRUE(set.ok);
  // Success with a null value is still an answer; ok tells it apart from an error.
  EXPECT_TRUE(set.value.is_null());
  // One entry per call, in call order. The second shows the dropped language, and "off" shows that
  // false arrived as a boolean.
  EXPECT_EQ(seen, (std::vector<std::string>{"<none>|<none>", "D:/S|<none>", "<none>|ru", "off"}));
}

// The harness manages no presence and no account: the work names the command it was called by.
TEST(CommandTableTest, AMissingStateIsNamedWithItsCommand) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  // The arguments are complete on purpose. Decoding comes before the state lookup, so
  // launcher_account_begin with an empty object would answer the missing language instead of the
  // missing account.
  const Case cases[] = {
      {"discord_presence_update", R"({"request":{"mode":"disabled","language":"en"}})", "presence"},
      {"discord_presence_status", "{}", "presence"},
      {"launcher_account_begin", R"({"language":"en"})", "account"},
      {"launcher_account_cancel", "{}", "account"},
      {"launcher_account_status", "{}", "account"},
      {"launcher_account_logout", "{}", "account"},
  };
  CommandHarness harness;
  for (const Case& c : cases) {
    // Key and command are both put into the text, as in: state not managed for field `account` on
    // command `launcher_account_cancel`.
    EXPECT_EQ(harness.call(c.command, parse(c.args)).error(),
              std::string("state not managed for field `") + c.key + "` on command `" +
                  c.command + "`");
  }
}

// Without a report store, each report command's work names the command it was called by.
TEST(CommandTableTest, AMissingReportStoreIsNamedWithItsCommand) {
  const std::pair<const char*, const char*> cases[] = {
      {"crash_capture_setting", "{}"},
      {"set_crash_capture", R"({"enabled":true})"},
      {"crash_reports_list", "{}"},
      {"crash_report_submit", R"({"id":"a","comment":"","contact":"","includeDump":false})"},
      {"crash_report_export", R"({"id":"a","comment":"","contact":"","includeDump":false})"},
      {"crash_report_dismiss", R"({"id":"a"})"},
      {"set_crash_report_language", R"({"language":"de"})"},
  };
  CommandHarness harness;
  // Swaps the harness's app, which does manage a report store, for a fresh one without it. This
  // has to happen before the first call.
  harness.app = shell::App::for_tests();
  for (const auto& [command, args] : cases) {
    EXPECT_EQ(harness.call(command, parse(args)).error(),
              std::string("state not managed for field `reports` on command `") + command + "`");
  }
}

TEST(CommandTableTest, WorkErrorsPassUnchanged) {
  CommandHarness harness;
  harness.work.set_crash_report_language = [](shell::App&, std::string_view,
                                              const std::string&) -> JsonResult {
    // "fr" is a well-formed string, so decoding lets it through and the refusal comes from the
    // work. Its text must arrive with no prefix or command name added.
    return Error{"Invalid report language"};
  };
  EXPECT_EQ(harness.call("set_crash_report_language", parse(R"({"language":"fr"})")).error(),
            "Invalid report language");
}

TEST(CommandTableTest, GameLaunchStatusAnswersTheSessionRecord) {
  CommandHarness harness;
  Answer idle = harness.call("game_launch_status");
  ASSERT_TRUE(idle.ok);
  // The whole dump is compared, which fixes the order of the keys as well as their values. While
  // idle, pid is present as null but exitCode is left out altogether.
  EXPECT_EQ(idle.value.dump(),
            R"({"operationId":"","phase":"idle","pid":null,"elapsedSeconds":0,"diagnosticsPath":")" +
                harness.session->log_path().string() + R"("})");

  // Changes the session that the command reads, so the next answer has to reflect the new state
  // and not a stored copy.
  harness.session->with_status([](session::GameStatus& s) {
    s.operation_id = "op-1";
    s.phase = session::GamePhase::kExitedEarly;
    s.pid = 4242;
    s.elapsed_seconds = 12;
    // The value is above 2147483647, so it survives only if the exit code is never narrowed to a
    // signed 32-bit number.
    s.exit_code = 3221225477u;
  });
  Answer ended = harness.call("game_launch_status");
  ASSERT_TRUE(ended.ok);
  EXPECT_EQ(ended.value["phase"], "exitedEarly");
  EXPECT_EQ(ended.value["pid"], 4242);
  EXPECT_EQ(ended.value["exitCode"], 3221225477u);
  // The exit code is the last member, added after the fields that the idle answer already has.
  EXPECT_EQ(ended.value.back(), 3221225477u);
}

TEST(CommandTableTest, PrepareAndJoinOfAFolderWithoutTheGameAnswerItsTextAndFreeTheFlag) {
  CommandHarness harness;
  join::ServerSystem system = join::installed_server_system();
  // Replaces only the check for a running game, so a game process on the machine cannot decide the
  // result. The other folder checks stay as installed.
  system.folders.ensure_skyrim_not_running = [] { return Status{}; };
  harness.work.run_server_operation = work::server_work(system);
  const auto empty = harness.scratch.path() / "no-game-here";
  std::filesystem::create_directories(empty);
  JsonValue args = parse(R"({"request":{"ip":"127.0.0.1","port":1,"operationId":"o"}})");
  // The path is set on the parsed value instead of being pasted into the JSON text, so it needs no
  // escaping.
  args["request"]["skyrimDir"] = empty.string();
  // The second command also proves the release: with the flag still held it would be refused as
  // already being prepared, not with the folder text.
  for (const char* name : {"prepare_server", "join_server"}) {
    EXPECT_EQ(harness.call(name, args).error(),
              "Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
    EXPECT_FALSE(operation_in_progress());
  }
  // A rejected folder must be left as it was, without the launcher's own directory inside it.
  EXPECT_FALSE(std::filesystem::exists(empty / ".noxar-launcher"));
}

TEST(CommandTableTest, SteamAccountAnswersTheFolderTextBeforeAnySteamQuery) {
  CommandHarness harness;
  const auto empty = harness.scratch.path() / "no-game-here";
  std::filesystem::create_directories(empty);
  // No fake Steam library is set up here; the answer has to come from the folder check alone.
  EXPECT_EQ(harness.call("steam_account", JsonValue{{"skyrimDir", empty.string()}}).error(),
            "Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
}

TEST(CommandTableTest, RestoreOfAFolderWithoutTheGameAnswersItsTextAndFreesTheFlag) {
  CommandHarness harness;
  // Other tests run stand-in games; this one must not see them in the process list.
  connection::GameFolders game = connection::installed_game_folders();
  game.ensure_skyrim_not_running = [] { return Status{}; };
  harness.work.restore_original_files = work::restore_work(game);
  const auto empty = harness.scratch.path() / "no-game-here";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(harness.call("restore_skyrim", JsonValue{{"skyrimDir", empty.string()}}).error(),
            "Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
  // The restore shares its flag with prepare and join, so a leak here would block those commands
  // too.
  EXPECT_FALSE(operation_in_progress());
  EXPECT_FALSE(std::filesystem::exists(empty / ".noxar-launcher"));
}

}  // namespace
}  // namespace noxar::app

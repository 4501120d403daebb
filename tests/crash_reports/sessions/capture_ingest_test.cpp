// Start-up: captures left by crash watchers, pruning, and the watcher on the launcher itself;
// game sessions: pruning before a session and the watcher on the game.

#include "crash_reports/assembly/capture_ingest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "crash_reports/sessions/game_session.hpp"
#include "crash_reports/sessions/launcher_session.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store_fixture.hpp"

namespace noxar::crash_reports::testing {
namespace {

// Lays out report folders as a crash watcher leaves them, a session file beside a capture file,
// and opens the store to see which become reports. Opening the store also prunes old reports,
// deals with a launcher session that did not end cleanly and, if captures are enabled, starts a
// watcher on the launcher. The fixture records requested watchers in a list instead of starting
// processes, so the tests can check the process ID, folder and image name. The last tests do the
// same for a game session, whose start prunes too.
std::string id_of(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

class IngestTest : public StoreTest {
 protected:
  fs::path folder(const std::string& id) const { return root() / "reports" / id; }

  // An explicit session ID makes the file disagree with its folder's name; left empty, the two
  // agree. The default start, 50 seconds before the test's present, is what the elapsed times
  // below are counted from.
  void session(const std::string& id, const std::string& target = "game",
               std::uint64_t started = kNow - 50, const std::string& session_id = "") {
    ReportContext context;
    context.target = target;
    context.started = started;
    context.id = session_id.empty() ? id : session_id;
    context.game = "";
    put(folder(id) / "session.json", json::to_compact(json::to_value(context)));
  }
  void capture(const std::string& id, const std::string& json) {
    put(folder(id) / "exception.json", json);
  }
  // Gives nothing instead of failing the test, so the caller decides whether a missing record is
  // an error.
  std::optional<LocalReport> record(const std::string& id) {
    auto loaded = load_local_report(root(), id);
    if (!loaded) return std::nullopt;
    return loaded.value();
  }
  // Tests that just check the result let it go at the end of the statement, together with the lock
  // inside it.
  Result<InstanceLock> start() { return open_report_store(make_store()); }
};

// The first session started at 1699999950 and was captured at 1699999990: 40 seconds. The second
// capture has no time, so the present is used: 50 seconds. The third started after its capture,
// and the difference must stop at 0, since an unsigned subtraction would wrap to a huge number.
TEST_F(IngestTest, CapturesBecomeReports) {
  session(id_of(1), "game");
  capture(id_of(1), R"({"capturedAtUnix":1699999990,"exceptionCode":"0xC0000005"})");
  session(id_of(2), "launcher");
  capture(id_of(2), R"({"exceptionCode":"c0000005"})");
  session(id_of(3), "game", kNow + 100);  // started after the capture time: elapsed 0
  capture(id_of(3), R"({"capturedAtUnix":1699999990})");
  ASSERT_TRUE(start().ok());

  auto game = record(id_of(1));
  ASSERT_TRUE(game);
  EXPECT_EQ(game->report["eventKind"], "gameCrash");
  EXPECT_EQ(game->report["crash"]["exitCode"], "0xC0000005");
  EXPECT_EQ(game->report["occurredAtUnix"], 1699999990u);
  EXPECT_EQ(game->report["timeline"]["elapsedSeconds"], 40u);
  EXPECT_EQ(game->report["crash"]["native"]["exceptionCode"], "0xC0000005");

  auto launcher = record(id_of(2));
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->report["eventKind"], "launcherCrash");
  // The capture wrote the code in small letters without a prefix; the report has one fixed form
  // for it.
  EXPECT_EQ(launcher->report["crash"]["exitCode"], "0xC0000005");
  EXPECT_EQ(launcher->report["occurredAtUnix"], kNow);
  EXPECT_EQ(launcher->report["timeline"]["elapsedSeconds"], 50u);

  auto late = record(id_of(3));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->report["timeline"]["elapsedSeconds"], 0u);
  EXPECT_TRUE(late->report["crash"]["exitCode"].is_null());
}

// The prefix "0x" may be missing or even repeated, and a plus sign is accepted, but a capital "X"
// is not. "100000000" is 2^32, one more than 32 bits can hold. A number instead of a string, or a
// capture that is no object, gives no code and no error.
TEST_F(IngestTest, ExceptionCodeForms) {
  struct Row {
    const char* capture;
    std::optional<std::uint32_t> code;
  };
  for (const Row& row :
       {Row{R"({"exceptionCode":"0xC0000005"})", 0xC0000005u},
        Row{R"({"exceptionCode":"C0000005"})", 0xC0000005u},
        Row{R"({"exceptionCode":"0x0x1f"})", 0x1Fu}, Row{R"({"exceptionCode":"+ff"})", 0xFFu},
        Row{R"({"exceptionCode":"0XC0000005"})", std::nullopt},
        Row{R"({"exceptionCode":"100000000"})", std::nullopt},
        Row{R"({"exceptionCode":"0x"})", std::nullopt},
        Row{R"({"exceptionCode":"-1"})", std::nullopt}, Row{R"({"exceptionCode":5})", std::nullopt},
        Row{R"([])", std::nullopt}}) {
    EXPECT_EQ(exception_code_value(json::parse(row.capture).value()), row.code) << row.capture;
  }
}

// Each folder breaks one condition and leaves the others met, so a failure points to the rule
// concerned. Start-up itself must succeed in spite of them.
TEST_F(IngestTest, EntriesThatAreNotIngested) {
  // A valid session and capture in a folder named with capital letters, which does not count as a
  // report ID.
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789";
  session(upper);
  capture(upper, "{}");
  session(id_of(1));                           // no capture
  session(id_of(2), "game", kNow, id_of(99));  // session id differs from the folder
  capture(id_of(2), "{}");
  session(id_of(3));
  // Trailing blanks keep the JSON valid, so only the size of the session file can rule this folder
  // out.
  put(folder(id_of(3)) / "session.json",
             slurp(folder(id_of(3)) / "session.json") + std::string(65'536, ' '));
  capture(id_of(3), "{}");
  session(id_of(4));
  fs::create_directories(folder(id_of(4)) / "exception.json");  // a folder, not a file
  ASSERT_TRUE(start().ok());
  for (const std::string& id : {id_of(1), id_of(2), id_of(3), id_of(4)}) {
    EXPECT_FALSE(fs::exists(folder(id) / "record.json")) << id;
  }
  EXPECT_FALSE(fs::exists(root() / "reports" / upper / "record.json"));
}

// An oversized capture loses its content but not its report, unlike an oversized session file,
// which rules the folder out. The time falls back to the present instead of the 5 in the file, and
// code and native part are null.
TEST_F(IngestTest, LargeCaptureStillGivesAReport) {
  session(id_of(1));
  capture(id_of(1),
          R"({"capturedAtUnix":5,"exceptionCode":"1","pad":")" + std::string(65'536, 'x') + "\"}");
  ASSERT_TRUE(start().ok());
  auto report = record(id_of(1));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->report["occurredAtUnix"], kNow);
  EXPECT_TRUE(report->report["crash"]["exitCode"].is_null());
  EXPECT_TRUE(report->report["crash"]["native"].is_null());
}

// Five records that exist before ingestion. The first has a null native part and gets it filled
// in, with its exit code replaced and its event kind kept. The second has no crash part and gets
// one. The other three must stay as they are: one is consented, so what the user agreed to send
// may not change; one already has a native part; one has a string where an object belongs.
TEST_F(IngestTest, ExistingRecordGetsTheNativePart) {
  session(id_of(1), "launcher");
  capture(id_of(1), R"({"exceptionCode":"0x80000003","capturedAtUnix":1699999999})");
  const std::string base =
      R"(,"dismissed":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})";
  auto write_record = [&](const std::string& id, const std::string& report, bool consented) {
    put(folder(id) / "record.json", R"({"id":")" + id + R"(","report":)" + report +
                                               R"(,"consented":)" + (consented ? "true" : "false") +
                                               base);
  };
  write_record(
      id_of(1),
      R"({"eventKind":"launcherPanic","occurredAtUnix":1700000000,"crash":{"exitCode":"x","native":null}})",
      false);
  session(id_of(2), "launcher");
  capture(id_of(2), R"({"exceptionCode":"1"})");
  write_record(id_of(2), R"({"eventKind":"launcherPanic","occurredAtUnix":1700000000})", false);
  session(id_of(3), "launcher");
  capture(id_of(3), R"({"exceptionCode":"1"})");
  const std::string consented = R"({"occurredAtUnix":1700000000,"crash":{"native":null}})";
  write_record(id_of(3), consented, true);
  session(id_of(4), "launcher");
  capture(id_of(4), R"({"exceptionCode":"1"})");
  write_record(id_of(4), R"({"occurredAtUnix":1700000000,"crash":{"native":{"a":1}}})", false);
  session(id_of(5), "launcher");
  capture(id_of(5), R"({"exceptionCode":"1"})");
  write_record(id_of(5), R"({"occurredAtUnix":1700000000,"crash":"odd"})", false);
  ASSERT_TRUE(start().ok());

  auto one = record(id_of(1));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->report["eventKind"], "launcherPanic");
  EXPECT_EQ(one->report["crash"]["exitCode"], "0x80000003");
  EXPECT_EQ(one->report["crash"]["native"]["capturedAtUnix"], 1699999999);
  auto two = record(id_of(2));
  ASSERT_TRUE(two);
  // The capture's own text "1" stays in the native part, while the exit code is padded to eight
  // digits.
  EXPECT_EQ(json::to_compact(two->report["crash"]),
            R"({"native":{"exceptionCode":"1"},"exitCode":"0x00000001"})");
  EXPECT_TRUE(record(id_of(3))->report["crash"]["native"].is_null());
  EXPECT_EQ(record(id_of(4))->report["crash"]["native"], json::parse(R"({"a":1})").value());
  EXPECT_EQ(record(id_of(5))->report["crash"], "odd");
}

// The launcher's session file says it did not end cleanly, and its ID matches the capture's
// folder. The capture knows more than that, so the report has to come from it and name a launcher
// crash.
TEST_F(IngestTest, CapturedCrashWinsOverUnknownExit) {
  session(id_of(1), "launcher");
  capture(id_of(1), R"({"exceptionCode":"0xC0000005"})");
  put(root() / "launcher-session.json",
             R"({"clean":false,"started":1699999000,"pid":1,"id":")" + id_of(1) + "\"}");
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(record(id_of(1))->report["eventKind"], "launcherCrash");
}

// Which 256 of the 300 folders are taken depends on the order in which the system lists them, so
// the test counts records and does not ask for particular IDs.
TEST_F(IngestTest, OnlyThe256FirstEntriesAreExamined) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 300; ++i) {
    ids.push_back(id_of(i));
    session(id_of(i), "game", kNow);
    capture(id_of(i), "{}");
  }
  // Called directly, so that pruning at start-up has no part in the count.
  ingest_captures(make_store());
  int reports = 0;
  for (const auto& id : ids) reports += fs::exists(folder(id) / "record.json") ? 1 : 0;
  EXPECT_EQ(reports, 256);
}

// The report dates from five seconds after the start of 1970, far past any sensible age, and its
// whole folder goes, not just the record.
TEST_F(IngestTest, StartUpPrunesOldReports) {
  put(
      folder(id_of(1)) / "record.json",
      R"({"id":")" + id_of(1) +
          R"(","report":{"occurredAtUnix":5},"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})");
  ASSERT_TRUE(start().ok());
  EXPECT_FALSE(fs::exists(folder(id_of(1))));
}

TEST_F(IngestTest, LauncherWatcherOnlyWithCaptureEnabled) {
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(spawned_.empty());
  // Ends the first session properly, so that the second start does not find one that looks
  // crashed.
  ASSERT_TRUE(close_launcher_session(make_store()).ok());

  put(root() / "settings.json", R"({"captureMinidumps":true})");
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(spawned_.size(), 1u);
  EXPECT_EQ(spawned_[0].pid, static_cast<std::uint32_t>(::getpid()));
  const std::string id = json::parse(slurp(root() / "launcher-session.json")).value()["id"];
  EXPECT_EQ(spawned_[0].folder, folder(id));
  // This is the name of the test program itself, as the launcher watches its own process; renaming
  // the program breaks this check.
  EXPECT_EQ(spawned_[0].image_name, "test_crash_reports");
}

// Capturing is an extra: the store must open even if the helper cannot be started.
TEST_F(IngestTest, FailingWatcherDoesNotStopStartUp) {
  put(root() / "settings.json", R"({"captureMinidumps":true})");
  ReportStore store = make_store();
  store.spawn_watcher = [](std::uint32_t, const fs::path&, const std::string&) -> Status {
    return fail("Capture helper could not start");
  };
  EXPECT_TRUE(open_report_store(store).ok());
}

// A game watcher needs both an open session and the setting switched on. The first two calls lack
// one or both and must do nothing.
TEST_F(IngestTest, GameWatcherFollowsTheCurrentSession) {
  ReportStore store = make_store();
  watch_game_process(store, 42);  // no session, capture off
  put(root() / "settings.json", R"({"captureMinidumps":true})");
  watch_game_process(store, 42);  // no session
  EXPECT_TRUE(spawned_.empty());

  ReportContext context;
  context.operation_id = "op";
  ASSERT_TRUE(begin_game_crash_session(store, context).ok());
  watch_game_process(store, 42);
  ASSERT_EQ(spawned_.size(), 1u);
  EXPECT_EQ(spawned_[0].pid, 42u);
  EXPECT_EQ(spawned_[0].image_name, "SkyrimSE.exe");
  std::string id;
  {
    // The block keeps the lock just long enough to copy the ID. The calls further down work on the
    // same store and could block if it were still held.
    auto slot = store.game_session->lock_ignoring_poison();
    id = (*slot)->id;
  }
  EXPECT_EQ(spawned_[0].folder, folder(id));

  // The setting is looked up at each call, so switching it off takes effect although the session
  // is still open.
  ASSERT_TRUE(set_capture_minidumps(store, false).ok());
  watch_game_process(store, 43);
  EXPECT_EQ(spawned_.size(), 1u);
}

// Pruning is not tied to opening the store: here it is the start of a game session that removes
// the old folder.
TEST_F(IngestTest, GameSessionStartPrunes) {
  put(
      folder(id_of(1)) / "record.json",
      R"({"id":")" + id_of(1) +
          R"(","report":{"occurredAtUnix":5},"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})");
  ASSERT_TRUE(begin_game_crash_session(make_store(), ReportContext{}).ok());
  EXPECT_FALSE(fs::exists(folder(id_of(1))));
}

}  // namespace
}  // namespace noxar::crash_reports::testing

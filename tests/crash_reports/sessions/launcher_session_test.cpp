/*
 * Drives the launcher's start, clean exit and panic handling over one folder and checks what each
 * leaves for the next run. Opening the store takes an exclusive lock, turns an earlier record
 * whose `clean` is false into a draft report, and writes a new launcher-session.json and report
 * folder. Closing marks the record clean, while a panic stores its report under the id in that
 * record. Calls get separate stores, so what they share passes through the files, and the returned
 * lock must stay alive while a test plays a running instance.
 */
#include "crash_reports/sessions/launcher_session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "crash_reports/store/report_context.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/deadline.hpp"

namespace noxar::crash_reports::testing {
namespace {

// An id of lower-case hexadecimal digits is accepted as it stands and reused for the earlier run's
// report; the upper-case one further down is not.
const std::string kOldId = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

class LauncherSessionTest : public StoreTest {
 protected:
  fs::path session_file() const { return root() / "launcher-session.json"; }
  json::Value session() const { return json::Value::parse(slurp(session_file())); }
  fs::path folder(const std::string& id) const { return root() / "reports" / id; }

  // Every file under the root with its content.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      const std::string name = fs::relative(entry.path(), root()).string();
      files[name] = entry.is_regular_file() ? slurp(entry.path()) : "<dir>";
    }
    return files;
  }

  // Report folders other than this run's.
  std::vector<std::string> other_report_ids() const {
    std::vector<std::string> ids;
    // Needs a readable session record, so call this only after a successful open.
    const std::string current = session()["id"];
    for (const auto& entry : fs::directory_iterator(root() / "reports")) {
      const std::string name = entry.path().filename().string();
      if (name != current) ids.push_back(name);
    }
    return ids;
  }
};

TEST_F(LauncherSessionTest, FirstRunOpensSessionRecordAndFolder) {
  // The result holds the instance lock, so it is kept in a variable; as a temporary it would
  // release the lock at the end of the statement.
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok()) << lock.error();

  const json::Value open = session();
  std::vector<std::string> keys;
  for (const auto& [key, value] : open.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"clean", "started", "pid", "id"}));
  EXPECT_EQ(open["clean"], false);
  EXPECT_EQ(open["started"], kNow);
  EXPECT_EQ(open["pid"], static_cast<std::uint32_t>(::getpid()));
  const std::string id = open["id"];
  ASSERT_TRUE(is_report_id(id));

  // Pins the record byte for byte, including key order, the indent of two spaces, null for unset
  // values and no newline at the end.
  EXPECT_EQ(slurp(folder(id) / "session.json"),
            "{\n  \"target\": \"launcher\",\n  \"game\": \"\",\n  \"profile\": \"\",\n"
            "  \"server_id\": null,\n  \"operation_id\": \"\",\n  \"verified_files\": 0,\n"
            "  \"game_version\": \"\",\n  \"skse_version\": \"\",\n"
            "  \"runtime_manifest_sha256\": null,\n  \"load_order\": [],\n"
            "  \"started\": 1700000000,\n  \"id\": \"" +
                id + "\"\n}");
  // Nothing to report for a run that never existed.
  EXPECT_EQ(names_in(folder(id)), std::vector<std::string>{"session.json"});
  EXPECT_TRUE(other_report_ids().empty());
}

TEST_F(LauncherSessionTest, SecondInstanceFailsAndChangesNothing) {
  auto first = open_report_store(make_store());
  ASSERT_TRUE(first.ok()) << first.error();
  const auto before = snapshot();

  // With the clock moved, a record rewritten by the refused start would carry another time and
  // break the snapshot comparison.
  clock_.advance(std::chrono::seconds(30));
  auto second = open_report_store(make_store());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Another launcher instance is running");
  EXPECT_EQ(snapshot(), before);

  // The first instance still holds the lock.
  auto third = open_report_store(make_store());
  // Both instances live in one process here, so the lock has to conflict within a process as well,
  // and the refused attempt must not release it on its way out.
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), "Another launcher instance is running");
}

TEST_F(LauncherSessionTest, StorageAndLockFailures) {
  put(dir_ / "logs", "a file where the log folder should be");
  auto no_root = open_report_store(make_store());
  ASSERT_FALSE(no_root.ok());
  EXPECT_EQ(no_root.error(), "Report storage unavailable");

  fs::remove(dir_ / "logs");
  fs::create_directories(root() / "launcher.lock");
  auto no_lock = open_report_store(make_store());
  ASSERT_FALSE(no_lock.ok());
  EXPECT_EQ(no_lock.error(), "Launcher lock unavailable");
}

TEST_F(LauncherSessionTest, FailedStartUpReleasesTheLock) {
  FailingRandom broken("no entropy");
  ReportStore store(root(), dir_ / "launcher.log", clock_, broken);
  auto failed = open_report_store(store);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Secure report ID unavailable");
  // `failed` is still in scope, so the lock must have been let go inside the failed call and not
  // by the destruction of its result.
  EXPECT_TRUE(open_report_store(make_store()).ok());
}

// A folder where "launcher-session.json" belongs reads as no record and cannot be replaced.
TEST_F(LauncherSessionTest, FolderInPlaceOfTheSessionRecordIsAnErrorNotAnException) {
  fs::create_directories(session_file());
  auto lock = open_report_store(make_store());
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error(), "Cannot save report");
  // The failed start-up let go of the lock.
  EXPECT_TRUE(platform::FileLock::try_lock_exclusive(root() / "launcher.lock").ok());

  const Status closed = close_launcher_session(make_store());
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Cannot save report");

  // Clears what the failed start left, so that the panic's folder is the only one counted.
  fs::remove_all(root() / "reports");
  record_launcher_panic(make_store());
  const auto ids = names_in(root() / "reports");
  ASSERT_EQ(ids.size(), 1u);
  auto record = load_local_report(root(), ids[0]);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->report["timeline"]["startedAtUnix"], kNow - 60);
}

TEST_F(LauncherSessionTest, CleanExitDropsTheEmptyFolder) {
  {
    // The inner block is the first run: its lock is released at the closing brace, without which
    // the second open would be refused.
    auto lock = open_report_store(make_store());
    ASSERT_TRUE(lock.ok());
    const std::string id = session()["id"];
    clock_.advance(std::chrono::seconds(90));
    ASSERT_TRUE(close_launcher_session(make_store()).ok());
    EXPECT_FALSE(fs::exists(folder(id)));
    // The closing time replaces the start time, 1700000000 + 90 = 1700000090, and the pid and id
    // are gone.
    EXPECT_EQ(slurp(session_file()), "{\n  \"clean\": true,\n  \"started\": 1700000090\n}");
  }
  // A clean previous run reports nothing.
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok());
  EXPECT_TRUE(other_report_ids().empty());
}

TEST_F(LauncherSessionTest, CleanExitKeepsFolderWithCaptureOrReport) {
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok());
  const std::string id = session()["id"];
  // Presence is enough: even an empty object keeps the folder, which with session.json alone would
  // be deleted.
  put(folder(id) / "exception.json", "{}");
  ASSERT_TRUE(close_launcher_session(make_store()).ok());
  EXPECT_TRUE(fs::exists(folder(id) / "exception.json"));
  EXPECT_EQ(session()["clean"], true);
}

TEST_F(LauncherSessionTest, UncleanPreviousRunBecomesReport) {
  put(session_file(),
             R"({"clean":false,"started":1699990000,"pid":42,"id":")" + kOldId + R"("})");
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok()) << lock.error();

  auto record = load_local_report(root(), kOldId);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->state, "draft");
  EXPECT_FALSE(record->consented);
  EXPECT_EQ(record->report["eventKind"], "launcherExitUnknown");
  EXPECT_EQ(record->report["clientReportId"], kOldId);
  EXPECT_TRUE(record->report["crash"]["exitCode"].is_null());
  EXPECT_EQ(record->report["timeline"]["startedAtUnix"], 1'699'990'000u);
  // The record tells when the run began but not when it ended, so the elapsed time is 0 and not
  // the 10000 seconds between 1699990000 and the current clock.
  EXPECT_EQ(record->report["timeline"]["elapsedSeconds"], 0u);
  EXPECT_EQ(record->report["timeline"]["lastConfirmedPhase"], "launcherRunning");
  EXPECT_NE(session()["id"], kOldId);
}

// Game logs are files of other programs: pipes in their places neither hold the start-up (and
// with it the instance lock) nor keep the report from being stored.
TEST_F(LauncherSessionTest, PipesInPlaceOfTheGameLogsDoNotHoldTheStartUp) {
  put(session_file(),
             R"({"clean":false,"started":1699990000,"pid":42,"id":")" + kOldId + R"("})");
  fs::create_directories(skse_logs());
  // A plain open of a pipe for reading blocks until a writer appears, and none does here, so it
  // would hang the start.
  for (const char* name : {"skse64_loader.log", "skse64.log", "tessarin.log", "TessarinImpl.log"}) {
    ASSERT_EQ(::mkfifo((skse_logs() / name).c_str(), 0644), 0) << name;
  }
  // Declared outside the block so that the lock outlives the watchdog, which covers only the
  // start-up.
  Result<InstanceLock> lock = fail("not started");
  {
    noxar_test::Watchdog watchdog("start-up of a store whose game logs are pipes");
    lock = open_report_store(make_store());
  }
  ASSERT_TRUE(lock.ok()) << lock.error();
  auto record = load_local_report(root(), kOldId);
  ASSERT_TRUE(record.ok()) << record.error();
  const json::Value& logs = record->report["logs"];
  ASSERT_EQ(logs.size(), 5u);
  for (std::size_t i = 1; i < logs.size(); ++i) {
    EXPECT_EQ(logs[i]["available"], false) << logs[i]["name"];
  }
}

TEST_F(LauncherSessionTest, PreviousRunForms) {
  struct Case {
    const char* name;
    std::string session;
    bool reported;
  };
  // A report needs a JSON object whose `clean` is the boolean false; the text "false" or a missing
  // key gives none. A missing or non-integer start time is replaced by the current time, so 5.0
  // gives 1700000000 and not 5.
  const std::vector<Case> cases = {
      {"clean as text", R"({"clean":"false","started":5,"id":")" + kOldId + R"("})", false},
      {"clean missing", R"({"started":5,"id":")" + kOldId + R"("})", false},
      {"clean true", R"({"clean":true,"started":5})", false},
      {"not JSON", R"({"clean":false,)", false},
      {"array", R"([false])", false},
      {"without started", R"({"clean":false,"id":")" + kOldId + R"("})", true},
      {"started as float", R"({"clean":false,"started":5.0,"id":")" + kOldId + R"("})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the folders of the case before, which would otherwise be counted. Its lock is
    // already released, being local to the loop body.
    fs::remove_all(root());
    put(session_file(), c.session);
    auto lock = open_report_store(make_store());
    ASSERT_TRUE(lock.ok()) << lock.error();
    auto record = load_local_report(root(), kOldId);
    EXPECT_EQ(record.ok(), c.reported);
    if (record.ok()) {
      EXPECT_EQ(record->report["timeline"]["startedAtUnix"], kNow);
    }
    EXPECT_EQ(other_report_ids().size(), c.reported ? 1u : 0u);
  }
}

TEST_F(LauncherSessionTest, ExistingRecordIsNotReplaced) {
  put(session_file(), R"({"clean":false,"started":5,"id":")" + kOldId + R"("})");
  // This report names a panic, which says more than launcherExitUnknown, so the next start must
  // leave it byte for byte as it is.
  const std::string panic_record =
      R"({"id":")" + kOldId +
      R"(","report":{"eventKind":"launcherPanic","occurredAtUnix":1700000000},"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})";
  put(folder(kOldId) / "record.json", panic_record);
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(slurp(folder(kOldId) / "record.json"), panic_record);
}

TEST_F(LauncherSessionTest, UpperCaseIdGetsReportUnderNewId) {
  const std::string upper = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  put(session_file(), R"({"clean":false,"started":5,"id":")" + upper + R"("})");
  // The folder exists beforehand to show that it stays unused; erasing its name from the list
  // below leaves just the new report.
  fs::create_directories(folder(upper));
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok());
  std::vector<std::string> ids = other_report_ids();
  std::erase(ids, upper);
  ASSERT_EQ(ids.size(), 1u);
  auto record = load_local_report(root(), ids[0]);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->report["eventKind"], "launcherExitUnknown");
  EXPECT_EQ(record->report["timeline"]["startedAtUnix"], 5u);
  EXPECT_TRUE(fs::is_empty(folder(upper)));
}

TEST_F(LauncherSessionTest, PanicLandsInThisRunsFolder) {
  auto lock = open_report_store(make_store());
  ASSERT_TRUE(lock.ok());
  const std::string id = session()["id"];
  clock_.advance(std::chrono::seconds(25));
  record_launcher_panic(make_store());

  auto record = load_local_report(root(), id);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->report["eventKind"], "launcherPanic");
  EXPECT_EQ(record->report["timeline"]["elapsedSeconds"], 25u);

  // A second panic replaces the first report.
  clock_.advance(std::chrono::seconds(5));
  // Elapsed time still counts from the start of the run, 25 + 5 = 30, and not from the first
  // panic.
  record_launcher_panic(make_store());
  record = load_local_report(root(), id);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->report["timeline"]["elapsedSeconds"], 30u);

  // The report keeps the folder at a clean exit, and the next start adds nothing for this run.
  ASSERT_TRUE(close_launcher_session(make_store()).ok());
  EXPECT_TRUE(fs::exists(folder(id) / "record.json"));
}

TEST_F(LauncherSessionTest, PanicWithoutSessionRecordAssumesOneMinute) {
  // No start came before, so there is neither an id nor a start time to read: the report gets a
  // fresh id and a start of 1700000000 - 60 = 1699999940.
  record_launcher_panic(make_store());
  const auto ids = names_in(root() / "reports");
  ASSERT_EQ(ids.size(), 1u);
  auto record = load_local_report(root(), ids[0]);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->report["timeline"]["startedAtUnix"], kNow - 60);
  EXPECT_EQ(record->report["timeline"]["elapsedSeconds"], 60u);
}

TEST_F(LauncherSessionTest, PanicWithoutRandomSourceIsSilent) {
  FailingRandom broken("no entropy");
  ReportStore store(root(), dir_ / "launcher.log", clock_, broken);
  // The call returns nothing, so a failure to draw an id shows only in what is absent: not even
  // the reports folder is created.
  record_launcher_panic(store);
  EXPECT_FALSE(fs::exists(root() / "reports"));
}

}  // namespace
}  // namespace noxar::crash_reports::testing

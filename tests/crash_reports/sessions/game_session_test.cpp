/*
 * Follows one game crash session from its begin, through the status that ends it, to a deleted
 * folder or a draft report. Beginning puts the session in a slot that copies of a store share and
 * writes session.json to the session's report folder. Finishing empties the slot once the phase is
 * an end, then compares operation ids and classifies the exit. The tests therefore check both
 * places, and begin has to come first because an empty slot yields no summary.
 */
#include "crash_reports/sessions/game_session.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store_fixture.hpp"

namespace noxar::crash_reports::testing {
namespace {

using session::GamePhase;
using session::GameStatus;

// Target, id and start time are throwaway values that beginning a session must overwrite; the
// operation id and load order have to come through unchanged.
ReportContext join_context(const std::string& operation) {
  ReportContext context;
  context.target = "ignored";
  context.id = "ignored";
  context.started = 1;
  context.game = "/games/skyrim";
  context.profile = "/profile";
  context.operation_id = operation;
  context.verified_files = 3;
  context.load_order = {"Skyrim.esm"};
  return context;
}

GameStatus ended(const std::string& operation, GamePhase phase, std::optional<std::uint32_t> code) {
  GameStatus status;
  status.operation_id = operation;
  status.phase = phase;
  status.exit_code = code;
  status.elapsed_seconds = 75;
  return status;
}

class GameSessionTest : public StoreTest {
 protected:
  // The id of the current session, or empty.
  std::string current_id(const ReportStore& store) {
    // Ignoring poison keeps the slot readable after a holder threw. The guard ends with this call,
    // so the next begin or finish can take the lock.
    auto slot = store.game_session->lock_ignoring_poison();
    return slot->has_value() ? (*slot)->id : std::string();
  }
};

TEST_F(GameSessionTest, BeginStoresSessionAndWritesItsRecord) {
  ReportStore store = make_store();
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  const std::string id = current_id(store);
  ASSERT_TRUE(is_report_id(id));

  auto stored = json::read_text<ReportContext>(slurp(root() / "reports" / id / "session.json"));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->target, "game");
  EXPECT_EQ(stored->started, kNow);
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->operation_id, "op-1");
  EXPECT_EQ(stored->load_order, std::vector<std::string>{"Skyrim.esm"});

  // Copies share the slot.
  ReportStore copy = store;
  EXPECT_EQ(current_id(copy), id);
}

// Fails the begin at three different steps, drawing an id, creating the folder and encoding the
// record, and expects the op-1 session to survive each.
TEST_F(GameSessionTest, FailedBeginKeepsCurrentSession) {
  ReportStore store = make_store();
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  const std::string id = current_id(store);

  FailingRandom broken("no entropy");
  ReportStore no_ids(root(), dir_ / "launcher.log", clock_, broken);
  // Both stores now use one slot; otherwise the failed begin would run against another one and the
  // check on `store` would prove nothing.
  no_ids.game_session = store.game_session;
  auto failed = begin_game_crash_session(no_ids, join_context("op-2"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Secure report ID unavailable");
  EXPECT_EQ(current_id(store), id);

  // A file where "reports" should be.
  fs::remove_all(root());
  put(root() / "reports", "x");
  failed = begin_game_crash_session(store, join_context("op-3"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Cannot initialize crash report");
  EXPECT_EQ(current_id(store), id);

  auto invalid = join_context("op-4");
  // A lone 0xFF byte is never valid UTF-8, so this context cannot be written as JSON.
  invalid.game = "\xff";
  fs::remove_all(root());
  failed = begin_game_crash_session(store, invalid);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Cannot encode report");
  EXPECT_EQ(current_id(store), id);
}

TEST_F(GameSessionTest, OnlyTheEndOfTheSameOperationIsClassified) {
  ReportStore store = make_store();
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  const std::string id = current_id(store);

  // None of these phases is an end, so the session waits for a later status. Passing exit code 5
  // shows that the phase decides, not the presence of a code.
  for (GamePhase phase : {GamePhase::kIdle, GamePhase::kStarting, GamePhase::kLaunchFailed,
                          GamePhase::kRunning, GamePhase::kNotStarted, GamePhase::kCheckFailed}) {
    EXPECT_FALSE(finish_game_crash_session(store, ended("op-1", phase, 5)).has_value());
    EXPECT_EQ(current_id(store), id);
  }

  // An end phase empties the slot even when the operation id differs. The folder keeps its
  // session.json but gets no report.
  EXPECT_FALSE(finish_game_crash_session(store, ended("op-2", GamePhase::kExited, 5)).has_value());
  EXPECT_EQ(current_id(store), "");
  EXPECT_TRUE(fs::exists(root() / "reports" / id / "session.json"));
  EXPECT_FALSE(load_local_report(root(), id).ok());
  // The session is gone, so a later end of the right operation has nothing to classify.
  EXPECT_FALSE(finish_game_crash_session(store, ended("op-1", GamePhase::kExited, 5)).has_value());
}

TEST_F(GameSessionTest, CleanExitLeavesNothing) {
  ReportStore store = make_store();
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  const std::string id = current_id(store);
  put(root() / "reports" / id / "crash.pending.dmp", "partial");
  EXPECT_FALSE(finish_game_crash_session(store, ended("op-1", GamePhase::kExited, 0)).has_value());
  EXPECT_FALSE(fs::exists(root() / "reports" / id));
  EXPECT_EQ(current_id(store), "");
}

TEST_F(GameSessionTest, OtherEndsBecomeReports) {
  struct Case {
    GamePhase phase;
    std::optional<std::uint32_t> code;
    const char* kind;
    std::optional<std::string> exit_text;
  };
  // Codes are shown as eight upper-case hexadecimal digits, so 1 becomes 0x00000001. Without a
  // code the same kExited phase gives gameExitUnknown and no exit text.
  for (const Case& c : {Case{GamePhase::kExited, 0xC0000005u, "gameCrash", "0xC0000005"},
                        Case{GamePhase::kExitedEarly, 1u, "gameCrash", "0x00000001"},
                        Case{GamePhase::kExited, std::nullopt, "gameExitUnknown", std::nullopt}}) {
    SCOPED_TRACE(c.kind);
    ReportStore store = make_store();
    ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
    const std::string id = current_id(store);
    // The clock moves 80 seconds while the status says 75, so the elapsedSeconds check below shows
    // which of the two the report uses.
    clock_.advance(std::chrono::seconds(80));

    auto summary = finish_game_crash_session(store, ended("op-1", c.phase, c.code));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->id, id);
    EXPECT_EQ(summary->event_kind, c.kind);
    EXPECT_EQ(summary->exit_code, c.exit_text);
    EXPECT_EQ(summary->state, "draft");
    EXPECT_EQ(summary->dump_bytes, 0u);
    EXPECT_EQ(summary->bytes, json::to_compact(summary->preview).size());

    auto record = load_local_report(root(), id);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->report, summary->preview);
    EXPECT_EQ(record->report["timeline"]["elapsedSeconds"], 75u);
    EXPECT_EQ(record->report["timeline"]["lastConfirmedPhase"], "gameProcessStarted");
    EXPECT_EQ(current_id(store), "");
  }
}

TEST_F(GameSessionTest, CaptureTimeComesFromTheExceptionRecord) {
  ReportStore store = make_store();
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  const std::string id = current_id(store);
  // The fixture clock stands still at 1700000000, so an occurrence time 42 seconds later can only
  // come from this file. The exception code likewise differs from the exit code 3 passed below.
  put(root() / "reports" / id / "exception.json",
             R"({"capturedAtUnix":1700000042,"exceptionCode":"0xC0000005"})");
  put(root() / "reports" / id / "crash.dmp", std::string(100, 'd'));
  auto summary = finish_game_crash_session(store, ended("op-1", GamePhase::kExited, 3));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->occurred_at_unix, 1'700'000'042u);
  EXPECT_EQ(summary->dump_bytes, 100u);
  EXPECT_EQ(summary->preview["crash"]["native"]["exceptionCode"], "0xC0000005");
}

TEST_F(GameSessionTest, BrokenSessionLockIsTakenOver) {
  ReportStore store = make_store();
  try {
    // The guard is still held when the exception unwinds through it, and that is what poisons the
    // lock.
    auto slot = store.game_session->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(store.game_session->is_poisoned());
  ASSERT_TRUE(begin_game_crash_session(store, join_context("op-1")).ok());
  EXPECT_TRUE(finish_game_crash_session(store, ended("op-1", GamePhase::kExited, 2)).has_value());
}

}  // namespace
}  // namespace noxar::crash_reports::testing

// Listing, dismissal and retention: count, age, dump space, and what is never touched.

#include "crash_reports/store/report_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store_fixture.hpp"

namespace noxar::crash_reports {
namespace {

using noxar_test::put;
using noxar_test::slurp;

namespace fs = std::filesystem;
using testing::kNow;

constexpr std::uint64_t kDay = 86'400;
constexpr std::uint64_t kMiB = 1 << 20;

// Pads to 32 lower-case hex digits, the form a report id needs; the 33rd byte holds the
// terminator. The number is written in hex, so id_of(10) ends in "0a" and not in "10".
std::string id_of(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

class ListTest : public testing::StoreTest {
 protected:
  fs::path folder(const std::string& id) const { return root() / "reports" / id; }

  // A stored report whose document says when it happened.
  void add(const std::string& id, const std::string& occurred, bool dismissed = false,
           const std::string& extra = "") {
    // The time is inserted as raw JSON, so a caller can pass a number, a fraction or a quoted
    // string. The extra text follows it directly inside the report and must start with a comma.
    // The server id and token are left out, which a load reads as null.
    put(
        folder(id) / "record.json",
        R"({"id":")" + id + R"(","report":{"eventKind":"gameCrash","occurredAtUnix":)" + occurred +
            extra + R"(},"dismissed":)" + (dismissed ? "true" : "false") +
            R"(,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})");
  }
  void add(int n, std::uint64_t occurred, bool dismissed = false) {
    add(id_of(n), std::to_string(occurred), dismissed);
  }
  void dump(const std::string& id, std::uint64_t size) {
    const fs::path path = folder(id) / "crash.dmp";
    put(path, "");
    fs::resize_file(path, size);  // sparse: no real space used
  }
  std::vector<std::string> listed() {
    std::vector<std::string> ids;
    for (const auto& summary : list_reports(make_store())) ids.push_back(summary.id);
    return ids;
  }
  // Report folders in the order the system lists them.
  std::vector<std::string> listing_order() {
    std::vector<std::string> names;
    DIR* dir = ::opendir((root() / "reports").c_str());
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // readdir also returns the folder itself and its parent, which are not reports.
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }
  // Call this after the folder has its contents, because creating an entry in a folder sets its
  // modification time again.
  void set_folder_mtime(const std::string& id, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder(id).c_str(), times, 0), 0);
  }
};

// A store that has never held a report is a normal state: the list is empty and pruning succeeds.
TEST_F(ListTest, NoReportsFolder) {
  EXPECT_TRUE(list_reports(make_store()).empty());
  EXPECT_TRUE(prune_reports(make_store()).ok());
  EXPECT_EQ(report_list_to_value({}), json::Value::array());
}

TEST_F(ListTest, SummaryMembers) {
  const std::string id = id_of(1);
  add(id, std::to_string(kNow), false, R"(,"crash":{"exitCode":"0x00000001"})");
  dump(id, 1234);
  const auto list = list_reports(make_store());
  ASSERT_EQ(list.size(), 1u);
  const json::Value value = report_list_to_value(list)[0];
  const std::string document =
      R"({"eventKind":"gameCrash","occurredAtUnix":1700000000,"crash":{"exitCode":"0x00000001"}})";
  // Comparing the text fixes the order of the members as well as their values. "bytes" is the
  // length of the compact report document, not of record.json around it, and "preview" is that
  // document itself.
  EXPECT_EQ(
      json::to_compact(value),
      R"({"id":")" + id +
          R"(","eventKind":"gameCrash","occurredAtUnix":1700000000,"exitCode":"0x00000001","bytes":)" +
          std::to_string(document.size()) +
          R"(,"dumpBytes":1234,"state":"draft","serverReportId":null,"preview":)" + document + "}");
}

TEST_F(ListTest, OddDocumentsGiveDefaults) {
  // The first record has a wrong type or range in each report member that is read, the second has
  // an array as its report, and the third has a fractional time. None of this hides a report; each
  // unusable member falls back to its own default.
  put(
      folder(id_of(1)) / "record.json",
      R"({"id":")" + id_of(1) +
          R"(","report":{"eventKind":5,"occurredAtUnix":-3,"crash":{"exitCode":1}},"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"odd"})");
  put(
      folder(id_of(2)) / "record.json",
      R"({"id":")" + id_of(2) +
          R"(","report":[1],"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})");
  add(id_of(3), "12.5");
  for (const auto& summary : list_reports(make_store())) {
    EXPECT_EQ(summary.event_kind, summary.id == id_of(3) ? "gameCrash" : "unknown");
    EXPECT_EQ(summary.occurred_at_unix, 0u);
    EXPECT_EQ(summary.exit_code, std::nullopt);
  }
  // Without this count the loop above would also pass on an empty list.
  EXPECT_EQ(list_reports(make_store()).size(), 3u);
}

TEST_F(ListTest, NewestThirtyOfFortyAndRetentionRemovesTheRest) {
  // Report i + 1 gets the time kNow - 100 + i, so a higher number is newer. Of ids 1 to 40 the
  // newest thirty are 11 to 40, and pruning must remove i = 0 to 9, which are ids 1 to 10.
  for (int i = 0; i < 40; ++i) add(i + 1, kNow - 100 + static_cast<std::uint64_t>(i));
  const auto ids = listed();
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids.front(), id_of(40));
  EXPECT_EQ(ids.back(), id_of(11));
  ASSERT_TRUE(prune_reports(make_store()).ok());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fs::exists(folder(id_of(i + 1))), i >= 10) << i;
}

TEST_F(ListTest, DismissedReportsCountTowardsRetention) {
  // The newest of 31 reports, id 31, is dismissed. The list leaves it out and shows the other 30,
  // but pruning still counts it as one of the thirty to keep. So id 1 is removed even though it
  // was listed just before.
  for (int i = 0; i < 31; ++i) add(i + 1, kNow - 100 + static_cast<std::uint64_t>(i), i == 30);
  EXPECT_EQ(listed().size(), 30u);
  ASSERT_TRUE(prune_reports(make_store()).ok());
  EXPECT_FALSE(fs::exists(folder(id_of(1))));
  EXPECT_TRUE(fs::exists(folder(id_of(31))));
}

TEST_F(ListTest, EqualTimesKeepListingOrder) {
  for (int i = 1; i <= 5; ++i) add(i, kNow);
  add(9, kNow + 1);
  std::vector<std::string> expected = {id_of(9)};
  // Report 9 is one second newer and comes first. The other five share a time, so their order must
  // be that of the directory, which rules out a sort that reorders equal elements.
  for (const auto& name : listing_order()) {
    if (name != id_of(9)) expected.push_back(name);
  }
  EXPECT_EQ(listed(), expected);
}

TEST_F(ListTest, UnusableEntriesAreLeftOut) {
  add(1, kNow);
  add(id_of(2), std::to_string(kNow));
  // The text {"id":" takes up indexes 0 to 6, so index 8 is the second digit of the id. The result
  // is still a well-formed id, but no longer the name of its folder.
  put(folder(id_of(2)) / "record.json",
             slurp(folder(id_of(2)) / "record.json").replace(8, 1, "f"));  // id mismatch
  add(3, kNow, true);                                                          // dismissed
  fs::create_directories(root() / "reports" / "ABCDEF00000000000000000000000000");
  put(root() / "reports" / "stray.txt", "x");
  EXPECT_EQ(listed(), std::vector<std::string>{id_of(1)});
}

// Dismissing sets the flag in the record and leaves the state and the file in place, so the report
// disappears from the list but can still be loaded by id.
TEST_F(ListTest, Dismissal) {
  add(1, kNow);
  ASSERT_TRUE(dismiss_report(make_store(), id_of(1)).ok());
  EXPECT_TRUE(listed().empty());
  auto record = load_local_report(root(), id_of(1));
  ASSERT_TRUE(record.ok());
  EXPECT_TRUE(record->dismissed);
  EXPECT_EQ(record->state, "draft");
  EXPECT_EQ(dismiss_report(make_store(), id_of(2)).error(), "Report not found");
  EXPECT_EQ(dismiss_report(make_store(), "ABC").error(), "Invalid report ID");
}

TEST_F(ListTest, AgeRules) {
  // The age comes from the time in the report when there is a record, and from the folder's
  // modification time when there is none. The limit is exclusive in the first case: 30 days stay,
  // and one second more is removed.
  add(1, kNow - 30 * kDay);                  // exactly 30 days: stays
  add(2, kNow - 30 * kDay - 1);              // older: removed
  add(id_of(3), "\"soon\"");                 // no numeric time counts as 0: removed
  fs::create_directories(folder(id_of(4)));  // no record, 31 days old: removed
  set_folder_mtime(id_of(4), kNow - 31 * kDay);
  fs::create_directories(folder(id_of(5)));  // no record, 29 days old: stays
  set_folder_mtime(id_of(5), kNow - 29 * kDay);
  fs::create_directories(folder(id_of(6)));  // no record, before 1970: stays
  set_folder_mtime(id_of(6), -10);
  const fs::path upper = root() / "reports" / "ABCDEF00000000000000000000000000";
  fs::create_directories(upper);
  // Makes the folder far older than the limit. It must stay all the same, because its upper-case
  // name is not a report id and pruning leaves such folders alone.
  struct timespec old[2] = {{1, 0}, {1, 0}};
  ::utimensat(AT_FDCWD, upper.c_str(), old, 0);
  ASSERT_TRUE(prune_reports(make_store()).ok());
  EXPECT_TRUE(fs::exists(folder(id_of(1))));
  EXPECT_FALSE(fs::exists(folder(id_of(2))));
  EXPECT_FALSE(fs::exists(folder(id_of(3))));
  EXPECT_FALSE(fs::exists(folder(id_of(4))));
  EXPECT_TRUE(fs::exists(folder(id_of(5))));
  EXPECT_TRUE(fs::exists(folder(id_of(6))));
  EXPECT_TRUE(fs::exists(upper));
}

TEST_F(ListTest, DumpSpaceAndAge) {
  add(1, kNow);             // newest, 300 MiB: stays
  add(2, kNow - 1);         // 300 MiB more would pass 512 MiB: deleted
  add(3, kNow - 2);         // 100 MiB: stays (400 MiB in all)
  add(4, kNow - 3);         // 112 MiB: exactly 512 MiB, stays
  add(5, kNow - 8 * kDay);  // 1 byte but older than 7 days: deleted
  add(6, kNow - 7 * kDay);  // exactly 7 days: stays
  // The space is added up from the newest report to the oldest. After 300 MiB, another 300 would
  // make 600, so that dump goes and is not counted. Then 300 + 100 = 400 and 400 + 112 = 512 both
  // fit, since reaching the limit is allowed.
  dump(id_of(1), 300 * kMiB);
  dump(id_of(2), 300 * kMiB);
  dump(id_of(3), 100 * kMiB);
  dump(id_of(4), 112 * kMiB);
  dump(id_of(5), 1);
  // An empty dump adds nothing to the 512 MiB already used, so here the age limit alone is tested.
  dump(id_of(6), 0);
  ASSERT_TRUE(prune_reports(make_store()).ok());
  for (int n : {1, 3, 4, 6}) EXPECT_TRUE(fs::exists(folder(id_of(n)) / "crash.dmp")) << n;
  for (int n : {2, 5}) {
    EXPECT_FALSE(fs::exists(folder(id_of(n)) / "crash.dmp")) << n;
    // Losing a dump does not remove the report: its record stays, and the list then gives a dump
    // size of 0.
    EXPECT_TRUE(fs::exists(folder(id_of(n)) / "record.json")) << n;
  }
  for (const auto& summary : list_reports(make_store())) {
    if (summary.id == id_of(5)) {
      EXPECT_EQ(summary.dump_bytes, 0u);
    }
  }
}

TEST_F(ListTest, SkippedWhileAnUploadRuns) {
  // A time of 5 seconds after 1970 is far past the age limit, so any run that is not skipped would
  // remove this report. Its survival is the proof of the skip.
  add(1, 5);
  // One store is used for the whole test, because the lock that is held must be the one that
  // pruning looks at.
  ReportStore store = make_store();
  {
    auto held = store.upload_lock->lock();
    // Prunes from a second thread while this one holds the lock, and joins it inside the block so
    // that the lock stays held for the whole run. Skipping counts as success, not as an error.
    std::thread other([&] { EXPECT_TRUE(prune_reports(store).ok()); });
    other.join();
  }
  EXPECT_TRUE(fs::exists(folder(id_of(1))));
  // A lock broken by a failed holder also skips the run.
  try {
    // The exception leaves the block while the lock is held, so it is given up during unwinding,
    // before the handler is reached.
    auto held = store.upload_lock->lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(prune_reports(store).ok());
  EXPECT_TRUE(fs::exists(folder(id_of(1))));
}

TEST_F(ListTest, ClockBefore1970RemovesNothingForAge) {
  // Puts the current time at -100 seconds. Converted to an unsigned number this would be huge, and
  // every report would look older than the limit.
  clock_.set_system(ManualClock::SystemTime(std::chrono::seconds(-100)));
  add(1, 0);
  fs::create_directories(folder(id_of(2)));
  set_folder_mtime(id_of(2), 1);
  // Adds ids 10 to 40 with times 1000 to 1030. With id 1 that makes 32 records, and the limit of
  // 30 removes the two oldest, ids 1 and 10. Folder 2 has no record, so it is not among the 32.
  for (int i = 0; i < 31; ++i) add(10 + i, 1000 + static_cast<std::uint64_t>(i));
  ASSERT_TRUE(prune_reports(make_store()).ok());
  EXPECT_TRUE(fs::exists(folder(id_of(2))));
  // Only the count applies: the oldest two of 32 records go.
  EXPECT_FALSE(fs::exists(folder(id_of(1))));
  EXPECT_FALSE(fs::exists(folder(id_of(10))));
  EXPECT_TRUE(fs::exists(folder(id_of(11))));
}

}  // namespace
}  // namespace noxar::crash_reports

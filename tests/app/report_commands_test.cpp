// The four report commands' work as the command table reaches it, over a managed store.

#include <gtest/gtest.h>

#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/crash_report_service.hpp"
#include "main/app/command_work.hpp"

namespace noxar::crash_reports::testing {
namespace {

// Thirty-two lowercase hex digits, the form that gets past the ID check. "ABC" below is refused as
// invalid before any lookup matters.
const std::string kId = "0123456789abcdef0123456789abcdef";

class ReportCommandsTest : public StoreTest {
 protected:
  // The upload endpoint has to be set before `manage`, because `make_shared` copies `store`. A
  // later change to the local would not reach the commands, and their uploads would miss
  // `service_`.
  void SetUp() override {
    StoreTest::SetUp();
    ReportStore store = make_store();
    store.upload.endpoint = service_.endpoint();
    app_.manage(std::make_shared<ReportStore>(store));
    // The draft is written straight to disk, so the commands have to find it by reading the
    // store's folder.
    put(
        root() / "reports" / kId / "record.json",
        R"({"id":")" + kId +
            R"(","report":{"eventKind":"gameCrash","occurredAtUnix":1700000000,"comment":"","contact":""},"dismissed":false,"consented":false,"dumpConsented":false,"dumpUploaded":false,"state":"draft"})");
  }

  const app::CommandWork& work_ = app::default_command_work();
  shell::App app_ = shell::App::for_tests();
  fakes::FakeCrashReportService service_;
};

// The steps share one record and their order matters: dismissing comes last because it empties the
// list the first step reads.
TEST_F(ReportCommandsTest, ListSubmitExportDismiss) {
  auto list = work_.crash_reports_list(app_, "crash_reports_list");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["id"], kId);
  EXPECT_EQ((*list)[0]["state"], "draft");

  auto exported =
      work_.crash_report_export(app_, "crash_report_export", {kId, "a comment", "me", false});
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(*exported, (root() / "exports" / kId).string());
  // Export also saves the comment into the local record, which is read back from disk here.
  EXPECT_EQ(load_local_report(root(), kId)->report["comment"], "a comment");

  auto submitted =
      work_.crash_report_submit(app_, "crash_report_submit", {kId, "sent comment", "", false});
  ASSERT_TRUE(submitted.ok()) << submitted.error();
  EXPECT_EQ((*submitted)["state"], "submitted");
  // The comment given at submission replaces "a comment", which the export had stored.
  EXPECT_EQ((*submitted)["preview"]["comment"], "sent comment");
  EXPECT_EQ(service_.report_requests().size(), 1u);

  auto dismissed = work_.crash_report_dismiss(app_, "crash_report_dismiss", kId);
  ASSERT_TRUE(dismissed.ok()) << dismissed.error();
  EXPECT_TRUE(dismissed->is_null());
  EXPECT_TRUE(work_.crash_reports_list(app_, "crash_reports_list")->empty());
}

TEST_F(ReportCommandsTest, ErrorsAnswerWithTheStoreTexts) {
  EXPECT_EQ(work_.crash_report_dismiss(app_, "crash_report_dismiss", "ABC").error(),
            "Invalid report ID");
  // Differs from `kId` in its first digit only, so it is well formed and fails at the lookup, not
  // at the format check.
  const std::string other = "1123456789abcdef0123456789abcdef";
  EXPECT_EQ(work_.crash_report_submit(app_, "crash_report_submit", {other, "", "", false}).error(),
            "Report not found");
  // A failing comment step writes no export.
  EXPECT_EQ(work_.crash_report_export(app_, "crash_report_export", {other, "", "", false}).error(),
            "Report not found");
  EXPECT_FALSE(fs::exists(root() / "exports" / other));
  // The service refuses the next report with 413. The status has to appear in the answer, along
  // with the promise that the report stays on disk.
  service_.script_reports({fakes::FakeReply::answer(413)});
  EXPECT_EQ(work_.crash_report_submit(app_, "crash_report_submit", {kId, "", "", false}).error(),
            "Report upload HTTP 413; report kept locally");
}

// Uses no fixture, so no store is managed and the command must answer with an error naming the
// state it lacks.
TEST(ReportCommandsWithoutStoreTest, NameTheMissingState) {
  shell::App app = shell::App::for_tests();
  EXPECT_EQ(app::default_command_work().crash_reports_list(app, "crash_reports_list").error(),
            "state not managed for field `reports` on command `crash_reports_list`");
}

}  // namespace
}  // namespace noxar::crash_reports::testing

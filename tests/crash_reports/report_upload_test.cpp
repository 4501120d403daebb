// Upload, export and maintenance against the fake crash-report service on loopback.

#include "crash_reports/report_upload.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.hpp"
#include "crash_reports/crash_report.hpp"
#include "crash_reports/report_files.hpp"
#include "crash_reports/report_list.hpp"
#include "fakes/crash_report_service.hpp"
#include "store_fixture.hpp"

namespace noxar::crash_reports {
namespace {

namespace fs = std::filesystem;
using fakes::FakeCrashReportService;
using fakes::FakeReply;
using testing::kNow;

// Drives upload, export and maintenance with report folders written straight to disk and a fake
// service whose replies are scripted beforehand. A test then checks the outcome from up to three
// sides: the returned result, the record read back from disk, and the requests the service
// received. The record's state ties these together: a draft becomes pending once consent is
// stored, then submitted, or pendingDump when the base report arrived but its dump did not.
// Replies have to be scripted before the call that uses them, and received requests add up within
// a test.
std::string id_of(int n) {
  // 32 hex digits and the closing zero. The padding gives small numbers the full length of a
  // report ID: 77 becomes 30 zeros followed by "4d".
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// The parentheses matter: with braces the two values would be taken as a list of characters and
// give the two-character string "@a". The length of 64 matters too, as the row with 63 characters
// below is refused.
const std::string kTokenA(64, 'a');
// Holds capital letters on purpose: they are accepted in an upload token, while a report ID in
// capitals is refused in the table of failures.
const std::string kTokenB = std::string(32, 'B') + std::string(32, 'c');

// The test framework makes a new fixture for each test, so request counts start at zero and
// scripted replies do not carry over.
class UploadTest : public testing::StoreTest {
 protected:
  // Returns a store by value, already pointed at the fake service. A test that needs another
  // endpoint changes its own copy and passes that to upload_report.
  ReportStore store() {
    ReportStore s = make_store();
    s.upload.endpoint = service_.endpoint();
    s.upload.request_timeout = std::chrono::seconds(20);
    return s;
  }
  fs::path folder(const std::string& id) const { return root() / "reports" / id; }

  // Writes the record as raw text instead of going through the store, so a test can start from any
  // state, even one with a report that is not an object. Calling it again for the same ID resets
  // the record, which the table tests rely on between rows.
  void add(const std::string& id, std::uint64_t occurred = kNow, const std::string& state = "draft",
           bool consented = false, bool dump_consented = false, bool dump_uploaded = false,
           const std::string& document = "") {
    // A given document replaces the default whole, and the occurrence time passed along is then
    // unused. Neither the document nor the ID is escaped, so both must already be fit to stand
    // inside JSON.
    const std::string doc = document.empty()
                                ? R"({"eventKind":"gameCrash","occurredAtUnix":)" +
                                      std::to_string(occurred) + R"(,"comment":"","contact":""})"
                                : document;
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    write_file(folder(id) / "record.json",
               R"({"id":")" + id + R"(","report":)" + doc + R"(,"dismissed":false,"consented":)" +
                   flag(consented) + R"(,"dumpConsented":)" + flag(dump_consented) +
                   R"(,"serverReportId":null,"uploadToken":null,"dumpUploaded":)" +
                   flag(dump_uploaded) + R"(,"state":")" + state + R"("})");
  }
  void dump(const std::string& id, std::uint64_t size, char fill = 'd') {
    write_file(folder(id) / "crash.dmp", std::string(static_cast<std::size_t>(size), fill));
  }
  // A record that cannot be loaded fails the test but does not stop it; the caller goes on with an
  // empty record, so further failures may follow from the first one.
  LocalReport record(const std::string& id) {
    auto loaded = load_local_report(root(), id);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? loaded.value() : LocalReport{};
  }
  // Builds a store for the call, so two uploads in one test share what is on disk and not changes
  // made to a store copy.
  Result<ReportSummary> upload(const std::string& id, bool include_dump = false,
                               const std::string& comment = "", const std::string& contact = "") {
    return upload_report(store(), id, comment, contact, include_dump);
  }

  FakeCrashReportService service_;
};

// Follows one report from draft to submitted without a dump, and checks that what was typed is
// cleaned, stored and sent in the same form.
TEST_F(UploadTest, FirstSubmissionSendsTheDocumentWithCommentAndContact) {
  add(id_of(1));
  const std::string comment = "see C:\\Users\\anna\\x " + std::string(3000, 'c');
  const std::string contact = "\tanna\n" + std::string(300, 'x');
  // The receipt also names a dump size, but no dump is requested here, so no dump request may
  // follow.
  service_.script_reports({FakeCrashReportService::receipt(id_of(77), kTokenA, 10)});
  auto summary = upload(id_of(1), false, comment, contact);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->state, "submitted");
  EXPECT_EQ(summary->server_report_id, id_of(77));

  const LocalReport stored = record(id_of(1));
  EXPECT_TRUE(stored.consented);
  EXPECT_FALSE(stored.dump_consented);
  // The token is used and then forgotten, not saved. A dump sent later therefore needs a new base
  // submission to get a new token.
  EXPECT_EQ(stored.upload_token, std::nullopt);
  // Searches the raw file as well, because the check above would miss a token saved under some
  // other key.
  EXPECT_EQ(read_file(folder(id_of(1)) / "record.json").find(kTokenA), std::string::npos);
  // "see %USERPROFILE%\x " is 4 + 13 + 3 = 20 characters, which leaves room for 1980 of the 3000
  // letters under the limit of 2000.
  const std::string expected_comment = "see %USERPROFILE%\\x " + std::string(2000 - 20, 'c');
  EXPECT_EQ(stored.report["comment"], expected_comment);
  // 254 characters remain: four letters and 250 times "x". That equals the first 256 typed
  // characters without the tab and the line break.
  EXPECT_EQ(stored.report["contact"], "anna" + std::string(250, 'x'));

  const auto requests = service_.report_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/crash-reports.php");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  // The body is byte for byte the stored report in compact form, so the local record shows exactly
  // what left the machine. The summary's size is the size of this body.
  EXPECT_EQ(requests[0].body, json::to_compact(stored.report));
  EXPECT_EQ(summary->bytes, requests[0].body.size());
  EXPECT_TRUE(service_.dump_requests().empty());
}

// Once a submission has been accepted, comment and contact are frozen: the second call's texts are
// ignored although the report is sent again. The server ID is not frozen and follows the latest
// receipt.
TEST_F(UploadTest, SecondSubmissionKeepsCommentAndReplacesServerId) {
  add(id_of(1));
  service_.script_reports({FakeCrashReportService::receipt(id_of(5), kTokenA),
                           FakeCrashReportService::receipt(id_of(6), kTokenA)});
  ASSERT_TRUE(upload(id_of(1), false, "first", "me").ok());
  auto again = upload(id_of(1), false, "second", "you");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->server_report_id, id_of(6));
  EXPECT_EQ(record(id_of(1)).report["comment"], "first");
  EXPECT_EQ(record(id_of(1)).report["contact"], "me");
  EXPECT_EQ(service_.report_requests().size(), 2u);
}

// Two groups of failure. The replies 400, 413 and 415 refuse the report itself, so it returns to
// draft and consent is withdrawn. After the others, such as 500, a redirect or an unreadable
// receipt, it stays pending with consent, so maintenance can try again.
TEST_F(UploadTest, RefusalsAndFailuresOfTheBaseReport) {
  struct Row {
    FakeReply reply;
    std::string error;
    std::string state;
    bool consented;
  };
  // A valid receipt. One row pads it with blanks to 65,537 bytes; JSON allows blanks at the end,
  // so the size alone can make that row fail.
  const std::string receipt_head =
      R"({"reportId":")" + id_of(9) + R"(","uploadToken":")" + kTokenA + "\"}";
  // The redirect row expects its 302 reported as an error, not followed. A missing or short token
  // gives the dump receipt error even though no dump was asked for, so a receipt must be complete
  // in any case. "[1]" is valid JSON but holds no report ID, hence the receipt error and not the
  // response error.
  for (const Row& row : {
           Row{FakeReply::answer(400), "Report upload HTTP 400; report kept locally", "draft",
               false},
           Row{FakeReply::answer(413), "Report upload HTTP 413; report kept locally", "draft",
               false},
           Row{FakeReply::answer(415), "Report upload HTTP 415; report kept locally", "draft",
               false},
           Row{FakeReply::answer(500), "Report upload HTTP 500; report kept locally", "pending",
               true},
           Row{FakeReply::answer(302, "", {{"Location", "https://elsewhere.example/"}}),
               "Report upload HTTP 302; report kept locally", "pending", true},
           Row{FakeReply::answer(200, "not json"), "Invalid upload response", "pending", true},
           Row{FakeReply::answer(200,
                                 receipt_head + std::string(65'537 - receipt_head.size(), ' ')),
               "Invalid upload response", "pending", true},
           Row{FakeCrashReportService::receipt(std::string(32, 'A'), kTokenA),
               "Invalid report receipt", "pending", true},
           Row{FakeCrashReportService::receipt(std::nullopt, kTokenA), "Invalid report receipt",
               "pending", true},
           Row{FakeCrashReportService::receipt(id_of(9), std::nullopt), "Invalid dump receipt",
               "pending", true},
           Row{FakeCrashReportService::receipt(id_of(9), std::string(63, 'a')),
               "Invalid dump receipt", "pending", true},
           Row{FakeReply::answer(200, "[1]"), "Invalid report receipt", "pending", true},
       }) {
    // Puts the record back to an unconsented draft; without this, the state left by one row would
    // decide the next.
    add(id_of(1));
    service_.script_reports({row.reply});
    auto result = upload(id_of(1), false, "c", "d");
    ASSERT_FALSE(result.ok()) << row.error;
    EXPECT_EQ(result.error(), row.error);
    const LocalReport stored = record(id_of(1));
    EXPECT_EQ(stored.state, row.state) << row.error;
    EXPECT_EQ(stored.consented, row.consented) << row.error;
    // Holds also for the rows with a good ID and a bad token: a receipt counts as a whole or not
    // at all.
    EXPECT_EQ(stored.server_report_id, std::nullopt);
  }
}

// The counterpart of the 65,537-byte row above: the limit is inclusive, and one byte fewer makes
// the same kind of padded receipt valid.
TEST_F(UploadTest, ReceiptOfExactly65536BytesIsRead) {
  add(id_of(1));
  const std::string head = R"({"reportId":")" + id_of(9) + R"(","uploadToken":")" + kTokenB + "\"}";
  service_.script_reports({FakeReply::answer(200, head + std::string(65'536 - head.size(), ' '))});
  auto result = upload(id_of(1));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->server_report_id, id_of(9));
}

// The 413 withdraws consent, which opens comment and contact for editing again. Compare the second
// submission above, where an accepted report keeps its first texts.
TEST_F(UploadTest, RefusedReportTakesNewCommentNextTime) {
  add(id_of(1));
  service_.script_reports(
      {FakeReply::answer(413), FakeCrashReportService::receipt(id_of(2), kTokenA)});
  ASSERT_FALSE(upload(id_of(1), false, "old", "a").ok());
  ASSERT_TRUE(upload(id_of(1), false, "new", "b").ok());
  EXPECT_EQ(record(id_of(1)).report["comment"], "new");
}

// Consent and the pending state have to be on disk even if no connection comes about, or a later
// maintenance pass would not pick the report up.
TEST_F(UploadTest, UnreachableServiceKeepsTheReportPending) {
  fakes::RefusingPort refusing;
  add(id_of(1));
  ReportStore s = store();
  s.upload.endpoint = refusing.url("/crash-reports.php");
  auto result = upload_report(s, id_of(1), "", "", false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Report upload unavailable; report kept locally");
  EXPECT_EQ(record(id_of(1)).state, "pending");
}

// Neither part is enough alone: ftp is refused on loopback, and plain http is refused for a
// private network address as well as for a public name.
TEST_F(UploadTest, OnlyHttpsLeavesTheMachine) {
  add(id_of(1));
  for (const char* endpoint : {"http://example.com/crash-reports.php", "ftp://127.0.0.1/x",
                               "http://10.0.0.1/crash-reports.php", "not a url"}) {
    ReportStore s = store();
    s.upload.endpoint = endpoint;
    auto result = upload_report(s, id_of(1), "", "", false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Upload client unavailable") << endpoint;
    // The endpoint is checked before consent is stored. The report therefore stays a draft here,
    // unlike with an unreachable service, where it becomes pending.
    EXPECT_EQ(record(id_of(1)).state, "draft");
  }
  EXPECT_TRUE(service_.report_requests().empty());
}

// The receipt allows 1000 bytes and the dump has exactly 1000. The request carries the ID and the
// token from that same receipt; the token goes into the dump request, whereas the base report is
// sent without authorization.
TEST_F(UploadTest, DumpIsHashedAndSentFromOneFile) {
  add(id_of(1));
  dump(id_of(1), 1000, 'x');
  service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenB, 1000)});
  auto result = upload(id_of(1), true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "submitted");
  EXPECT_TRUE(record(id_of(1)).dump_uploaded);
  EXPECT_TRUE(record(id_of(1)).dump_consented);
  const auto dumps = service_.dump_requests();
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].method, "POST");
  EXPECT_EQ(dumps[0].target, "/crash-reports.php?action=dump&id=" + id_of(42));
  EXPECT_EQ(dumps[0].header("Authorization"), "Bearer " + kTokenB);
  EXPECT_EQ(dumps[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(dumps[0].header("Content-Length"), "1000");
  EXPECT_EQ(dumps[0].body, std::string(1000, 'x'));
  // The hash is recomputed from the bytes the service received, so hashing one version of the dump
  // and sending another would show.
  EXPECT_EQ(dumps[0].header("X-Content-SHA256"), common::sha256_hex(dumps[0].body));
}

// The receipt's size is an inclusive limit: 1000 of 1000 is sent, 1001 is not. An empty dump, and
// a receipt that names no size, end in the same message as one that is too large. A missing file
// has its own message, which leaves out the server ID.
TEST_F(UploadTest, DumpLimits) {
  struct Row {
    std::optional<std::uint64_t> max;
    std::uint64_t size;
    bool exists;
    std::string error;  // empty: sent
  };
  const std::string sent = "Base report " + id_of(42) + " sent; ";
  for (const Row& row : {
           Row{1000, 1000, true, ""},
           Row{1000, 1001, true, sent + "dump exceeds hosting limit"},
           Row{1000, 0, true, sent + "dump exceeds hosting limit"},
           Row{std::nullopt, 10, true, sent + "dump exceeds hosting limit"},
           Row{1000, 10, false, "Base report sent; dump is unavailable"},
       }) {
    add(id_of(1));
    // Clears the dump of the row before, so that the row without a file really has none. Removing
    // a file that does not exist is no error, as in the first row.
    fs::remove(folder(id_of(1)) / "crash.dmp");
    if (row.exists) dump(id_of(1), row.size);
    service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenA, row.max)});
    // The service keeps its requests across rows, so a row compares with the count before its own
    // upload.
    const std::size_t before = service_.dump_requests().size();
    auto result = upload(id_of(1), true);
    const LocalReport stored = record(id_of(1));
    // The base report was accepted in all rows, so its server ID is stored even where the dump
    // fails.
    EXPECT_EQ(stored.server_report_id, id_of(42));
    if (row.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(stored.state, "submitted");
      EXPECT_EQ(service_.dump_requests().size(), before + 1);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), row.error);
      EXPECT_EQ(stored.state, "pendingDump");
      EXPECT_EQ(service_.dump_requests().size(), before);
    }
  }
}

// The receipt offers 2^40 bytes, far above the file's size, so only the local cap can cause the
// refusal. The message is the same as for the service's limit.
TEST_F(UploadTest, DumpOverTheLocalCapIsNeverRead) {
  add(id_of(1));
  write_file(folder(id_of(1)) / "crash.dmp", "");
  // Sets the length without writing the content, which keeps a file one byte over the cap cheap to
  // make.
  fs::resize_file(folder(id_of(1)) / "crash.dmp", kMaxDumpBytes + 1);
  service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenA, 1ull << 40)});
  auto result = upload(id_of(1), true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Base report " + id_of(42) + " sent; dump exceeds hosting limit");
}

// The first dump ends in a 503 and leaves pendingDump. Since no token is stored, the retry submits
// the base report again and sends the dump with what that receipt says: ID 2 and token B, not ID 1
// and token A.
TEST_F(UploadTest, FailedDumpIsRetriedWithTheNewReceipt) {
  add(id_of(1));
  dump(id_of(1), 10);
  service_.script_reports({FakeCrashReportService::receipt(id_of(1), kTokenA, 100),
                           FakeCrashReportService::receipt(id_of(2), kTokenB, 100)});
  service_.script_dumps({FakeReply::answer(503), FakeReply::answer(200)});
  auto first = upload(id_of(1), true);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "Base report " + id_of(1) + " sent; dump upload HTTP 503");
  EXPECT_EQ(record(id_of(1)).state, "pendingDump");

  // Takes no consent argument; the consent stored by the first upload is what allows this retry.
  run_report_maintenance(store());
  const LocalReport stored = record(id_of(1));
  EXPECT_EQ(stored.state, "submitted");
  EXPECT_EQ(stored.server_report_id, id_of(2));
  const auto dumps = service_.dump_requests();
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[1].target, "/crash-reports.php?action=dump&id=" + id_of(2));
  EXPECT_EQ(dumps[1].header("Authorization"), "Bearer " + kTokenB);
}

// The dump is requested and present on disk, yet the uploaded flag in the record outweighs both.
// The state must still end as submitted and not as pendingDump.
TEST_F(UploadTest, UploadedDumpIsNotSentAgain) {
  add(id_of(1), kNow, "submitted", true, true, true);
  dump(id_of(1), 10);
  auto result = upload(id_of(1), true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "submitted");
  EXPECT_TRUE(service_.dump_requests().empty());
}

// A null report is turned into an object that holds just the two typed fields. An array cannot
// take them, so upload and editing both fail and the record on disk must not change by a single
// byte.
TEST_F(UploadTest, DocumentsThatAreNotObjects) {
  add(id_of(1), kNow, "draft", false, false, false, "null");
  ASSERT_TRUE(upload(id_of(1), false, "c", "d").ok());
  EXPECT_EQ(json::to_compact(record(id_of(1)).report), R"({"comment":"c","contact":"d"})");

  add(id_of(2), kNow, "draft", false, false, false, "[1]");
  const std::string before = read_file(folder(id_of(2)) / "record.json");
  EXPECT_FALSE(upload(id_of(2), false, "c", "d").ok());
  EXPECT_FALSE(store_comment_and_contact(store(), id_of(2), "c", "d").ok());
  EXPECT_EQ(read_file(folder(id_of(2)) / "record.json"), before);
}

TEST_F(UploadTest, MissingReportAndBadId) {
  EXPECT_EQ(upload(id_of(1)).error(), "Report not found");
  EXPECT_EQ(upload("ABC").error(), "Invalid report ID");
}

// Walks one report through export without a dump, with a missing one, with a small one and with
// one that is too large. Exporting takes the typed comment along but gives no consent to upload.
TEST_F(UploadTest, ExportWritesTheDocumentAndOptionallyTheDump) {
  add(id_of(1));
  ReportStore s = store();
  ASSERT_TRUE(store_comment_and_contact(s, id_of(1), "my comment", "me").ok());
  auto path = export_report(s, id_of(1), false);
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path exported = root() / "exports" / id_of(1);
  EXPECT_EQ(*path, exported.string());
  EXPECT_EQ(json::parse(read_file(exported / "report.json")).value(), record(id_of(1)).report);
  EXPECT_EQ(record(id_of(1)).report["comment"], "my comment");
  EXPECT_FALSE(record(id_of(1)).consented);

  EXPECT_EQ(export_report(s, id_of(1), true).error(),
            "Dump unavailable or exceeds local size limit");
  dump(id_of(1), 5);
  ASSERT_TRUE(export_report(s, id_of(1), true).ok());
  EXPECT_EQ(read_file(exported / "crash.dmp"), "ddddd");
  // Without the dump an earlier copy stays.
  ASSERT_TRUE(export_report(s, id_of(1), false).ok());
  EXPECT_TRUE(fs::exists(exported / "crash.dmp"));

  write_file(folder(id_of(1)) / "crash.dmp", "");
  // 200 MiB of length, more than the local limit allows.
  fs::resize_file(folder(id_of(1)) / "crash.dmp", 200ull << 20);
  // Deleted so that its return can be seen: the export writes the report before it looks at the
  // dump, so a refused dump still leaves a usable report behind.
  fs::remove(exported / "report.json");
  EXPECT_EQ(export_report(s, id_of(1), true).error(),
            "Dump unavailable or exceeds local size limit");
  EXPECT_TRUE(fs::exists(exported / "report.json"));
}

// Storing texts for a consented report succeeds but changes nothing, so the exported copy shows
// what was really sent.
TEST_F(UploadTest, ConsentedReportKeepsItsCommentOnExport) {
  add(id_of(1));
  ASSERT_TRUE(upload(id_of(1), false, "sent comment", "sent contact").ok());
  ASSERT_TRUE(store_comment_and_contact(store(), id_of(1), "later", "later").ok());
  ASSERT_TRUE(export_report(store(), id_of(1), false).ok());
  const json::Value exported =
      json::parse(read_file(root() / "exports" / id_of(1) / "report.json")).value();
  EXPECT_EQ(exported["comment"], "sent comment");
  EXPECT_EQ(exported["contact"], "sent contact");
}

TEST_F(UploadTest, MaintenanceRetriesTheThreeNewestPending) {
  // Later numbers are newer, so by age the consented ones rank 4, 3, 2, 1, behind report 5.
  for (int i = 1; i <= 4; ++i) add(id_of(i), kNow + i, "pending", true);
  add(id_of(5), kNow + 10, "pending", false);  // not consented: counts, not sent
  add(id_of(6), kNow + 20, "draft");           // not pending
  add(id_of(7), kNow + 30, "pending", true);   // dismissed below
  // Dismissal takes report 7 out of the selection although it is the newest pending one. It uses
  // up none of the three places, unlike report 5, and its state stays pending.
  ASSERT_TRUE(dismiss_report(store(), id_of(7)).ok());
  run_report_maintenance(store());
  // Picked: 5 (skipped), 4, 3. Reports 2 and 1 wait for a later pass.
  EXPECT_EQ(service_.report_requests().size(), 2u);
  EXPECT_EQ(record(id_of(4)).state, "submitted");
  EXPECT_EQ(record(id_of(3)).state, "submitted");
  EXPECT_EQ(record(id_of(2)).state, "pending");
  EXPECT_EQ(record(id_of(5)).state, "pending");
  EXPECT_EQ(record(id_of(7)).state, "pending");
}

// Consent for the report does not cover the dump. With a dump lying on disk the report still ends
// as submitted, since nothing that was agreed to is left to send.
TEST_F(UploadTest, MaintenanceNeverSendsAnUnconsentedDump) {
  add(id_of(1), kNow, "pending", true, false);
  dump(id_of(1), 10);
  run_report_maintenance(store());
  EXPECT_EQ(record(id_of(1)).state, "submitted");
  EXPECT_TRUE(service_.dump_requests().empty());
}

TEST_F(UploadTest, MaintenancePassesAndTheirStop) {
  add(id_of(1), kNow, "pending", true);
  // One scripted reply has to serve all five passes. Had a later pass been given a receipt, the
  // report would be submitted and the requests would stop short of five.
  service_.script_reports({FakeReply::answer(500)});
  int waits = 0;
  int announced = 0;
  ReportStore s = store();
  // The caller supplies the waiting, so the test runs through five pauses of 60 seconds without
  // sleeping.
  run_report_maintenance_passes(
      s,
      [&](std::chrono::seconds pause) {
        EXPECT_EQ(pause, std::chrono::seconds(60));
        ++waits;
        return true;
      },
      [&] { ++announced; });
  EXPECT_EQ(waits, 5);
  EXPECT_EQ(announced, 5);
  EXPECT_EQ(service_.report_requests().size(), 5u);

  waits = announced = 0;
  // A false from the wait ends the passes at once. The first two waits return true and are each
  // followed by a pass and an announcement; the third returns false, which gives three waits but
  // two announcements.
  run_report_maintenance_passes(
      s, [&](std::chrono::seconds) { return ++waits < 3; }, [&] { ++announced; });
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(announced, 2);
}

// Plants known secrets in three log files, the load order, the comment and the contact, then
// searches the body that really reached the service.
TEST_F(UploadTest, NothingSecretReachesTheUploadedDocument) {
  const std::vector<std::string> secrets = {
      "nxh_live_4f9a8b7c6d5e",  // an account token
      "14000000b3c4d5e6f7a8",   // a Steam ticket
      "sess-8d7c6b5a4f3e",      // a session value
      "76561198012345678",      // a Steam ID
      "anna.karlsson",          // a user folder name
      "anna@example.org",       // an e-mail address
  };
  // The lines with a token, a ticket or a session value are due to be dropped whole. Those with an
  // ID, a folder or a mail address keep their remaining words, which the last checks look for.
  const std::string log =
      "1700000000 launcher started version=0.2.1\n"
      "1700000001 account token=nxh_live_4f9a8b7c6d5e refreshed\n"
      "1700000002 Steam auth ticket 14000000b3c4d5e6f7a8 sent\n"
      "1700000003 server answered {\"steamSession\":\"sess-8d7c6b5a4f3e\"}\n"
      "1700000004 signed in as 76561198012345678\n"
      "1700000005 game folder /home/anna.karlsson/games/skyrim\n"
      "1700000006 profile C:\\Users\\anna.karlsson\\AppData\\Local\n"
      "1700000007 contact anna@example.org\n";
  write_file(dir_ / "logs" / "launcher.log", log);
  write_file(skse_logs() / "skse64.log", log);
  write_file(skse_logs() / "tessarin.log", log);
  ReportContext context;
  context.target = "launcher";
  context.id = id_of(1);
  context.started = kNow - 100;
  context.load_order = {"Mod.esp", "C:\\Users\\anna.karlsson\\x.esp"};
  ASSERT_TRUE(build_crash_report(store(), context, kLauncherPanic, std::nullopt, 0).ok());
  ASSERT_TRUE(upload(id_of(1), false, "mail me at anna@example.org", "anna@example.org").ok());

  const auto requests = service_.report_requests();
  ASSERT_EQ(requests.size(), 1u);
  const json::Value sent = json::parse(requests[0].body).value();
  // The contact is the one field the player types for the service to answer to.
  json::Value checked = sent;
  // The contact holds the same mail address as the comment and is sent as typed; left in place, it
  // would make the search below fail.
  checked.erase("contact");
  const std::string body = json::to_compact(checked);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }
  // Without this and the checks after it, an upload with no log text at all would pass the search
  // for secrets.
  EXPECT_TRUE(sent["logs"][0]["available"].get<bool>());
  EXPECT_NE(body.find("launcher started version=0.2.1"), std::string::npos);
  EXPECT_NE(body.find("[Steam ID removed]"), std::string::npos);
  EXPECT_NE(body.find("%USERPROFILE%/games/skyrim"), std::string::npos);
}

}  // namespace
}  // namespace noxar::crash_reports

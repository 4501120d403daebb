// Upload, export and maintenance against the fake crash-report service on loopback.

#include "crash_reports/upload/report_upload.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.hpp"
#include "common/version.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_list.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/crash_report_service.hpp"

namespace noxar::crash_reports {
namespace {

using noxar_test::put;
using noxar_test::slurp;

namespace fs = std::filesystem;
using fakes::FakeCrashReportService;
using fakes::FakeReply;
using testing::kNow;

// Pads with zeros to the 32 lower-case hex digits of a valid ID: 77 becomes 30 zeros and "4d". The
// buffer's 33rd byte holds the terminating NUL.
std::string id_of(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

const std::string kTokenA(64, 'a');
// Mixed case, so that tests using it also show that a token is accepted and sent on unchanged.
const std::string kTokenB = std::string(32, 'B') + std::string(32, 'c');

// Upload fixture: records and dumps are written straight into the store's folders, then driven
// through the public calls against a local service.
class UploadTest : public testing::StoreTest {
 protected:
  // Returns a new store each time. That works because the reports live in files under root(), so a
  // later store sees what an earlier one wrote.
  ReportStore store() {
    ReportStore s = make_store();
    s.upload.endpoint = service_.endpoint();
    s.upload.request_timeout = std::chrono::seconds(20);
    return s;
  }
  fs::path folder(const std::string& id) const { return root() / "reports" / id; }

  // Writes record.json by hand, so a test can start from a chosen state without passing through
  // the earlier ones. Calling it again for the same ID overwrites the record, which the table
  // tests use as a reset; crash.dmp is not touched. The document is inserted as raw JSON, so
  // "null" and "[1]" become the report value itself.
  void add(const std::string& id, std::uint64_t occurred = kNow, const std::string& state = "draft",
           bool consented = false, bool dump_consented = false, bool dump_uploaded = false,
           const std::string& document = "") {
    const std::string doc = document.empty()
                                ? R"({"eventKind":"gameCrash","occurredAtUnix":)" +
                                      std::to_string(occurred) + R"(,"comment":"","contact":""})"
                                : document;
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    put(folder(id) / "record.json",
               R"({"id":")" + id + R"(","report":)" + doc + R"(,"dismissed":false,"consented":)" +
                   flag(consented) + R"(,"dumpConsented":)" + flag(dump_consented) +
                   R"(,"serverReportId":null,"uploadToken":null,"dumpUploaded":)" +
                   flag(dump_uploaded) + R"(,"state":")" + state + R"("})");
  }
  void dump(const std::string& id, std::uint64_t size, char fill = 'd') {
    put(folder(id) / "crash.dmp", std::string(static_cast<std::size_t>(size), fill));
  }
  LocalReport record(const std::string& id) {
    auto loaded = load_local_report(root(), id);
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // an empty report is handed back.
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? loaded.value() : LocalReport{};
  }
  Result<ReportSummary> upload(const std::string& id, bool include_dump = false,
                               const std::string& comment = "", const std::string& contact = "") {
    return upload_report(store(), id, comment, contact, include_dump);
  }

  // Without a script it answers with a receipt that the upload accepts. A single scripted reply is
  // repeated for later requests, as the maintenance passes below rely on.
  FakeCrashReportService service_;
};

TEST_F(UploadTest, FirstSubmissionSendsTheDocumentWithCommentAndContact) {
  add(id_of(1));
  // Holds a user folder to be replaced and far more text than is kept.
  const std::string comment = "see C:\\Users\\anna\\x " + std::string(3000, 'c');
  const std::string contact = "\tanna\n" + std::string(300, 'x');
  service_.script_reports({FakeCrashReportService::receipt(id_of(77), kTokenA, 10)});
  auto summary = upload(id_of(1), false, comment, contact);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->state, "submitted");
  EXPECT_EQ(summary->server_report_id, id_of(77));

  const LocalReport stored = record(id_of(1));
  EXPECT_TRUE(stored.consented);
  EXPECT_FALSE(stored.dump_consented);
  // The token is good for this upload only. It is missing from the parsed record, and the next
  // line makes sure it is not elsewhere in the file either.
  EXPECT_EQ(stored.upload_token, std::nullopt);
  EXPECT_EQ(slurp(folder(id_of(1)) / "record.json").find(kTokenA), std::string::npos);
  // The user folder is replaced first and the result then cut to 2000 characters. The text before
  // the filler is 20 characters long after the replacement, so 1980 of the 3000 remain.
  const std::string expected_comment = "see %USERPROFILE%\\x " + std::string(2000 - 20, 'c');
  EXPECT_EQ(stored.report["comment"], expected_comment);
  // The tab and the newline are dropped and do not count: 4 + 250 characters make the limit of
  // 254.
  EXPECT_EQ(stored.report["contact"], "anna" + std::string(250, 'x'));

  const auto requests = service_.report_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/crash-reports.php");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The base report carries no credentials and does not name the client.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  // What is sent is exactly the stored report in compact form, so the local record shows what left
  // the machine.
  EXPECT_EQ(requests[0].body, json::to_compact(stored.report));
  EXPECT_EQ(summary->bytes, requests[0].body.size());
  EXPECT_TRUE(service_.dump_requests().empty());
}

TEST_F(UploadTest, SecondSubmissionKeepsCommentAndReplacesServerId) {
  add(id_of(1));
  service_.script_reports({FakeCrashReportService::receipt(id_of(5), kTokenA),
                           FakeCrashReportService::receipt(id_of(6), kTokenA)});
  // This upload records the consent, which fixes comment and contact. The second call therefore
  // sends the first text again, though it is given another.
  ASSERT_TRUE(upload(id_of(1), false, "first", "me").ok());
  auto again = upload(id_of(1), false, "second", "you");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->server_report_id, id_of(6));
  EXPECT_EQ(record(id_of(1)).report["comment"], "first");
  EXPECT_EQ(record(id_of(1)).report["contact"], "me");
  EXPECT_EQ(service_.report_requests().size(), 2u);
}

TEST_F(UploadTest, RefusalsAndFailuresOfTheBaseReport) {
  // One reply and what it must leave behind. With 400, 413 and 415 the service has refused the
  // document, so the report goes back to draft and the consent is withdrawn. With the other
  // replies it stays pending with its consent, and maintenance may try again.
  struct Row {
    FakeReply reply;
    std::string error;
    std::string state;
    bool consented;
  };
  // A valid receipt. Padded with blanks to 65'537 bytes it is still valid JSON, so only its length
  // can refuse it.
  const std::string receipt_head =
      R"({"reportId":")" + id_of(9) + R"(","uploadToken":")" + kTokenA + "\"}";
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
           // A member given twice is refused, whichever of the two would be taken.
           Row{FakeReply::answer(200, R"({"reportId":"other","reportId":")" + id_of(9) +
                                          R"(","uploadToken":")" + kTokenA + "\"}"),
               "Invalid upload response", "pending", true},
           Row{FakeReply::answer(200, R"({"reportId":")" + id_of(9) + R"(","uploadToken":")" +
                                          kTokenA + R"(","uploadToken":")" + kTokenA + "\"}"),
               "Invalid upload response", "pending", true},
       }) {
    // Puts the record back to an unconsented draft, so that no row inherits the state of the one
    // before.
    add(id_of(1));
    service_.script_reports({row.reply});
    auto result = upload(id_of(1), false, "c", "d");
    ASSERT_FALSE(result.ok()) << row.error;
    EXPECT_EQ(result.error(), row.error);
    const LocalReport stored = record(id_of(1));
    EXPECT_EQ(stored.state, row.state) << row.error;
    EXPECT_EQ(stored.consented, row.consented) << row.error;
    // Holds even for the rows whose report ID is good but whose token is not: a receipt counts as
    // a whole or not at all.
    EXPECT_EQ(stored.server_report_id, std::nullopt);
  }
}

TEST_F(UploadTest, ReceiptOfExactly65536BytesIsRead) {
  add(id_of(1));
  const std::string head = R"({"reportId":")" + id_of(9) + R"(","uploadToken":")" + kTokenB + "\"}";
  // The blanks bring the receipt to the largest size still read; one byte more is refused in the
  // table above.
  service_.script_reports({FakeReply::answer(200, head + std::string(65'536 - head.size(), ' '))});
  auto result = upload(id_of(1));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->server_report_id, id_of(9));
}

TEST_F(UploadTest, RefusedReportTakesNewCommentNextTime) {
  add(id_of(1));
  service_.script_reports(
      {FakeReply::answer(413), FakeCrashReportService::receipt(id_of(2), kTokenA)});
  // The refusal withdraws the consent, so the comment is open again and the second call may
  // replace it.
  ASSERT_FALSE(upload(id_of(1), false, "old", "a").ok());
  ASSERT_TRUE(upload(id_of(1), false, "new", "b").ok());
  EXPECT_EQ(record(id_of(1)).report["comment"], "new");
}

TEST_F(UploadTest, UnreachableServiceKeepsTheReportPending) {
  fakes::RefusingPort refusing;
  add(id_of(1));
  ReportStore s = store();
  // The connection itself fails, so there is no status to judge by; the report is kept for a later
  // try.
  s.upload.endpoint = refusing.url("/crash-reports.php");
  auto result = upload_report(s, id_of(1), "", "", false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Report upload unavailable; report kept locally");
  EXPECT_EQ(record(id_of(1)).state, "pending");
}

TEST_F(UploadTest, OnlyHttpsLeavesTheMachine) {
  add(id_of(1));
  // Plain HTTP is refused for a private network address as well as for a public host, and loopback
  // does not excuse another scheme.
  for (const char* endpoint : {"http://example.com/crash-reports.php", "ftp://127.0.0.1/x",
                               "http://10.0.0.1/crash-reports.php", "not a url"}) {
    ReportStore s = store();
    s.upload.endpoint = endpoint;
    auto result = upload_report(s, id_of(1), "", "", false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Upload client unavailable") << endpoint;
    // The endpoint is refused before consent is recorded; otherwise the report would be pending
    // here.
    EXPECT_EQ(record(id_of(1)).state, "draft");
  }
  EXPECT_TRUE(service_.report_requests().empty());
}

TEST_F(UploadTest, DumpIsHashedAndSentFromOneFile) {
  add(id_of(1));
  dump(id_of(1), 1000, 'x');
  // The limit equals the dump's size, so this is also the largest dump such a receipt lets
  // through.
  service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenB, 1000)});
  auto result = upload(id_of(1), true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "submitted");
  EXPECT_TRUE(record(id_of(1)).dump_uploaded);
  EXPECT_TRUE(record(id_of(1)).dump_consented);
  const auto dumps = service_.dump_requests();
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].method, "POST");
  // The address carries the ID from the receipt, 42, and not the local one, 1.
  EXPECT_EQ(dumps[0].target, "/crash-reports.php?action=dump&id=" + id_of(42));
  EXPECT_EQ(dumps[0].header("Authorization"), "Bearer " + kTokenB);
  EXPECT_EQ(dumps[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(dumps[0].header("Content-Length"), "1000");
  EXPECT_EQ(dumps[0].body, std::string(1000, 'x'));
  // Computed from the bytes the service received, so the hash in the header and the body must come
  // from the same content.
  EXPECT_EQ(dumps[0].header("X-Content-SHA256"), common::sha256_hex(dumps[0].body));
}

TEST_F(UploadTest, DumpLimits) {
  // The receipt's limit, if it gives one, against the size of the local dump.
  struct Row {
    std::optional<std::uint64_t> max;
    std::uint64_t size;
    bool exists;
    std::string error;  // empty: sent
  };
  const std::string sent = "Base report " + id_of(42) + " sent; ";
  // 1000 bytes fit a limit of 1000. One byte more, an empty dump and a receipt without a limit
  // share one message: no limit means no permission to send. A missing file has a message of its
  // own, without the server's ID.
  for (const Row& row : {
           Row{1000, 1000, true, ""},
           Row{1000, 1001, true, sent + "dump exceeds hosting limit"},
           Row{1000, 0, true, sent + "dump exceeds hosting limit"},
           Row{std::nullopt, 10, true, sent + "dump exceeds hosting limit"},
           Row{1000, 10, false, "Base report sent; dump is unavailable"},
       }) {
    add(id_of(1));
    // add() rewrites only the record, so the dump of the row before has to go; removing a file
    // that does not exist is no error.
    fs::remove(folder(id_of(1)) / "crash.dmp");
    if (row.exists) dump(id_of(1), row.size);
    service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenA, row.max)});
    // The service counts requests across the rows, so each row compares with the count at its
    // start.
    const std::size_t before = service_.dump_requests().size();
    auto result = upload(id_of(1), true);
    const LocalReport stored = record(id_of(1));
    // The base report was accepted in every row, so its server ID is stored even when the dump
    // stays behind.
    EXPECT_EQ(stored.server_report_id, id_of(42));
    if (row.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(stored.state, "submitted");
      EXPECT_EQ(service_.dump_requests().size(), before + 1);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), row.error);
      // Not "pending": this state records that only the dump is still owed.
      EXPECT_EQ(stored.state, "pendingDump");
      EXPECT_EQ(service_.dump_requests().size(), before);
    }
  }
}

TEST_F(UploadTest, DumpOverTheLocalCapIsNeverRead) {
  add(id_of(1));
  put(folder(id_of(1)) / "crash.dmp", "");
  // Extends the file without writing data, to one byte over the local cap.
  fs::resize_file(folder(id_of(1)) / "crash.dmp", kMaxDumpBytes + 1);
  // The service would take 1 TiB, so only the local cap can refuse this dump.
  service_.script_reports({FakeCrashReportService::receipt(id_of(42), kTokenA, 1ull << 40)});
  auto result = upload(id_of(1), true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Base report " + id_of(42) + " sent; dump exceeds hosting limit");
}

TEST_F(UploadTest, FailedDumpIsRetriedWithTheNewReceipt) {
  add(id_of(1));
  dump(id_of(1), 10);
  // Two receipts, because a retry submits the base report again and gets a new ID and token.
  service_.script_reports({FakeCrashReportService::receipt(id_of(1), kTokenA, 100),
                           FakeCrashReportService::receipt(id_of(2), kTokenB, 100)});
  service_.script_dumps({FakeReply::answer(503), FakeReply::answer(200)});
  auto first = upload(id_of(1), true);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "Base report " + id_of(1) + " sent; dump upload HTTP 503");
  EXPECT_EQ(record(id_of(1)).state, "pendingDump");

  // Picks up the report left in "pendingDump"; the consent for the dump is read from the record,
  // as nobody is there to ask.
  run_report_maintenance(store());
  const LocalReport stored = record(id_of(1));
  EXPECT_EQ(stored.state, "submitted");
  EXPECT_EQ(stored.server_report_id, id_of(2));
  const auto dumps = service_.dump_requests();
  ASSERT_EQ(dumps.size(), 2u);
  // The second dump must go with the second receipt. The first token cannot be reused, since
  // tokens are not stored.
  EXPECT_EQ(dumps[1].target, "/crash-reports.php?action=dump&id=" + id_of(2));
  EXPECT_EQ(dumps[1].header("Authorization"), "Bearer " + kTokenB);
}

TEST_F(UploadTest, UploadedDumpIsNotSentAgain) {
  // The record already says the dump was uploaded, so asking for it once more sends the base
  // report alone and still ends as submitted.
  add(id_of(1), kNow, "submitted", true, true, true);
  dump(id_of(1), 10);
  auto result = upload(id_of(1), true);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "submitted");
  EXPECT_TRUE(service_.dump_requests().empty());
}

TEST_F(UploadTest, DocumentsThatAreNotObjects) {
  // A null report can take members: it turns into an object holding just comment and contact.
  add(id_of(1), kNow, "draft", false, false, false, "null");
  ASSERT_TRUE(upload(id_of(1), false, "c", "d").ok());
  EXPECT_EQ(json::to_compact(record(id_of(1)).report), R"({"comment":"c","contact":"d"})");

  // An array cannot take named members. Both calls must fail without changing a byte of the
  // record.
  add(id_of(2), kNow, "draft", false, false, false, "[1]");
  const std::string before = slurp(folder(id_of(2)) / "record.json");
  EXPECT_FALSE(upload(id_of(2), false, "c", "d").ok());
  EXPECT_FALSE(store_comment_and_contact(store(), id_of(2), "c", "d").ok());
  EXPECT_EQ(slurp(folder(id_of(2)) / "record.json"), before);
}

TEST_F(UploadTest, MissingReportAndBadId) {
  // A well-formed ID with no folder gives a different error from one that fails the ID check.
  EXPECT_EQ(upload(id_of(1)).error(), "Report not found");
  EXPECT_EQ(upload("ABC").error(), "Invalid report ID");
}

TEST_F(UploadTest, ExportWritesTheDocumentAndOptionallyTheDump) {
  add(id_of(1));
  ReportStore s = store();
  // Saving the text is not consent: the record still says so after the export below.
  ASSERT_TRUE(store_comment_and_contact(s, id_of(1), "my comment", "me").ok());
  auto path = export_report(s, id_of(1), false);
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path exported = root() / "exports" / id_of(1);
  EXPECT_EQ(*path, exported.string());
  EXPECT_EQ(json::parse(slurp(exported / "report.json")).value(), record(id_of(1)).report);
  EXPECT_EQ(record(id_of(1)).report["comment"], "my comment");
  EXPECT_FALSE(record(id_of(1)).consented);

  // A dump that was asked for but is not there is an error, not an export quietly made without it.
  EXPECT_EQ(export_report(s, id_of(1), true).error(),
            "Dump unavailable or exceeds local size limit");
  dump(id_of(1), 5);
  ASSERT_TRUE(export_report(s, id_of(1), true).ok());
  EXPECT_EQ(slurp(exported / "crash.dmp"), "ddddd");
  // Without the dump an earlier copy stays.
  ASSERT_TRUE(export_report(s, id_of(1), false).ok());
  EXPECT_TRUE(fs::exists(exported / "crash.dmp"));

  put(folder(id_of(1)) / "crash.dmp", "");
  fs::resize_file(folder(id_of(1)) / "crash.dmp", 200ull << 20);
  // Removed first, so that its return shows the document is exported before the dump is checked:
  // the call fails because of the 200 MiB dump, yet report.json is written.
  fs::remove(exported / "report.json");
  EXPECT_EQ(export_report(s, id_of(1), true).error(),
            "Dump unavailable or exceeds local size limit");
  EXPECT_TRUE(fs::exists(exported / "report.json"));
}

TEST_F(UploadTest, ConsentedReportKeepsItsCommentOnExport) {
  add(id_of(1));
  ASSERT_TRUE(upload(id_of(1), false, "sent comment", "sent contact").ok());
  // Reports success although nothing changes: after consent the text that was sent stays, so
  // callers cannot take success as proof that their text was stored.
  ASSERT_TRUE(store_comment_and_contact(store(), id_of(1), "later", "later").ok());
  ASSERT_TRUE(export_report(store(), id_of(1), false).ok());
  const json::Value exported =
      json::parse(slurp(root() / "exports" / id_of(1) / "report.json")).value();
  EXPECT_EQ(exported["comment"], "sent comment");
  EXPECT_EQ(exported["contact"], "sent contact");
}

TEST_F(UploadTest, MaintenanceRetriesTheThreeNewestPending) {
  // A higher number is a later crash, so the newest come first as 4, 3, 2, 1. Each has consent and
  // could be sent.
  for (int i = 1; i <= 4; ++i) add(id_of(i), kNow + i, "pending", true);
  add(id_of(5), kNow + 10, "pending", false);  // not consented: counts, not sent
  add(id_of(6), kNow + 20, "draft");           // not pending
  add(id_of(7), kNow + 30, "pending", true);   // dismissed below
  // Report 7 is the newest pending one. If dismissal did not rule it out, it would take one of the
  // three places.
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

TEST_F(UploadTest, MaintenanceNeverSendsAnUnconsentedDump) {
  // Consent covers the report but not the dump. The dump lies in the folder, is left there, and
  // the report still ends as submitted and not as waiting for its dump.
  add(id_of(1), kNow, "pending", true, false);
  dump(id_of(1), 10);
  run_report_maintenance(store());
  EXPECT_EQ(record(id_of(1)).state, "submitted");
  EXPECT_TRUE(service_.dump_requests().empty());
}

TEST_F(UploadTest, MaintenancePassesAndTheirStop) {
  add(id_of(1), kNow, "pending", true);
  // The error is repeated for each request, so the report stays pending and every pass has
  // something to send.
  service_.script_reports({FakeReply::answer(500)});
  int waits = 0;
  int announced = 0;
  ReportStore s = store();
  // The waiting is handed in as a callback, so the test can count the pauses without spending
  // them. A run whose waits all return true ends by itself after five passes.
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
  // The wait comes before the pass's announcement: the third wait returns false and ends the run,
  // which leaves two announcements.
  run_report_maintenance_passes(
      s, [&](std::chrono::seconds) { return ++waits < 3; }, [&] { ++announced; });
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(announced, 2);
}

// Secrets planted in the game's logs, the load order and the comment reach neither the stored
// record nor the export nor the upload: written plainly, with a NUL or a C1 control character
// after every character, inside a UTF-16LE log larger than the tail that is read, or in a UTF-16BE
// log; and as real logs write them, escaped, with blanks in a Windows user name, or as a Windows
// program on Linux sees the home folder.
TEST_F(UploadTest, NothingSecretReachesTheRecordTheExportOrTheUpload) {
  // Does not lie under one of the usual home folders, so it can only be recognised through HOME.
  const std::string home = (dir_ / "players" / "homesecret").string();
  env_.set("HOME", home);  // the user's home, wherever it lies
  // The same folder as Wine shows it: drive Z: stands for the root of the file system and the
  // slashes turn into backslashes.
  std::string wine_home = "Z:" + home;
  std::replace(wine_home.begin(), wine_home.end(), '/', '\\');
  // A line as a log would hold it, and the part of it that must not survive; the rest of the line
  // may stay.
  struct Secret {
    std::string line;
    std::string secret;
  };
  const std::vector<Secret> secrets = {
      {"login password=hunter2-q", "hunter2-q"},
      {"Steam auth ticket 14000000b3c4d5e6f7a8 sent", "14000000b3c4d5e6f7a8"},
      {R"(server answered {"steamSession":"sess-8d7c6b5a4f3e"})", "sess-8d7c6b5a4f3e"},
      {"Authorization: Bearer 7b3f9e1d2c4a", "7b3f9e1d2c4a"},
      {"account token=nxh_live_4f9a8b7c6d5e refreshed", "nxh_live_4f9a8b7c6d5e"},
      {"signed in as 76561198012345678", "76561198012345678"},
      {"contact anna@example.org", "anna@example.org"},
      {"fetched http://127.0.0.1:9/private/segment-q7x", "segment-q7x"},
      {"game folder /home/anna.karlsson/games/skyrim", "anna.karlsson"},
      {"profile C:\\Users\\anna.karlsson\\AppData\\Local", "anna.karlsson"},
      {"mods in " + home + "/mods", "homesecret"},
      {"profile C:\\Users\\Jane Quixhollow\\Documents", "Quixhollow"},
      {R"({"path":"C:\\Users\\vexmorrow\\AppData\\Local"})", "vexmorrow"},
      {R"(wine prefix Z:\home\tallgrenn\.steam)", "tallgrenn"},
      {"discord bot_token=zq81kd7x", "zq81kd7x"},
      {"wrote save_76561198087654321ess.sav", "76561198087654321"},
      {"saves in " + wine_home + "\\saves", "homesecret"},
  };
  // Puts the given bytes after every character: "ab" with a NUL becomes a, NUL, b, NUL, which no
  // plain search for "ab" would find.
  const auto spread = [](const std::string& line, std::string_view between) {
    std::string out;
    for (char c : line) out += c + std::string(between);
    return out;
  };
  const auto text = [&](std::string_view between) {
    // The first line is harmless and is not spread, so it can be searched for at the end to show
    // that ordinary lines survive.
    std::string out = "1700000000 launcher started version=" NOXAR_VERSION_TEXT "\n";
    for (const Secret& s : secrets) out += spread(s.line, between) + "\n";
    return out;
  };
  // 200 lines of 200 bytes make 40'000, and twice that once written as UTF-16.
  std::string filler;
  while (filler.size() < 40'000) filler += std::string(199, '.') + "\n";
  put(dir_ / "logs" / "launcher.log", text(""));
  // With a NUL after each character this looks like UTF-16LE without a byte-order mark.
  put(skse_logs() / "skse64.log", text(std::string(1, '\0')));
  // Starts with the big-endian byte-order mark.
  put(skse_logs() / "skse64_loader.log", "\xfe\xff" + testing::utf16be(text("")));
  // The two bytes are U+0090, a C1 control character in UTF-8.
  put(skse_logs() / "tessarin.log", text("\xc2\x90"));
  // Starts with the little-endian mark and ends in a lone byte, half a code unit. The filler puts
  // the secrets behind more text than is read, so reading starts in the middle of the file.
  put(skse_logs() / "TessarinImpl.log",
             "\xff\xfe" + testing::utf16le(filler + text("")) + "\x3d");

  ReportContext context;
  context.target = "game";
  context.id = id_of(1);
  context.started = kNow - 100;
  // Load-order entries come from the game and can hold a path too, so they need the same treatment
  // as log lines.
  context.load_order = {"Mod.esp", spread("C:\\Users\\anna.karlsson\\x.esp", std::string(1, '\0'))};
  ASSERT_TRUE(build_crash_report(store(), context, kGameCrash, std::nullopt, 0).ok());
  // The comment carries the same secrets, spread with another C1 character, U+009F.
  ASSERT_TRUE(upload(id_of(1), false, text("\xc2\x9f"), "").ok());
  ASSERT_TRUE(export_report(store(), id_of(1), false).ok());

  const auto requests = service_.report_requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::pair<const char*, std::string> places[] = {
      {"record", slurp(folder(id_of(1)) / "record.json")},
      {"export", slurp(root() / "exports" / id_of(1) / "report.json")},
      {"upload", requests[0].body},
  };
  for (const auto& [place, content] : places) {
    for (const Secret& s : secrets) {
      EXPECT_EQ(content.find(s.secret), std::string::npos) << s.secret << " in the " << place;
    }
  }
  const json::Value sent = json::parse(requests[0].body).value();
  // An empty or dropped log would pass the search above. The markers show that each of the five
  // was decoded, kept and had its secrets replaced line by line.
  for (int log = 0; log < 5; ++log) {
    SCOPED_TRACE(sent["logs"][log]["name"].get<std::string>());
    const std::string contents = sent["logs"][log]["contents"];
    EXPECT_NE(contents.find("[credential-bearing line removed]"), std::string::npos);
    EXPECT_NE(contents.find("[Steam ID removed]"), std::string::npos);
    // Only the part up to the user's folder is replaced; the rest of the path stays useful for
    // diagnosis.
    EXPECT_NE(contents.find("%USERPROFILE%/games/skyrim"), std::string::npos);
    EXPECT_NE(contents.find("%USERPROFILE%/mods"), std::string::npos);
  }
  EXPECT_NE(json::to_compact(sent).find("launcher started version=" NOXAR_VERSION_TEXT),
            std::string::npos);
  // The comment goes through the same replacements as the logs instead of being discarded.
  EXPECT_NE(sent["comment"].get<std::string>().find("[email removed]"), std::string::npos);
}

// The upload is bounded as a whole: a service that drips its receipt a byte at a time, never
// pausing long enough for a time-out of each wait, fails the upload once the bound has passed,
// as an upload that could not be completed, not as a malformed receipt.
TEST_F(UploadTest, AServiceThatDripsItsReceiptIsBoundedAsAWhole) {
  add(id_of(1));
  service_.script_reports({FakeReply::drip(FakeCrashReportService::receipt(id_of(9), kTokenA), 400,
                                           std::chrono::milliseconds(25))});
  ReportStore s = store();
  // Shorter than the fixture's 20 seconds, yet far longer than the 25 ms between pieces, so no
  // single wait runs out and only a bound on the whole request can end it.
  s.upload.request_timeout = std::chrono::seconds(1);
  auto result = upload_report(s, id_of(1), "", "", false);
  ASSERT_FALSE(result.ok());
  // The same message and state as for a service that cannot be reached, so the report can be tried
  // again later.
  EXPECT_EQ(result.error(), "Report upload unavailable; report kept locally");
  EXPECT_EQ(record(id_of(1)).state, "pending");
}

}  // namespace
}  // namespace noxar::crash_reports

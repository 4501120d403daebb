/*
 * Tests how a stored report is read from and written to its record.json, how a ReportContext is
 * read from JSON, and which server ids are accepted. The record tests build JSON text from a list
 * of key and value pairs, put it under the test root and load it by folder id, so that text a JSON
 * library would not produce can also be tried. The save tests go the other way: they save a record
 * and then read the file or load it again. The context and server id tests work in memory and need
 * no store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/json_record.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/store/local_report.hpp"
#include "crash_reports/store/report_context.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store_fixture.hpp"

namespace noxar::crash_reports::testing {
namespace {

// Has the accepted id form of 32 lower-case hex digits. LookupErrors derives its bad forms from
// it: 31 digits by cutting one, 33 by adding one.
const std::string kId = "0123456789abcdef0123456789abcdef";

using Members = std::vector<std::pair<std::string, std::string>>;

// Each value is raw JSON text, so strings carry their own quotes and null or false stand bare. The
// order matters too: it is the key order that a save is expected to write.
Members full_record() {
  return {{"id", "\"" + kId + "\""},  {"report", R"({"eventKind":"gameCrash"})"},
          {"dismissed", "false"},     {"consented", "true"},
          {"dumpConsented", "false"}, {"serverReportId", "\"fedcba9876543210fedcba9876543210\""},
          {"uploadToken", "null"},    {"dumpUploaded", "false"},
          {"state", "\"pending\""}};
}

// Joins the pairs in the given order and escapes nothing, so repeated keys and wrongly typed
// values reach the loader as they are. For example, {"a","1"} and {"b","2"} give {"a":1,"b":2}.
std::string object_text(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // The text is longer than the opening brace only once a member has been written, so no comma
    // comes before the first one.
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// Takes the list by value and returns the changed copy, so calls can be nested to drop several
// keys.
Members without(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& m) { return m.first == key; });
  return members;
}

// Changes the value of a key that is present; an absent key is not added. Tests that need a
// further or repeated key use emplace_back instead.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& m : members) {
    if (m.first == key) m.second = value;
  }
  return members;
}

class LocalReportTest : public StoreTest {
 protected:
  fs::path record_path(const std::string& id = kId) {
    return root() / "reports" / id / "record.json";
  }
};

TEST_F(LocalReportTest, ReadsValidForms) {
  struct Case {
    const char* name;
    std::string text;
  };
  Members reversed = full_record();
  std::reverse(reversed.begin(), reversed.end());
  Members extra = full_record();
  // The key is not part of the record, and a load must pass over it.
  // SaveKeepsDismissalOnDiskAndDropsUnknownKeys shows that such a key is gone after a save.
  extra.emplace_back("comment", "\"kept only until the next save\"");
  const std::vector<Case> cases = {
      {"declared order", object_text(full_record())},
      {"any order", object_text(reversed)},
      {"white space after the value", object_text(full_record()) + " \n\t "},
      {"unknown key ignored", object_text(extra)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so the trace name is what tells a failing form from the
    // others.
    put(record_path(), c.text);
    auto record = load_local_report(root(), kId);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->id, kId);
    EXPECT_EQ(record->report, json::Value::parse(R"({"eventKind":"gameCrash"})"));
    EXPECT_TRUE(record->consented);
    EXPECT_EQ(record->server_report_id, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(record->state, "pending");
  }
}

TEST_F(LocalReportTest, MissingServerIdAndTokenReadAsNull) {
  // These two keys may be absent and then read as no value. The keys dumpUploaded, report and
  // state have no such default, and RefusesInvalidForms expects an error without them.
  put(record_path(),
             object_text(without(without(full_record(), "serverReportId"), "uploadToken")));
  auto record = load_local_report(root(), kId);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(record->server_report_id.has_value());
  EXPECT_FALSE(record->upload_token.has_value());
}

TEST_F(LocalReportTest, RefusesInvalidForms) {
  const std::string valid = object_text(full_record());
  // The second "dismissed" contradicts the first. A reader that simply kept one of the two would
  // accept the text, so the repetition itself has to be detected.
  Members twice = full_record();
  twice.emplace_back("dismissed", "true");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"duplicate key", object_text(twice)},
      {"boolean as text", object_text(with(full_record(), "dismissed", "\"false\""))},
      {"server id as number", object_text(with(full_record(), "serverReportId", "5"))},
      {"state null", object_text(with(full_record(), "state", "null"))},
      {"id as number", object_text(with(full_record(), "id", "1"))},
      {"missing dumpUploaded", object_text(without(full_record(), "dumpUploaded"))},
      {"missing report", object_text(without(full_record(), "report"))},
      {"missing state", object_text(without(full_record(), "state"))},
      {"trailing text", valid + "x"},
      {"second value", valid + "{}"},
      {"not JSON", "{\"id\":"},
      {"empty file", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    put(record_path(), text);
    auto record = load_local_report(root(), kId);
    ASSERT_FALSE(record.ok());
    // One message covers wrong types, missing keys, broken JSON and an empty file alike, so
    // callers cannot tell these causes apart by the text.
    EXPECT_EQ(record.error(), "Invalid local report");
  }
}

TEST_F(LocalReportTest, SizeLimitCountsBytesOnDisk) {
  const std::string valid = object_text(full_record());
  // White space after the value is valid, so padding with spaces changes the size and nothing else
  // about the record.
  std::string exact = valid + std::string(kMaxRecordBytes - valid.size(), ' ');
  // Pins the limit as a number, so a changed constant fails here instead of moving the test along
  // with it.
  ASSERT_EQ(exact.size(), 1'114'112u);
  put(record_path(), exact);
  EXPECT_TRUE(load_local_report(root(), kId).ok());

  // The same JSON value with one more space is refused: the limit itself is allowed, and the
  // padding counts towards it.
  put(record_path(), exact + " ");
  auto record = load_local_report(root(), kId);
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "Invalid local report");
}

TEST_F(LocalReportTest, LookupErrors) {
  const std::string other = "ffffffffffffffffffffffffffffffff";
  // The folder is named after one id while the record inside holds kId, which gives the mismatch
  // error.
  put(record_path(other), object_text(full_record()));
  // Creates record.json itself as a directory, because the whole path is passed and not its
  // parent.
  fs::create_directories(record_path("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  // A pipe named record.json must not block the list or the upload.
  fs::create_directories(record_path("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb").parent_path());
  ASSERT_EQ(::mkfifo(record_path("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb").c_str(), 0644), 0);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {other, "Report ID mismatch"},
      {kId, "Report not found"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Report not found"},  // a folder named record.json
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "Report not found"},  // a pipe named record.json
      {"0123456789ABCDEF0123456789ABCDEF", "Invalid report ID"},
      {kId.substr(1), "Invalid report ID"},
      {kId + "0", "Invalid report ID"},
  };
  // The malformed ids have no folder either, yet they report "Invalid report ID" and not "Report
  // not found". The form of the id therefore takes precedence over whether the report exists.
  for (const auto& [id, error] : cases) {
    SCOPED_TRACE(id);
    auto record = load_local_report(root(), id);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error(), error);
  }
}

TEST_F(LocalReportTest, SaveKeepsDismissalOnDiskAndDropsUnknownKeys) {
  Members on_disk = with(full_record(), "dismissed", "true");
  on_disk.emplace_back("legacy", "1");
  put(record_path(), object_text(on_disk));

  auto record = load_local_report(root(), kId);
  ASSERT_TRUE(record.ok());
  // Acts as a copy in memory that disagrees with the file, where the report is already dismissed.
  // The save must keep the true from disk, while the new state is written.
  record->dismissed = false;
  record->state = "submitted";
  // The file already holds a null token. Without a value here, the null check below would pass
  // even if a save wrote tokens out.
  record->upload_token = std::string(64, 'a');
  ASSERT_TRUE(save_local_report(make_store(), *record).ok());

  const auto saved = json::Value::parse(slurp(record_path()));
  EXPECT_EQ(saved["dismissed"], true);
  EXPECT_EQ(saved["state"], "submitted");
  EXPECT_TRUE(saved["uploadToken"].is_null());
  EXPECT_FALSE(saved.contains("legacy"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  // Compares the exact sequence, so both the set of keys and their order are fixed. The order is
  // not alphabetical, so a JSON type that sorts its keys would fail.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "report", "dismissed", "consented", "dumpConsented",
                                      "serverReportId", "uploadToken", "dumpUploaded", "state"}));
}

// With no earlier file there is no dismissal on disk to keep, so the record's own flag must be
// stored.
TEST_F(LocalReportTest, SaveOfNewRecordKeepsItsOwnDismissal) {
  LocalReport record;
  record.id = kId;
  record.report = json::Value::object();
  record.dismissed = true;
  record.state = "draft";
  ASSERT_TRUE(save_local_report(make_store(), record).ok());
  auto loaded = load_local_report(root(), kId);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->dismissed);
}

TEST(ReportContextTest, ReadsObjectAndArrayForms) {
  ReportContext expected;
  expected.target = "game";
  expected.game = "/games/skyrim";
  expected.profile = "/profile";
  expected.server_id = "srv_main";
  expected.operation_id = "op-1";
  expected.verified_files = 12;
  expected.game_version = "1.6.1170.0";
  expected.skse_version = "";
  expected.load_order = {"Skyrim.esm", "Update.esm"};
  expected.started = 1'700'000'000;
  expected.id = kId;

  // In the array form the position alone names the field, so the order of elements is part of the
  // format. The null fills the place of a field that the expected value leaves unset.
  const std::string array =
      R"(["game","/games/skyrim","/profile","srv_main","op-1",12,"1.6.1170.0","",null,["Skyrim.esm","Update.esm"],1700000000,")" +
      kId + R"("])";
  auto from_array = json::read_text<ReportContext>(array);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(*from_array, expected);

  auto round_trip = json::read_text<ReportContext>(json::to_compact(json::to_value(expected)));
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
  EXPECT_EQ(*round_trip, expected);
}

TEST(ReportContextTest, MissingTargetIsEmptyOtherKeysAreRequired) {
  // Starts from a full object and removes keys, so the value used below already lacks target and
  // server_id and must still be readable.
  auto value = json::to_value(ReportContext{.target = "launcher", .id = kId});
  value.erase("target");
  value.erase("server_id");
  auto read = json::read_value<ReportContext>(value);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->target, "");
  EXPECT_FALSE(read->server_id.has_value());

  for (const char* key :
       {"game", "operation_id", "verified_files", "load_order", "started", "id"}) {
    SCOPED_TRACE(key);
    // Works on a fresh copy each time, so one required key is missing per pass and the failure can
    // be tied to it.
    auto missing = value;
    missing.erase(key);
    EXPECT_FALSE(json::read_value<ReportContext>(missing).ok());
  }
  auto negative = value;
  negative["verified_files"] = -1;
  EXPECT_FALSE(json::read_value<ReportContext>(negative).ok());
  std::string twice = json::to_compact(value);
  // Inserts before the closing brace, so {"a":1} would become {"a":1,"started":1}. This has to be
  // done on the text, since a parsed object holds a key once.
  twice.insert(twice.size() - 1, R"(,"started":1)");
  auto duplicate = json::read_text<ReportContext>(twice);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_NE(duplicate.error().find("duplicate field `started`"), std::string::npos);
}

}  // namespace
}  // namespace noxar::crash_reports::testing

namespace noxar::crash_reports {
namespace {

// An accepted id comes back unchanged and a refused one gives no value. The part after "srv_" may
// be empty and may hold letters, digits and underscores. The prefix is case-sensitive. With 124
// further characters the length is 4 + 124 = 128, which is the longest form accepted; 129 is
// refused.
TEST(ReportServerIdTest, MasterKeyRule) {
  EXPECT_EQ(report_server_id("srv_"), "srv_");
  EXPECT_EQ(report_server_id("srv_Main_01"), "srv_Main_01");
  EXPECT_EQ(report_server_id("srv_" + std::string(124, 'a')), "srv_" + std::string(124, 'a'));
  EXPECT_EQ(report_server_id("srv_" + std::string(125, 'a')), std::nullopt);
  EXPECT_EQ(report_server_id("srv"), std::nullopt);
  EXPECT_EQ(report_server_id("SRV_main"), std::nullopt);
  EXPECT_EQ(report_server_id("srv_ma-in"), std::nullopt);
  // The two escaped bytes are one non-ASCII letter in UTF-8. The second escape ends before the "i"
  // because that is not a hex digit.
  EXPECT_EQ(report_server_id("srv_m\xc3\xa4in"), std::nullopt);
  EXPECT_EQ(report_server_id(""), std::nullopt);
}

}  // namespace
}  // namespace noxar::crash_reports

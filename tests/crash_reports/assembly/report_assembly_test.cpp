// Report documents: their members, the exception record, binaries, log tails and the size rule.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/version.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/steam_tree.hpp"

namespace noxar::crash_reports {
namespace {

using noxar_test::put;
using noxar_test::slurp;

namespace fs = std::filesystem;
using testing::kNow;

// Lowercase on purpose: building a report refuses an id with uppercase digits.
const std::string kId = "0123456789abcdef0123456789abcdef";

// Sets access and modification time to a whole second, so the age checks compare exact values. A
// failed assertion leaves this helper but not the calling test.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Supplies a minimal session and shortcuts for building its report or reading one log. Tests add
// to the context only the members they are about.
class AssemblyTest : public testing::StoreTest {
 protected:
  ReportContext context() {
    ReportContext c;
    c.target = "game";
    c.id = kId;
    // The session starts at the same moment as the fixture's clock, so elapsed clock time shows up
    // directly in the expected values.
    c.started = kNow;
    return c;
  }
  fs::path folder() const { return root() / "reports" / kId; }
  // Builds a report that has run for 7 seconds and returns its preview document. On failure it
  // records a test failure and returns JSON null, so the caller's own checks go on.
  json::Value build(const ReportContext& c, std::string_view kind = kGameCrash,
                    std::optional<std::uint32_t> code = std::nullopt) {
    auto summary = build_crash_report(make_store(), c, kind, code, 7);
    EXPECT_TRUE(summary.ok()) << summary.error();
    if (!summary.ok()) return nullptr;
    return summary->preview;
  }
  // A log written now: within the session.
  void log(const fs::path& path, const std::string& bytes) {
    put(path, bytes);
    // Set after writing, because writing moves the modification time to the real clock, which has
    // nothing to do with kNow.
    set_mtime(path, kNow);
  }
  // Reads the given bytes back through the log reader as a log that is new enough for the session.
  json::Value excerpt(const std::string& bytes) {
    const fs::path path = dir_ / "x.log";
    log(path, bytes);
    return read_log_tail("x.log", path, kNow, {});
  }
};

TEST_F(AssemblyTest, DocumentMembersInOrder) {
  put(root() / "settings.json", R"({"language":"ru"})");
  ReportContext c = context();
  c.server_id = "srv_main";
  c.game_version = "1.6.1170.0";
  c.skse_version = "2.2.6";
  c.runtime_manifest_sha256 = std::string(64, 'a');
  c.verified_files = 12;
  // The second entry holds an e-mail address to show that load order text is redacted before it
  // enters the document.
  c.load_order = {"Skyrim.esm", "mail someone@example.org"};
  // Moves the clock away from the session start, so the two times in the document can be told
  // apart: occurredAtUnix becomes kNow + 5 while startedAtUnix stays at kNow.
  clock_.advance(std::chrono::seconds(5));
  const json::Value document = build(c, kGameCrash, 1);
  std::vector<std::string> keys;
  // The JSON object keeps its members in insertion order, so this list checks the order as well as
  // the names.
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "clientReportId", "occurredAtUnix",
                                            "eventKind", "language", "launcher", "game", "serverId",
                                            "crash", "timeline", "environment", "binaries", "logs",
                                            "comment", "contact"}));
  EXPECT_EQ(json::to_compact(document["launcher"]),
            R"({"version":")" NOXAR_VERSION_TEXT R"(","buildId":")" NOXAR_VERSION_TEXT
            R"(-1793052930"})");
  EXPECT_EQ(json::to_compact(document["game"]),
            R"({"version":"1.6.1170.0","skseVersion":"2.2.6","runtimeManifestSha256":")" +
                std::string(64, 'a') +
                R"(","verifiedFiles":12,"loadOrder":["Skyrim.esm","mail [email removed]"]})");
  EXPECT_EQ(document["language"], "ru");
  EXPECT_EQ(document["serverId"], "srv_main");
  EXPECT_EQ(document["occurredAtUnix"], kNow + 5);
  // Exit codes are written as eight hex digits, so 1 becomes 0x00000001. With no exception file in
  // the folder, the native part is null.
  EXPECT_EQ(json::to_compact(document["crash"]), R"({"exitCode":"0x00000001","native":null})");
  EXPECT_EQ(
      json::to_compact(document["timeline"]),
      R"({"startedAtUnix":1700000000,"elapsedSeconds":7,"lastConfirmedPhase":"gameProcessStarted"})");
  EXPECT_EQ(document["environment"]["os"], "windows");
  EXPECT_EQ(document["comment"], "");
  EXPECT_EQ(document["contact"], "");

  // Building also stores the report. It starts as a draft with every consent flag unset, and the
  // stored document must equal the preview returned to the caller.
  auto record = load_local_report(root(), kId);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->state, "draft");
  EXPECT_FALSE(record->consented || record->dump_consented || record->dismissed ||
               record->dump_uploaded);
  EXPECT_EQ(record->report, document);
}

TEST_F(AssemblyTest, ExitCodesKindsAndLanguage) {
  // A language that is not a string must not break the report; it is given as "unknown".
  put(root() / "settings.json", R"({"language":5})");
  struct Row {
    std::string_view kind;
    std::optional<std::uint32_t> code;
    const char* exit_code;
    const char* phase;
  };
  // 3'221'225'477 is 0xC0000005 in decimal. A code of zero is still a code and is written out,
  // while a missing code gives null. The phase follows from the event kind: the launcher kinds
  // give launcherRunning and the game kinds gameProcessStarted.
  for (const Row& row :
       {Row{kGameCrash, 3'221'225'477u, "\"0xC0000005\"", "gameProcessStarted"},
        Row{kGameExitUnknown, std::nullopt, "null", "gameProcessStarted"},
        Row{kLauncherCrash, 0u, "\"0x00000000\"", "launcherRunning"},
        Row{kLauncherPanic, std::nullopt, "null", "launcherRunning"},
        Row{kLauncherExitUnknown, 0xFFFFFFFFu, "\"0xFFFFFFFF\"", "launcherRunning"}}) {
    const json::Value document = build(context(), row.kind, row.code);
    EXPECT_EQ(document["eventKind"], std::string(row.kind));
    EXPECT_EQ(json::to_compact(document["crash"]["exitCode"]), row.exit_code);
    EXPECT_EQ(document["timeline"]["lastConfirmedPhase"], row.phase);
    EXPECT_EQ(document["language"], "unknown");
  }
}

TEST_F(AssemblyTest, ExceptionRecordAndItsTime) {
  struct Row {
    std::optional<std::string> file;
    bool native;
    std::uint64_t occurred;
  };
  // The fixed text takes 29 bytes, 27 before the padding and 2 after it, which makes the file
  // exactly 65,536 bytes. That is one too many: the next row cuts it to 65,533 bytes and closes it
  // again with 2, and those 65,535 bytes are accepted.
  const std::string big = R"({"capturedAtUnix":5,"pad":")" + std::string(65'536 - 29, 'x') + "\"}";
  ASSERT_EQ(big.size(), 65'536u);
  // Whether the record is kept and whether its time is used are separate questions. Any valid JSON
  // is kept, even an array, but a negative, fractional or quoted time is passed over and the
  // clock's time stands in for it.
  for (const Row& row : {
           Row{std::nullopt, false, kNow},
           Row{big, false, kNow},
           Row{big.substr(0, 65'535 - 2) + "\"}", true, 5},
           Row{"{not json", false, kNow},
           Row{R"({"capturedAtUnix":-1})", true, kNow},
           Row{R"({"capturedAtUnix":12.5})", true, kNow},
           Row{R"({"capturedAtUnix":"12"})", true, kNow},
           Row{R"({"capturedAtUnix":123,"exceptionCode":"0xC0000005"})", true, 123},
           Row{R"([1,2])", true, kNow},
       }) {
    // Clears the file of the row before, which would otherwise still be there for a row without
    // one.
    fs::remove(folder() / "exception.json");
    if (row.file) put(folder() / "exception.json", *row.file);
    const json::Value document = build(context());
    EXPECT_EQ(!document["crash"]["native"].is_null(), row.native) << row.file.value_or("none");
    EXPECT_EQ(document["occurredAtUnix"], row.occurred) << row.file.value_or("none");
    if (row.native) {
      // The record is embedded as parsed, with nothing added or removed.
      EXPECT_EQ(document["crash"]["native"], json::parse(*row.file).value());
    }
  }
}

TEST_F(AssemblyTest, BinariesInListOrder) {
  ReportContext c = context();
  // Without a game folder there is nothing to look up, and the member is an empty array, not null.
  EXPECT_TRUE(build(c)["binaries"].empty());

  c.game = (dir_ / "game").string();
  // Created before SkyrimSE.exe yet expected after it, so the order comes from a fixed list and
  // not from the folder.
  put(dir_ / "game" / "skse64_loader.exe", "not a PE file");
  put(dir_ / "game" / "SkyrimSE.exe", "");
  // A directory with a plugin's name is not a binary and must not be listed.
  fs::create_directories(dir_ / "game" / "Data" / "SKSE" / "Plugins" / "Tessarin.dll");
  const json::Value binaries = build(c)["binaries"];
  // The empty executable has the digest of empty input; neither holds a version resource.
  EXPECT_EQ(
      json::to_compact(binaries),
      R"([{"name":"SkyrimSE.exe","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","version":null,"source":"installed"},)"
      R"({"name":"skse64_loader.exe","sha256":"1295384cbda4abca3518a550dae517d9d5381a330750f6c680665bfad51e2b45","version":null,"source":"installed"}])");
}

TEST_F(AssemblyTest, LogsAreReadFromTheirPlaces) {
  log(dir_ / "logs" / "launcher.log", "1700000000 launcher started\n");
  log(skse_logs() / "skse64.log", "plugin loaded from C:\\Users\\anna\\x\n");
  // This file lies beside the current log but has no entry in the list checked below.
  put(dir_ / "logs" / "launcher.previous.log", "old");
  const json::Value logs = build(context())["logs"];
  // Five entries whatever exists on disk, so a missing log shows as unavailable instead of
  // vanishing.
  ASSERT_EQ(logs.size(), 5u);
  std::vector<std::string> names;
  for (const auto& entry : logs) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"launcher.log", "skse64_loader.log", "skse64.log",
                                             "tessarin.log", "TessarinImpl.log"}));
  EXPECT_EQ(
      json::to_compact(logs[0]),
      R"({"name":"launcher.log","available":true,"truncated":false,"contents":"1700000000 launcher started"})");
  // The user's profile folder is replaced by a placeholder, which keeps the account name out of
  // the report and the rest of the path readable.
  EXPECT_EQ(logs[2]["contents"], "plugin loaded from %USERPROFILE%\\x");
  EXPECT_EQ(json::to_compact(logs[1]),
            R"({"name":"skse64_loader.log","available":false,"truncated":false,"contents":""})");
}

TEST_F(AssemblyTest, SkseFolderOfTheGamesPrefixUnlessUserProfileIsSet) {
  const fs::path skse = fs::path("My Games") / "Skyrim Special Edition" / "SKSE";
  noxar_test::SteamTree steam(dir_ / "home");
  const fs::path root = steam.root(".local/share/Steam");
  const fs::path game = noxar_test::SteamTree::install_game(root);
  const fs::path pfx = noxar_test::SteamTree::make_prefix(root);
  const fs::path elsewhere = dir_ / "plain";
  // A game inside a Steam library writes its logs to the Documents folder of its own Proton
  // prefix, not to the user's.
  EXPECT_EQ(skse_log_folder(game, steam.env), pfx / "drive_c/users/steamuser/Documents" / skse);
  // Outside any prefix, the user's own Documents; none without a home.
  EXPECT_EQ(skse_log_folder(elsewhere, steam.env), dir_ / "home/Documents" / skse);
  EXPECT_EQ(skse_log_folder(elsewhere, FakeEnvironment{}), fs::path());
  steam.env.set("USERPROFILE", (dir_ / "profile").string());
  // Once USERPROFILE is set it wins in every case, even for a game that has a prefix and for an
  // empty game path.
  for (const fs::path& folder : {game, elsewhere, fs::path()}) {
    EXPECT_EQ(skse_log_folder(folder, steam.env), dir_ / "profile" / "Documents" / skse);
  }
}

TEST_F(AssemblyTest, LogAgeAgainstSessionStart) {
  const fs::path path = dir_ / "a.log";
  put(path, "line\n");
  // Two seconds before the session start is still accepted and three is not, which leaves some
  // slack for a log written just as the session began.
  set_mtime(path, kNow - 2);
  EXPECT_TRUE(read_log_tail("a", path, kNow, {})["available"].get<bool>());
  set_mtime(path, kNow - 3);
  EXPECT_FALSE(read_log_tail("a", path, kNow, {})["available"].get<bool>());
  // A session start of zero rules out age as the reason, so the missing file and the directory are
  // refused for what they are.
  EXPECT_FALSE(read_log_tail("a", dir_ / "missing.log", 0, {})["available"].get<bool>());
  EXPECT_FALSE(read_log_tail("a", dir_, 0, {})["available"].get<bool>());
}

TEST_F(AssemblyTest, TailSizes) {
  // "first\n" takes 6 bytes, so the file is exactly 65,536 bytes, the largest that is read whole.
  const std::string whole = "first\n" + std::string(65'536 - 6, 'b');
  json::Value tail = excerpt(whole);
  EXPECT_FALSE(tail["truncated"].get<bool>());
  EXPECT_TRUE(tail["contents"].get<std::string>().starts_with("first\nbbb"));

  tail = excerpt("x" + whole);  // 65,537 bytes: read from the second byte, first line dropped
  EXPECT_TRUE(tail["truncated"].get<bool>());
  EXPECT_TRUE(tail["available"].get<bool>());
  // A single line is cut to its first 2,048 characters, however much of it was read.
  EXPECT_EQ(tail["contents"], std::string(65'536 - 6, 'b').substr(0, 2048));

  // There is no line break at all, so the tail begins inside the only line and dropping that
  // partial line leaves nothing. The log still counts as available.
  tail = excerpt(std::string(70'000, 'c'));
  EXPECT_TRUE(tail["available"].get<bool>());
  EXPECT_TRUE(tail["truncated"].get<bool>());
  EXPECT_EQ(tail["contents"], "");
}

// Both byte orders, each announced by its mark.
TEST_F(AssemblyTest, Utf16Logs) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
    const std::string mark = little ? "\xff\xfe" : "\xfe\xff";
    const std::string small = mark + testing::utf16("h\xc3\xa9llo\nw", little) + "\x3d";
    EXPECT_EQ(excerpt(small)["contents"], "h\xc3\xa9llo\nw");  // odd last byte ignored

    // Larger than the tail: read from the middle, still as UTF-16, whether the tail begins on an
    // even or (with an odd last byte) an odd offset.
    std::string large = mark + testing::utf16(std::string(40'000, 'a'), little);
    // These 11 characters take 22 bytes. With the 2-byte mark and 80,000 bytes of padding the file
    // has 80,024 bytes, so its tail begins at offset 14,488, or at 14,489 with the extra byte,
    // which falls in the middle of a character.
    large += testing::utf16("\nz\nh\xc3\xa9llo \xd0\x96\xe2\x82\xac", little);
    for (const std::string& bytes : {large, large + "\x3d"}) {
      const json::Value tail = excerpt(bytes);
      EXPECT_TRUE(tail["truncated"].get<bool>());
      // The tail has no byte order mark of its own, so the order must be taken from the start of
      // the file. The partial line of padding is dropped, which leaves "z" first.
      EXPECT_EQ(tail["contents"], "z\nh\xc3\xa9llo \xd0\x96\xe2\x82\xac") << bytes.size();
    }
  }
}

TEST_F(AssemblyTest, LoadOrderCutTo512) {
  ReportContext c = context();
  for (int i = 0; i < 600; ++i) c.load_order.push_back("Mod" + std::to_string(i) + ".esp");
  c.load_order[3] = "see http://x.example/y";
  const json::Value order = build(c)["game"]["loadOrder"];
  ASSERT_EQ(order.size(), 512u);
  // The first 512 of the 600 entries are kept, so the last one has index 511.
  EXPECT_EQ(order[511], "Mod511.esp");
  // Links keep their host and lose their path.
  EXPECT_EQ(order[3], "see http://x.example/[path removed]");
}

TEST_F(AssemblyTest, OversizedDocumentCutsEveryLog) {
  ReportContext c = context();
  // 512 entries of 1,700 bytes make 870,400 bytes, which leaves too little room for three full
  // logs but enough for shortened ones.
  c.load_order.assign(512, std::string(1'700, 'm'));
  std::string lines;
  while (lines.size() < 60'000) lines += std::string(99, 'L') + "\n";
  // 600 lines of 100 bytes make 60,000 bytes, less than the tail size. Any truncation seen below
  // therefore comes from the document's size rule and not from reading the file.
  log(dir_ / "logs" / "launcher.log", lines);
  log(skse_logs() / "skse64.log", lines);
  log(skse_logs() / "tessarin.log", lines);
  const json::Value document = build(c);
  for (const auto& entry : document["logs"]) {
    // The flag is set on the unavailable logs too, since the cut is applied to the whole list.
    EXPECT_TRUE(entry["truncated"].get<bool>()) << entry["name"];
  }
  // 8,192 bytes are 81 whole lines and 92 characters of the next, so this cut ignores line ends.
  EXPECT_EQ(document["logs"][0]["contents"], lines.substr(0, 8'192));
  EXPECT_FALSE(document["logs"][1]["available"].get<bool>());
  EXPECT_LE(json::to_compact(document).size(), kMaxReportBytes);
}

TEST_F(AssemblyTest, StillTooLargeStoresNothing) {
  ReportContext c = context();
  // 512 entries of 2,100 bytes make 1,075,200 bytes from the load order alone. No logs exist here,
  // so shortening them can't bring the document under the limit.
  c.load_order.assign(512, std::string(2'100, 'm'));
  auto summary = build_crash_report(make_store(), c, kGameCrash, std::nullopt, 0);
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error(), "Report exceeds size limit");
  // The size is settled before the record is written, so a refused report leaves no partial one.
  EXPECT_FALSE(fs::exists(folder() / "record.json"));
}

TEST_F(AssemblyTest, InvalidIdTouchesNothing) {
  ReportContext c = context();
  c.id = "ABCDEF0123456789abcdef0123456789";
  auto summary = build_crash_report(make_store(), c, kGameCrash, std::nullopt, 0);
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error(), "Invalid report ID");
  // Not even the root folder may appear: the id becomes part of a path, so it is checked before
  // anything is created.
  EXPECT_FALSE(fs::exists(root()));
}

}  // namespace
}  // namespace noxar::crash_reports

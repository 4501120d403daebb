/*
 * Exercises the crash-report store's on-disk pieces: report IDs and folders, atomic JSON writes,
 * capped reads, capture settings, deletion, file hashing, and the text and time helpers. File
 * tests derive from StoreTest, so each one works in its own scratch folder and reaches the store
 * only through the files it puts there and reads back. The settings tests build a store anew for
 * every call, which shows that the settings live in the file and not in the object. Failing cases
 * check the fixed message and also that whatever lay on disk before is still there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_files.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/file_flags.hpp"
#include "platform/file_hash.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports::testing {
namespace {

// A valid ID is 32 lower-case hex digits; written twice it also makes a valid 64-digit upload
// token.
const std::string kId = "00112233445566778899aabbccddeeff";

TEST(ReportIdTest, RecognisesIdsAndTokens) {
  EXPECT_TRUE(is_report_id(kId));
  EXPECT_FALSE(is_report_id("00112233445566778899AABBCCDDEEFF"));
  // A single upper-case digit is enough to refuse an ID.
  EXPECT_FALSE(is_report_id("00112233445566778899aabbccddeeFf"));
  EXPECT_FALSE(is_report_id(kId.substr(1)));
  EXPECT_FALSE(is_report_id(kId + "0"));
  // The length is still 32 here, so only the check of the digits can refuse it.
  EXPECT_FALSE(is_report_id("00112233445566778899aabbccddeeg0"));
  EXPECT_FALSE(is_report_id(""));

  const std::string token = kId + kId;
  EXPECT_TRUE(is_upload_token(token));
  // Tokens may use either case, unlike IDs, which name folders and have one spelling only.
  EXPECT_TRUE(is_upload_token("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"));
  EXPECT_TRUE(is_upload_token("00112233445566778899aAbBcCdDeEfF00112233445566778899AABBCCDDEEFF"));
  EXPECT_FALSE(is_upload_token(token.substr(1)));
  EXPECT_FALSE(is_upload_token(token + "a"));
  // Dropping one digit and adding "g" keeps the length at 64, so this fails on the digit and not
  // on the count.
  EXPECT_FALSE(is_upload_token(token.substr(1) + "g"));
}

TEST(ReportIdTest, NewIdsComeFromTheRandomSource) {
  FakeRandom random(3);
  auto first = new_report_id(random);
  // Drawn from the same source, which has moved on since the first ID; a second FakeRandom(3)
  // would start over.
  auto second = new_report_id(random);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(is_report_id(*first));
  EXPECT_NE(*first, *second);

  // With no randomness there is no fallback ID, and the source's own text does not show through in
  // the error.
  FailingRandom broken("no entropy");
  auto none = new_report_id(broken);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Secure report ID unavailable");
}

TEST(ReportIdTest, ReportFolderChecksTheId) {
  auto folder = report_folder("/root", kId);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, fs::path("/root/reports") / kId);
  // The ID becomes a path component, so it must pass is_report_id before a path is built from it.
  auto bad = report_folder("/root", "00112233445566778899AABBCCDDEEFF");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid report ID");
}

class AtomicWriteTest : public StoreTest {};

TEST_F(AtomicWriteTest, CreatesMissingFolderAndWritesPrettyJsonWithoutNewline) {
  const fs::path target = dir_ / "a" / "b" / "record.json";
  json::Value value = json::Value::object();
  // The keys go in as b, a, c, t and must come out in that order: objects keep insertion order and
  // are not sorted.
  value["b"] = 1;
  value["a"] = json::Value::array();
  value["c"] = json::Value::object();
  value["t"] = "quote\" slash\\ tab\t ctl\x01 ünï";
  ASSERT_TRUE(write_json_atomically(target, value).ok());
  EXPECT_EQ(slurp(target),
            "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {},\n"
            "  \"t\": \"quote\\\" slash\\\\ tab\\t ctl\\u0001 ünï\"\n}");
  // The listing shows every entry in the folder, so a temporary file left behind would fail this.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"record.json"});
}

TEST_F(AtomicWriteTest, FailuresLeaveTargetAndNoTemporaryFile) {
  const fs::path folder = dir_ / "r";
  const fs::path target = folder / "record.json";
  put(target, "old");

  json::Value bad = json::Value::object();
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so encoding fails and the old content must
  // survive.
  bad["text"] = std::string("\xff\xfe");
  auto encoded = write_json_atomically(target, bad);
  ASSERT_FALSE(encoded.ok());
  EXPECT_EQ(encoded.error(), "Cannot encode report");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"record.json"});

  // A non-empty folder cannot be replaced by a file.
  const fs::path blocked = folder / "blocked";
  put(blocked / "inside", "x");
  // Here encoding succeeds and the failure comes when the finished file is moved into place; the
  // temporary file must be cleaned up on this path too.
  auto moved = write_json_atomically(blocked, json::Value::object());
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Cannot save report");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"blocked", "record.json"}));
  EXPECT_EQ(slurp(blocked / "inside"), "x");

  // A bare file name has an empty parent path, so there is no folder to write into.
  auto no_folder = write_json_atomically("record.json", json::Value::object());
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Invalid report directory");

  // A regular file stands where a parent folder is needed, so the folders cannot be created.
  put(dir_ / "file", "x");
  auto under_file = write_json_atomically(dir_ / "file" / "sub" / "record.json", json::Value());
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Report directory unavailable");
}

TEST_F(AtomicWriteTest, ReadOnlyFolderCannotTakeTheTemporaryFile) {
  const fs::path folder = dir_ / "locked";
  fs::create_directories(folder);
  // An immutable folder refuses new entries even to root, whom permission bits would not stop.
  // Where the flag cannot be set, the test has nothing to show.
  if (!fakes::set_immutable(folder, true)) GTEST_SKIP() << "file system without the immutable flag";
  auto result = write_json_atomically(folder / "record.json", json::Value::object());
  // Cleared before the assertions: a failing ASSERT returns at once and would leave a folder that
  // cannot be deleted.
  fakes::set_immutable(folder, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cannot create report");
  EXPECT_TRUE(fs::is_empty(folder));
}

class ReadFileTest : public StoreTest {};

TEST_F(ReadFileTest, ReadsWholeFilesUpToTheCapOnly) {
  const fs::path file = dir_ / "exception.json";
  struct Case {
    std::size_t size;
    std::uint64_t cap;
    bool read;
  };
  // The cap is inclusive, as the empty file with a cap of 0 shows. So 65'535 bytes pass
  // kMaxExceptionFileBytes and 65'536 do not.
  for (const Case c :
       {Case{65'535, kMaxExceptionFileBytes, true}, Case{65'536, kMaxExceptionFileBytes, false},
        Case{200'000, kMaxStoreFileBytes, true}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.size);
    put(file, std::string(c.size, 'x'));
    const auto read = platform::read_whole_file(file, {.cap = c.cap});
    ASSERT_EQ(read.ok(), c.read);
    if (read.ok()) {
      EXPECT_EQ(read.bytes.size(), c.size);
    }
  }
  EXPECT_FALSE(read_json_file(dir_ / "missing.json", kMaxStoreFileBytes));
  EXPECT_FALSE(read_json_file(dir_, kMaxStoreFileBytes));
}

// A pipe would block the read and an endless device would fill memory; both read as nothing,
// and so does a file above the store's cap.
TEST_F(ReadFileTest, PipesDevicesAndHugeFilesReadAsNothing) {
  const fs::path pipe = dir_ / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path zero = dir_ / "zero.json";
  // A device reports a size of 0, so comparing the reported size with the cap would not be enough
  // to keep it out.
  fs::create_symlink("/dev/zero", zero);
  EXPECT_FALSE(read_json_file(pipe, kMaxStoreFileBytes));
  EXPECT_FALSE(read_json_file(zero, kMaxStoreFileBytes));
  const fs::path huge = dir_ / "huge.json";
  // Blanks before a JSON value are legal, so the text stays valid and only its length of cap + 1
  // bytes can refuse it.
  put(huge, std::string(kMaxStoreFileBytes + 1 - 2, ' ') + "{}");
  EXPECT_FALSE(read_json_file(huge, kMaxStoreFileBytes));
  // Exactly the cap: the same kind of text, one byte shorter, is parsed.
  put(huge, std::string(kMaxStoreFileBytes - 2, ' ') + "{}");
  EXPECT_TRUE(read_json_file(huge, kMaxStoreFileBytes));

  // The store's settings and records take the same road.
  fs::create_directories(root());
  // Settings that cannot be read count as absent: capture is off and the object is empty, with no
  // error raised.
  fs::create_symlink("/dev/zero", root() / "settings.json");
  EXPECT_FALSE(capture_minidumps_enabled(make_store()));
  EXPECT_TRUE(read_capture_settings(root()).empty());
}

class SettingsTest : public StoreTest {
 protected:
  fs::path settings() const { return root() / "settings.json"; }
};

TEST_F(SettingsTest, RewriteKeepsOtherMembersInPlace) {
  // The input is compact, yet the whole document comes back indented by two spaces, with the new
  // member added at the end.
  put(settings(), R"({"captureMinidumps": true, "theme": {"dark": [1, 2]}})");
  ASSERT_TRUE(set_report_language(make_store(), "ru").ok());
  EXPECT_EQ(slurp(settings()),
            "{\n  \"captureMinidumps\": true,\n  \"theme\": {\n    \"dark\": [\n      1,\n"
            "      2\n    ]\n  },\n  \"language\": \"ru\"\n}");

  // An existing member keeps its place and takes the new value.
  ASSERT_TRUE(set_capture_minidumps(make_store(), false).ok());
  const auto stored = json::Value::parse(slurp(settings()));
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"captureMinidumps", "theme", "language"}));
  EXPECT_EQ(stored["captureMinidumps"], false);
  EXPECT_FALSE(capture_minidumps_enabled(make_store()));
}

TEST_F(SettingsTest, LanguageMustBeOneOfThreeCodes) {
  for (const char* ok : {"de", "en", "ru"}) {
    SCOPED_TRACE(ok);
    ASSERT_TRUE(set_report_language(make_store(), ok).ok());
    EXPECT_EQ(json::Value::parse(slurp(settings()))["language"], ok);
  }
  // Compact on purpose: a rewrite would indent it, so the byte comparison below shows that a
  // refused language does not touch the file.
  put(settings(), R"({"language":"en"})");
  // There is no trimming, no case folding and no region suffix, and an empty code does not mean a
  // default.
  for (const char* bad : {"DE", "fr", "Ru", "en ", " en", "en-US", ""}) {
    SCOPED_TRACE(bad);
    auto result = set_report_language(make_store(), bad);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid report language");
    EXPECT_EQ(slurp(settings()), R"({"language":"en"})");
  }
}

TEST_F(SettingsTest, CaptureFlagIsOnlyTheLiteralTrue) {
  // A string, the number 1, an array around the object and a text without its closing brace each
  // leave capture off: doubt counts as no.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"captureMinidumps":true})", true}, {R"({"captureMinidumps":"true"})", false},
      {R"({"captureMinidumps":1})", false},   {R"([{"captureMinidumps":true}])", false},
      {R"({"captureMinidumps":true)", false}, {"{}", false},
  };
  for (const auto& [text, enabled] : cases) {
    SCOPED_TRACE(text);
    put(settings(), text);
    EXPECT_EQ(capture_minidumps_enabled(make_store()), enabled);
  }
  fs::remove(settings());
  EXPECT_FALSE(capture_minidumps_enabled(make_store()));
}

TEST_F(SettingsTest, UnusableFileIsRewrittenFromScratch) {
  // The array and the broken text hold no members to keep. The middle text is a valid object whose
  // string is replaced by the real boolean, so the three end up the same.
  for (const char* text : {R"([1,2])", R"({"captureMinidumps":"true"})", "not json"}) {
    SCOPED_TRACE(text);
    put(settings(), text);
    ASSERT_TRUE(set_capture_minidumps(make_store(), true).ok());
    EXPECT_EQ(slurp(settings()), "{\n  \"captureMinidumps\": true\n}");
    EXPECT_TRUE(capture_minidumps_enabled(make_store()));
  }
}

TEST_F(SettingsTest, FolderInPlaceOfTheFileReadsAsEmptyAndCannotBeReplaced) {
  // Creates the store's root as well. A file cannot be renamed over a folder, even an empty one,
  // so the write fails at its last step.
  fs::create_directories(settings());
  EXPECT_FALSE(capture_minidumps_enabled(make_store()));
  EXPECT_TRUE(read_capture_settings(root()).empty());
  const Status set = set_capture_minidumps(make_store(), true);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "Cannot save report");
  EXPECT_TRUE(fs::is_directory(settings()));
}

TEST_F(SettingsTest, LargeFileStillEnablesCaptureButIsNotRewrittenFrom) {
  std::string text = R"({"captureMinidumps":true,"pad":")";
  // The 2 stands for the closing quote and brace, which brings the text to exactly 5000 bytes: too
  // long for the reader used when rewriting, but within the limit of the one that looks up the
  // capture flag.
  text += std::string(5000 - text.size() - 2, 'x') + "\"}";
  ASSERT_EQ(text.size(), 5000u);
  put(settings(), text);
  EXPECT_TRUE(capture_minidumps_enabled(make_store()));
  EXPECT_TRUE(read_capture_settings(root()).empty());

  // The rewrite starts from the empty object seen above, so the old members are dropped and
  // capture turns off with them.
  ASSERT_TRUE(set_report_language(make_store(), "de").ok());
  EXPECT_EQ(slurp(settings()), "{\n  \"language\": \"de\"\n}");
  EXPECT_FALSE(capture_minidumps_enabled(make_store()));
}

TEST_F(SettingsTest, BoundaryOfTheRewriteLimit) {
  // Pads a one-member object to an exact size. For 4095 the opening takes 9 bytes and the ending
  // 2, which leaves 4084 for the filler.
  auto sized = [](std::size_t size) {
    std::string text = R"({"keep":")";
    return text + std::string(size - text.size() - 2, 'x') + "\"}";
  };
  put(settings(), sized(4095));
  EXPECT_TRUE(read_capture_settings(root()).contains("keep"));
  // The limit is exclusive here: 4095 bytes are read and 4096 are not.
  put(settings(), sized(4096));
  EXPECT_FALSE(read_capture_settings(root()).contains("keep"));
}

class DeleteTest : public StoreTest {};

TEST_F(DeleteTest, RemovesKnownFilesThenTheEmptyFolder) {
  const fs::path folder = root() / "reports" / kId;
  // The content is not valid JSON, so deletion must go by file name alone. Were one of the six
  // names left out, the folder would not be empty and would stay.
  for (const char* name : {"record.json", "session.json", "exception.json", "capture-status.json",
                           "crash.dmp", "crash.pending.dmp"}) {
    put(folder / name, "x");
  }
  ASSERT_TRUE(delete_report_files(root(), kId).ok());
  EXPECT_FALSE(fs::exists(folder));

  // Another file keeps the folder.
  put(folder / "record.json", "x");
  // A name the store does not know is kept, and a folder that therefore cannot be removed is no
  // error.
  put(folder / "notes.txt", "x");
  ASSERT_TRUE(delete_report_files(root(), kId).ok());
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});

  // Missing folder: nothing to do.
  EXPECT_TRUE(delete_report_files(root(), "ffffffffffffffffffffffffffffffff").ok());
  // A malformed ID is an error, while a well-formed one without a folder is a success.
  auto bad = delete_report_files(root(), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid report ID");
}

TEST_F(DeleteTest, LinkedFolderIsLeftAlone) {
  const fs::path elsewhere = dir_ / "elsewhere";
  put(elsewhere / "record.json", "x");
  fs::create_directories(root() / "reports");
  // Following the link would delete files outside the store. The call still succeeds, and both the
  // link and its target stay.
  fs::create_directory_symlink(elsewhere, root() / "reports" / kId);
  ASSERT_TRUE(delete_report_files(root(), kId).ok());
  EXPECT_TRUE(fs::exists(elsewhere / "record.json"));
  EXPECT_TRUE(fs::is_symlink(root() / "reports" / kId));
}

// The binaries' hashes: a digest, or nothing when the file cannot be hashed within the cap.
class HashTest : public StoreTest {
 protected:
  // Turns the result into an optional, so that a digest and a refusal can be compared in one line;
  // the reason for a refusal is dropped.
  static std::optional<std::string> hash_file_sha256(const fs::path& path, std::uint64_t cap) {
    platform::HashResult hashed = platform::hash_regular_file(path, cap);
    if (!hashed.ok()) return std::nullopt;
    return hashed.sha256;
  }
};

TEST_F(HashTest, HashesUpToTheCapInclusive) {
  const std::string content(300'000, 'q');
  put(dir_ / "file", content);
  EXPECT_EQ(hash_file_sha256(dir_ / "file", content.size()), common::sha256_hex(content));
  // One byte over the cap gives nothing at all, not the digest of the part that would fit.
  EXPECT_EQ(hash_file_sha256(dir_ / "file", content.size() - 1), std::nullopt);

  // An empty file is still hashable; the expected value is the well-known SHA-256 of no input.
  put(dir_ / "empty", "");
  EXPECT_EQ(hash_file_sha256(dir_ / "empty", kHashCapBytes),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_file_sha256(dir_ / "missing", kHashCapBytes), std::nullopt);
  EXPECT_EQ(hash_file_sha256(dir_, kHashCapBytes), std::nullopt);
}

// A pipe would block the report and an endless device would never end; both give nothing.
TEST_F(HashTest, PipesAndDevicesGiveNothing) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  EXPECT_EQ(hash_file_sha256(dir_ / "pipe", kHashCapBytes), std::nullopt);
  EXPECT_EQ(hash_file_sha256(dir_ / "zero", kHashCapBytes), std::nullopt);
}

TEST_F(HashTest, SparseFileAtTheRealCap) {
  // Sparse files keep this cheap on disk; the hash itself reads every byte.
  const fs::path exact = dir_ / "exact";
  put(exact, "");
  fs::resize_file(exact, kHashCapBytes);
  EXPECT_TRUE(hash_file_sha256(exact, kHashCapBytes).has_value());
  // One byte past the cap is refused, so the pair pins the limit at its real value and not only at
  // a small one.
  fs::resize_file(exact, kHashCapBytes + 1);
  EXPECT_EQ(hash_file_sha256(exact, kHashCapBytes), std::nullopt);
}

TEST(ReportTextTest, FirstCharsCountsCodePoints) {
  // Each of these letters takes two bytes, so the three characters returned are six bytes long.
  EXPECT_EQ(first_chars("привет", 3), "при");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  // The emoji is one code point of four bytes; a cut by bytes would split it.
  EXPECT_EQ(first_chars("a😀b", 2), "a😀");
  EXPECT_EQ(first_chars("", 2), "");
}

TEST(ReportTextTest, FirstNonControlCharsSkipsControlsOnly) {
  std::string text;
  // Every 15th character is a newline, which gives 20 newlines and 280 letters. Cutting to 254
  // before skipping would leave only 238 letters, so the limit has to count what is kept.
  for (int i = 0; i < 300; ++i) text += (i % 15 == 14) ? '\n' : static_cast<char>('a' + i % 26);
  std::string expected;
  for (char c : text) {
    if (c != '\n' && expected.size() < 254) expected += c;
  }
  EXPECT_EQ(first_non_control_chars(text, 254), expected);

  // C1 controls go too; format characters such as the zero-width space stay.
  EXPECT_EQ(first_non_control_chars("a\x7f\xc2\x85\xc2\x9f\xc2\xa0\xe2\x80\x8b"
                                    "b\t",
                                    10),
            "a\xc2\xa0\xe2\x80\x8b"
            "b");
  // The length is given because the text starts with a NUL. The skipped NUL does not use up the
  // limit of 1.
  EXPECT_EQ(first_non_control_chars(std::string("\0x", 2), 1), "x");
}

TEST(ReportTextTest, Utf16DecodingReplacesUnpairedSurrogates) {
  // The unit after the unpaired one is not swallowed: it is decoded on its own as "A".
  const std::vector<std::uint16_t> lone_high = {0xD800, 0x0041};
  EXPECT_EQ(utf16_to_text(lone_high),
            "\xEF\xBF\xBD"
            "A");
  // The first two units form U+1F600. The low surrogate after them has no partner and is replaced,
  // and the NUL is kept: 4 + 3 + 1 = 8 bytes.
  const std::vector<std::uint16_t> pair = {0xD83D, 0xDE00, 0xDC00, 0x0000};
  EXPECT_EQ(utf16_to_text(pair), std::string("😀\xEF\xBF\xBD\0", 8));
  const std::vector<std::uint16_t> trailing_high = {0x0042, 0xDBFF};
  EXPECT_EQ(utf16_to_text(trailing_high), "B\xEF\xBF\xBD");
}

TEST(ReportTextTest, UnixNowBeforeEpochIsZero) {
  // The result is unsigned, so -5 seconds would wrap to a huge number if it were not held at 0.
  ManualClock clock(ManualClock::SystemTime(std::chrono::seconds(-5)));
  EXPECT_EQ(unix_now(clock), 0u);
  // The 999 milliseconds are cut off, not rounded up.
  clock.set_system(ManualClock::SystemTime(std::chrono::milliseconds(1'700'000'000'999)));
  EXPECT_EQ(unix_now(clock), 1'700'000'000u);
}

}  // namespace
}  // namespace noxar::crash_reports::testing

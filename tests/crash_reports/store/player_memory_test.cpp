// The register of known values across runs: what one run learns is in "known-values.json" for the
// next, the file is the user's alone, bounded, aged, written only when it changed and never half,
// and a file that does not read gives an empty register instead of a failure.

#include "crash_reports/store/player_memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/hex.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/redaction/known_values_file.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/store_fixture.hpp"
#include "fakes/file_flags.hpp"

namespace noxar::crash_reports::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxAge = kRememberedValueMaxAgeSeconds;
const std::string kSalt(32, 'a');
const std::string kDigest = "40:1a2b:3c4d:" + std::string(64, 'd');

std::string base64_of(const std::vector<std::uint8_t>& bytes) {
  return to_base64(bytes, Base64Alphabet::kStandard);
}

// Hexadecimal digits in groups of `size`, joined by `separator`.
std::string grouped(const std::string& hex, std::size_t size, const std::string& separator) {
  std::string out;
  for (std::size_t at = 0; at < hex.size(); at += size) {
    out += (at == 0 ? "" : separator) + hex.substr(at, size);
  }
  return out;
}

std::string entry(std::string_view kind, std::string_view value, std::uint64_t seen) {
  json::Value item = json::Value::object();
  item["kind"] = kind;
  item["value"] = value;
  item["lastSeen"] = seen;
  return json::to_compact(item);
}

std::string record(const std::vector<std::string>& entries, const std::string& salt = kSalt) {
  std::string list;
  for (const std::string& item : entries) list += (list.empty() ? "" : ",") + item;
  return R"({"version":1,"salt":")" + salt + R"(","entries":[)" + list + "]}";
}

class PlayerMemoryTest : public StoreTest {
 protected:
  fs::path file() const { return root() / kKnownValuesFileName; }

  // One launcher run over the same folder: its register loaded from the file.
  ReportStore start(RandomSource& random) {
    ReportStore store = make_store();
    store.random = &random;
    note_ = remember_player_values(store);
    return store;
  }
  ReportStore start() { return start(random_); }

  static void learn(const ReportStore& store, PlayerValues values) { store.player->add(values); }
  static PlayerValues names(std::vector<std::string> list) {
    PlayerValues values;
    values.names = std::move(list);
    return values;
  }

  // The entries of the file as the next run reads them.
  std::vector<RememberedValue> stored() const {
    return read_remembered_values(slurp(file()), unix_now(clock_)).values.entries;
  }
  std::vector<std::string> stored_names() const {
    std::vector<std::string> out;
    for (const RememberedValue& value : stored()) out.push_back(value.value);
    return out;
  }

  std::optional<std::string> note_;
};

TEST_F(PlayerMemoryTest, AFileThatDoesNotReadGivesAnEmptyRegisterAndALogLine) {
  const std::string lydia = entry("name", "Lydia", kNow);
  const std::string starting_empty = "; starting empty";
  struct Case {
    std::string what;
    std::optional<std::string> content;  // none: no file
    std::vector<std::string> names;
    std::optional<std::string> note;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {}, "crash-report known values: none stored"},
      {"empty", "", {}, "crash-report known values: not JSON" + starting_empty},
      {"cut short",
       record({lydia}).substr(0, 60),
       {},
       "crash-report known values: not JSON" + starting_empty},
      {"binary",
       std::string("\x00\xff\xfe{", 4),
       {},
       "crash-report known values: not JSON" + starting_empty},
      {"a list",
       "[" + lydia + "]",
       {},
       "crash-report known values: not a known-values record" + starting_empty},
      {"no version",
       R"({"entries":[)" + lydia + "]}",
       {},
       "crash-report known values: not a known-values record" + starting_empty},
      {"version as text",
       R"({"version":"1","entries":[)" + lydia + "]}",
       {},
       "crash-report known values: not a known-values record" + starting_empty},
      {"a later version",
       R"({"version":2,"entries":[)" + lydia + "]}",
       {},
       "crash-report known values: not a known-values record" + starting_empty},
      {"entries not a list",
       R"({"version":1,"entries":{"a":)" + lydia + "}}",
       {},
       "crash-report known values: not a known-values record" + starting_empty},
      {"whole", record({lydia}), {"Lydia"}, std::nullopt},
      {"without salt or tokens",
       R"({"version":1,"entries":[)" + lydia + "]}",
       {"Lydia"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file());
    if (c.content) put(file(), *c.content);
    const ReportStore store = start();
    EXPECT_EQ(store.player->values().names, c.names);
    EXPECT_EQ(note_, c.note);
  }

  // Not a regular file, or larger than any file the launcher writes: not read at all.
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_TRUE(start().player->values().names.empty());
  ASSERT_TRUE(note_);
  EXPECT_TRUE(note_->starts_with("crash-report known values unreadable (")) << *note_;
  EXPECT_TRUE(note_->ends_with("); starting empty")) << *note_;
  fs::remove(file());

  std::string padded = record({lydia});
  padded.insert(padded.size() - 1, kMaxKnownValuesFileBytes - padded.size(), ' ');
  put(file(), padded);
  EXPECT_EQ(start().player->values().names, std::vector<std::string>{"Lydia"});
  put(file(), padded + " ");
  EXPECT_TRUE(start().player->values().names.empty());
  ASSERT_TRUE(note_);
  EXPECT_TRUE(note_->starts_with("crash-report known values unreadable (")) << *note_;
}

TEST_F(PlayerMemoryTest, EntriesOfTheWrongTypeOrFormAreSkippedAndTheRestKept) {
  const std::vector<std::string> wrong = {
      R"({"kind":1,"value":"Anna","lastSeen":1700000000})",
      R"({"kind":"name","value":5,"lastSeen":1700000000})",
      R"({"kind":"name","value":"Anna","lastSeen":"1700000000"})",
      R"({"kind":"name","value":"Anna","lastSeen":-1})",
      R"({"kind":"name","value":"Anna","lastSeen":1700000000.5})",
      R"({"kind":"name","value":"Anna"})",
      R"({"value":"Anna","lastSeen":1700000000})",
      R"({"kind":"phone","value":"Anna","lastSeen":1700000000})",
      R"({"kind":"Name","value":"Anna","lastSeen":1700000000})",
      R"("Anna")",
      "null",
      "[]",
      entry("name", "   ", kNow),
      entry("name", " Anna ", kNow),
      entry("name", std::string(kMaxRememberedValueBytes + 1, 'n'), kNow),
      entry("email", "anna.mail.test", kNow),
      entry("steamId", "7656119800000000x", kNow),
      entry("steamId", "0", kNow),
      entry("steamId", "+76561198000000001", kNow),
      entry("steamId", "076561198000000001", kNow),
      entry("steamId", "18446744073709551616", kNow),
      entry("secretDigest", "40:1a2b:3c4d:" + std::string(64, 'D'), kNow),
      entry("secretDigest", "40:1a2b:3c4d:" + std::string(63, 'd'), kNow),
      entry("secretDigest", "40:1A2B:3c4d:" + std::string(64, 'd'), kNow),
      entry("secretDigest", "19:1a2b:3c4d:" + std::string(64, 'd'), kNow),
      entry("secretDigest", "040:1a2b:3c4d:" + std::string(64, 'd'), kNow),
      entry("secretDigest", "4097:1a2b:3c4d:" + std::string(64, 'd'), kNow),
      entry("secretDigest", "40:1a2b:" + std::string(64, 'd'), kNow),
      // Not even as an earlier build kept them, a bare digest of a whole word.
      entry("secretDigest", std::string(64, 'D'), kNow),
      entry("secretDigest", std::string(63, 'd'), kNow),
      entry("secretDigest", std::string(65, 'd'), kNow),
  };
  std::vector<std::string> entries = wrong;
  entries.push_back(entry("name", "Lydia", kNow));
  entries.push_back(entry("email", "vex.quill@mail.test", kNow));
  entries.push_back(entry("steamId", "76561198000000001", kNow));
  entries.push_back(entry("secretDigest", kDigest, kNow));
  entries.push_back(entry("secretDigest", std::string(64, 'd'), kNow));
  entries.push_back(entry("name", std::string(kMaxRememberedValueBytes, 'n'), kNow));
  put(file(), record(entries));

  const PlayerValues loaded = start().player->values();
  EXPECT_EQ(loaded.names,
            (std::vector<std::string>{"Lydia", std::string(kMaxRememberedValueBytes, 'n')}));
  EXPECT_EQ(loaded.emails, std::vector<std::string>{"vex.quill@mail.test"});
  EXPECT_EQ(loaded.steam_ids, std::vector<std::uint64_t>{76561198000000001u});
  EXPECT_EQ(loaded.secret_digests.salt, kSalt);
  EXPECT_EQ(loaded.secret_digests.digests,
            (std::vector<std::string>{kDigest, std::string(64, 'd')}));
  EXPECT_EQ(note_, "crash-report known values: " + std::to_string(wrong.size()) +
                       " unreadable entries skipped");

  // Digests without a usable salt could never match anything.
  for (const std::string& salt : {std::string(), std::string(32, 'A'), std::string(31, 'a')}) {
    SCOPED_TRACE(salt);
    put(file(), record({entry("secretDigest", kDigest, kNow), entry("name", "Lydia", kNow)}, salt));
    const PlayerValues again = start().player->values();
    EXPECT_EQ(again.names, std::vector<std::string>{"Lydia"});
    EXPECT_TRUE(again.secret_digests.digests.empty());
    EXPECT_EQ(note_, "crash-report known values: 1 unreadable entries skipped");
  }
}

TEST_F(PlayerMemoryTest, OldEntriesAgeOutAndTheNewestAreKeptWithinTheBound) {
  put(file(), record({
                  entry("name", "Fresh", kNow - 5),
                  entry("name", "Edge", kNow - kMaxAge),
                  entry("name", "Stale", kNow - kMaxAge - 1),
                  entry("name", "Future", kNow + 1000),
                  entry("name", "Fresh", kNow - 2),
              }));
  const ReportStore store = start();
  EXPECT_EQ(store.player->values().names, (std::vector<std::string>{"Fresh", "Edge", "Future"}));
  EXPECT_EQ(note_, std::nullopt);

  // The next write keeps the repeat once with its newest time, and a time ahead of the clock as
  // now, so that it ages like the others.
  learn(store, names({"Newcomer"}));
  EXPECT_EQ(stored(), (std::vector<RememberedValue>{{RememberedKind::kName, "Fresh", kNow - 2},
                                                    {RememberedKind::kName, "Edge", kNow - kMaxAge},
                                                    {RememberedKind::kName, "Future", kNow},
                                                    {RememberedKind::kName, "Newcomer", kNow}}));
  // A second later the edge has aged out too.
  clock_.advance(1s);
  learn(store, names({"Later"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Fresh", "Future", "Newcomer", "Later"}));

  // Over the bound, the oldest go first, on reading and on writing.
  std::vector<std::string> many;
  std::vector<std::string> newest;
  const std::size_t count = kMaxRememberedValues + 72;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "Name" + std::to_string(1000 + i);
    many.push_back(entry("name", name, unix_now(clock_) - count + i));
    if (i > count - kMaxRememberedValues) newest.push_back(name);
  }
  put(file(), record(many));
  const ReportStore bounded = start();
  EXPECT_EQ(bounded.player->values().names.size(), kMaxRememberedValues);
  learn(bounded, names({"Latest"}));
  newest.push_back("Latest");
  EXPECT_EQ(stored_names(), newest);

  // The largest file the writer can make (every value as long as kept, each byte escaped in
  // JSON) is still read whole by the next run.
  fs::remove(file());
  std::vector<std::string> longest;
  for (std::size_t i = 0; i < kMaxRememberedValues; ++i) {
    longest.push_back(std::string(kMaxRememberedValueBytes - 3, '\x01') + std::to_string(100 + i));
  }
  learn(start(), names(longest));
  EXPECT_LE(fs::file_size(file()), kMaxKnownValuesFileBytes);
  EXPECT_EQ(start().player->values().names.size(), kMaxRememberedValues);
  EXPECT_EQ(note_, std::nullopt);
}

TEST_F(PlayerMemoryTest, WritesOnlyWhatChangedAndOnlyForTheUserAlone) {
  const ReportStore store = start();
  EXPECT_FALSE(fs::exists(file()));
  PlayerValues player = names({"Lydia", " Vexmorrow Quill "});
  player.emails = {"vex.quill@mail.test"};
  player.steam_ids = {76561198000000001u};
  player.homes = {"/home/quintessa"};  // the system's, found again at every start
  learn(store, player);

  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"known-values.json"});
  EXPECT_EQ(stored(),
            (std::vector<RememberedValue>{{RememberedKind::kName, "Lydia", kNow},
                                          {RememberedKind::kName, "Vexmorrow Quill", kNow},
                                          {RememberedKind::kEmail, "vex.quill@mail.test", kNow},
                                          {RememberedKind::kSteamId, "76561198000000001", kNow}}));

  // The same values again, or a blank one, write nothing until a day has passed.
  fs::remove(file());
  learn(store, player);
  learn(store, names({"  "}));
  clock_.advance(std::chrono::seconds(kRememberedRefreshSeconds - 1));
  learn(store, names({"Lydia"}));
  EXPECT_FALSE(fs::exists(file()));
  clock_.advance(1s);
  learn(store, names({"Lydia"}));
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(stored(),
            (std::vector<RememberedValue>{{RememberedKind::kName, "Lydia", unix_now(clock_)},
                                          {RememberedKind::kName, "Vexmorrow Quill", kNow},
                                          {RememberedKind::kEmail, "vex.quill@mail.test", kNow},
                                          {RememberedKind::kSteamId, "76561198000000001", kNow}}));

  // A file others could read becomes the user's alone with the next write.
  ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
  learn(store, names({"Anna Maria"}));
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The next run knows it all again, without a log line.
  const PlayerValues next = start().player->values();
  EXPECT_EQ(note_, std::nullopt);
  EXPECT_EQ(next.names, (std::vector<std::string>{"Lydia", "Vexmorrow Quill", "Anna Maria"}));
  EXPECT_EQ(next.emails, std::vector<std::string>{"vex.quill@mail.test"});
  EXPECT_EQ(next.steam_ids, std::vector<std::uint64_t>{76561198000000001u});
  EXPECT_TRUE(next.homes.empty());
}

TEST_F(PlayerMemoryTest, AFailedWriteLeavesTheOldFileWholeAndIsTriedAgain) {
  const ReportStore store = start();
  learn(store, names({"Lydia"}));
  const std::string before = slurp(file());
  if (!fakes::set_immutable(root(), true)) GTEST_SKIP() << "file system without the immutable flag";
  learn(store, names({"Anna Maria"}));
  ASSERT_TRUE(fakes::set_immutable(root(), false));
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"known-values.json"});

  // Nothing new is learned, yet what could not be written is written now.
  learn(store, names({"Lydia"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Lydia", "Anna Maria"}));
}

TEST_F(PlayerMemoryTest, TokensAreKeptOnlyAsSaltedDigestsAndFoundAgainInTheNextRun) {
  const std::string upload = "3f9a0c51e7b24d6a8c0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e";
  const std::string account = std::string(kLiveTokenPrefix) + "Q7f3Lm9XpR2sVt8WyZ4bN6cH1dK5";
  const std::string session = "ses-7Hq2Lp9Xw4Zr8Nt3Vb6Mk1Jd5Fg0";
  const std::string base64 = "TWFyeSBoYWQgYSBsaXR0bGUgbGFtYi+/SXRzIGZsZWVjZSB3YXMgd2hpdGU=";
  const std::vector<std::string> secrets = {upload, account, session, base64};
  {
    const ReportStore store = start();
    PlayerValues player;
    player.secrets = secrets;
    learn(store, player);
  }
  const std::string file_text = text::ascii_lower(slurp(file()));
  for (const std::string& secret : secrets) {
    // Neither the token nor any run of eight of its characters, in any letter case.
    const std::string lower = text::ascii_lower(secret);
    for (std::size_t at = 0; at + 8 <= lower.size(); ++at) {
      ASSERT_EQ(file_text.find(lower.substr(at, 8)), std::string::npos) << secret << " at " << at;
    }
  }
  const auto first = stored();
  ASSERT_GE(first.size(), secrets.size());
  for (const RememberedValue& value : first) EXPECT_EQ(value.kind, RememberedKind::kSecretDigest);

  // Another file draws another salt: the same token gives other digests.
  {
    FakeRandom other(99);
    fs::rename(file(), dir_ / "first.json");
    const ReportStore store = start(other);
    PlayerValues player;
    player.secrets = {upload};
    learn(store, player);
    EXPECT_NE(stored().front().value, first.front().value);
    fs::rename(dir_ / "first.json", file());
  }

  const ReportStore next = start();
  const KnownValues known = known_values(next);
  const std::string upper_upload = [&] {
    std::string out = upload;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }();
  const std::string piece_a = base64.substr(0, base64.find('+'));
  const std::string piece_b =
      base64.substr(base64.find('/') + 1, base64.find('=') - base64.find('/') - 1);
  const std::vector<std::string> lines = {
      "retry with " + upload + " in 5s",
      "RETRY WITH " + upper_upload,
      "url /crash-reports.php?action=dump&x=" + upload + "&y=1",
      R"({"state":"ready","id":")" + session + R"("})",
      "joined with%20" + session + "%0A",
      R"(escaped \n)" + session + R"( and \u0022)" + session + R"(\u0022)",
      "blob " + base64,
      "blob " + piece_a + "%2B%2F" + piece_b + "%3D",
      R"({"blob":")" + piece_a + R"(+\/)" + piece_b + R"(="})",
      "only its tail " + piece_b,
      // Inside longer words, as the same run finds them.
      "restoring sess_" + session,
      "ticket buffer 0x" + upload + ", 32 bytes",
      "AUTHDATA" + upper_upload + "END",
      // Its bytes in base64, its hexadecimal in groups.
      "ticket b64 " + base64_of(*from_hex(upload)),
      "cached " + base64_of(std::vector<std::uint8_t>(session.begin(), session.end())),
      "dump: " + grouped(upload, 2, " "),
      "dump: " + grouped(upper_upload, 8, "-"),
      "bytes {0x" + grouped(upload, 2, ", 0x") + "}",
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(redact_text(line, known), kCredentialLineRemoved) << line;
  }
  // Ordinary words of the same shape stay.
  const std::vector<std::string> ordinary = {
      "sha256 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef of "
      "Data/Platform/Plugins/noxar5-client-settings_and_more.txt",
      "[12/18/2026 - 10:42:07AM] VM is freezing... stack 0x0000021F3A4B5C60 FormID 0x0001A2B3",
      "hex dump 3f 9a 0c 51 e7 b2 4d 6a 8c 0e 1f 2a 3b 4c 5d 6f",
      "build 1.6.1170.0 at 127.0.0.1:7777, id 12345678901234567",
  };
  for (const std::string& line : ordinary) EXPECT_EQ(redact_text(line, known), line);
}

TEST_F(PlayerMemoryTest, WordDigestsOfAnEarlierBuildStillDropTheirLinesAndAgeOutLikeAnyEntry) {
  // As the earlier build wrote a token: the salted digest of the whole word, lower-cased.
  const std::string salt = "5c0e9a7b31d24f68a0b1c2d3e4f50617";
  const std::string token = "Rk7Tq2Wm9Zx4Lp8Vn3Hb6Jd1Fs5Gc0Ya";
  common::Sha256 sha;
  sha.update(salt);
  sha.update(text::ascii_lower(token));
  const std::string old_digest = sha.finish_hex();
  put(file(),
      record({entry("secretDigest", old_digest, kNow - 60), entry("name", "Lydia", kNow)}, salt));

  // Each line is dropped for the old entry alone: once it has aged out, all of them stay.
  const std::vector<std::string> lines = {
      "login with " + token + " ok",
      "LOGIN WITH RK7TQ2WM9ZX4LP8VN3HB6JD1FS5GC0YA",
      R"({"state":"ready","id":")" + token + R"("})",
      "joined with%20" + token,
      R"(escaped \n)" + token,
  };
  {
    const ReportStore store = start();
    EXPECT_EQ(note_, std::nullopt);
    const KnownValues known = known_values(store);
    for (const std::string& line : lines) {
      EXPECT_EQ(redact_text(line, known), kCredentialLineRemoved) << line;
    }
    // Another word of the same shape is no match.
    const std::string other = "login with Rk7Tq2Wm9Zx4Lp8Vn3Hb6Jd1Fs5Gc0Yb ok";
    EXPECT_EQ(redact_text(other, known), other);

    // A rewrite with a new token keeps the old entry as it was.
    PlayerValues player;
    player.secrets = {"ses-7Hq2Lp9Xw4Zr8Nt3Vb6Mk1Jd5Fg0"};
    learn(store, player);
  }
  const std::vector<RememberedValue> rewritten = stored();
  ASSERT_FALSE(rewritten.empty());
  EXPECT_EQ(rewritten.front(),
            (RememberedValue{RememberedKind::kSecretDigest, old_digest, kNow - 60}));
  EXPECT_GT(rewritten.size(), 2u);
  EXPECT_EQ(text::ascii_lower(slurp(file())).find(text::ascii_lower(token)), std::string::npos);
  EXPECT_EQ(redact_text(lines.front(), known_values(start())), kCredentialLineRemoved);

  // Once old enough it goes with the next write, as any entry does.
  clock_.advance(std::chrono::seconds(kMaxAge - 59));
  learn(start(), names({"Later"}));
  for (const RememberedValue& value : stored()) EXPECT_NE(value.value, old_digest);
  const KnownValues later = known_values(start());
  for (const std::string& line : lines) EXPECT_EQ(redact_text(line, later), line);
}

}  // namespace
}  // namespace noxar::crash_reports::testing

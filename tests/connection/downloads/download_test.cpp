/*
 * Downloads files from a loopback game server into a cache folder and checks the returned path or
 * error text, the folder's contents, the context's counters and the number of requests the server
 * saw. The tests go through the fixture's `download`, or call `download_resource` directly when
 * they need their own server, address or timeout. The context and cache live through a whole test,
 * so one call's counters and files affect the next; several tests reset `running_total` or delete
 * the cached file between calls for that reason.
 */
#include "connection/downloads/download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/clock.hpp"
#include "common/sha256.hpp"
#include "connection/downloads/downloads_fixture.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/context/preparation_context.hpp"
#include "fakes/http_server.hpp"
#include "shell/app.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using fakes::FakeGameServer;
using Fault = fakes::FakeGameServer::Fault;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::is_temp_name;
using testing_support::put;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::Downloads;
using testing_support::Event;
using testing_support::kPatient;
using testing_support::SteppingClock;

TEST_F(Downloads, VerifiedDownloadLandsUnderItsHashThenHitsTheCache) {
  const std::string bytes(300000, 'q');
  const std::string hash = server_.add_file("api/launcher/files/abc", bytes);

  // The hash is given here with its "sha256:" prefix and bare in the second call. Both forms must
  // lead to the same cache name, the bare hash.
  auto path = download("api/launcher/files/abc", bytes.size(), "sha256:" + hash);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, cache_.path() / hash);
  EXPECT_EQ(slurp(*path), bytes);
  EXPECT_THAT(cache_names(), ElementsAre(hash));
  EXPECT_THAT(server_.targets(), ElementsAre("/game/v1/api/launcher/files/abc"));
  EXPECT_EQ(server_.requests()[0].header("cache-control"), "no-cache");

  // The file now lies in the cache under its hash, so the server's request count stays at 1 and
  // the sole new event is "cached", with the full size already completed.
  auto again = download("api/launcher/files/abc", bytes.size(), hash);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(server_.count("api/launcher/files/abc"), 1u);
  EXPECT_EQ(context_->downloaded_files, 1u);
  EXPECT_EQ(context_->cached_files, 1u);
  // A cache hit adds its size as a download does: 300000 + 300000 = 600000.
  EXPECT_EQ(context_->running_total, 2 * bytes.size());
  const std::uint64_t n = bytes.size();
  // Nothing here moves the context's clock, so no progress event falls between the start and the
  // end of the download.
  EXPECT_THAT(events(), ElementsAre(Event{"downloading", "Data/x.esp", 0, n},
                                    Event{"downloaded", "Data/x.esp", n, n},
                                    Event{"cached", "Data/x.esp", n, n}));
}

TEST_F(Downloads, LegacyAddressesReachTheServerAsEncoded) {
  Resource resource;
  resource.name = "My Mod.esp";
  resource.kind = "mod";
  // Every byte of "My Mod.esp" is percent-encoded, even letters that need no escape (%4D is M, %20
  // the space). A client that normalised the path on its way out would send another target and
  // fail the last check.
  const std::string encoded = "api/resources/download/%4D%79%20%4D%6F%64%2E%65%73%70";
  const std::string hash = server_.add_file(encoded, "plugin");
  auto url = resource_download_url(server_.base_url(), resource, ManifestMode::Legacy);
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_TRUE(download_resource(*context_, *url, 6, hash, resource.display_name(), false).ok());
  EXPECT_THAT(server_.targets(), ElementsAre("/game/v1/" + encoded));
}

TEST_F(Downloads, CorruptedCacheFileIsDownloadedAgainAndReplaced) {
  const std::string bytes = "the real content";
  const std::string hash = server_.add_file("f", bytes);
  // Both texts are 16 bytes long, so a check of the size alone would accept the wrong file; the
  // hash has to be computed before a cached file is used.
  put(cache_.path() / hash, "the fake content");

  auto path = download("f", bytes.size(), hash);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(slurp(*path), bytes);
  EXPECT_EQ(context_->cached_files, 0u);
  EXPECT_EQ(context_->downloaded_files, 1u);
}

TEST_F(Downloads, ProgressEventsAreSpacedByTheTimer) {
  // Three whole pieces and a last one of 7 bytes, so the end of the body does not fall on a piece
  // boundary.
  const std::string bytes(3 * kDownloadPieceSize + 7, 'z');
  const std::string hash = server_.add_file("big", bytes);
  // Each reading of this clock moves it on by 150 ms, so time passes for the progress timer
  // without any real waiting.
  SteppingClock stepping(std::chrono::milliseconds(150));
  context_->clock = &stepping;

  ASSERT_TRUE(download("big", bytes.size(), hash).ok());
  auto seen = events();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (Event{"downloading", "Data/x.esp", 0, bytes.size()}));
  EXPECT_EQ(seen.back(), (Event{"downloaded", "Data/x.esp", bytes.size(), bytes.size()}));
  std::uint64_t last = 0;
  // The first and last events were checked above; those between must each report more bytes than
  // the one before. As `last` starts at 0, a second event with zero bytes would fail too.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(std::get<0>(seen[i]), "downloading");
    EXPECT_GT(std::get<2>(seen[i]), last);
    last = std::get<2>(seen[i]);
  }
  // The full size is already reported by a "downloading" event, before the closing "downloaded"
  // one.
  EXPECT_EQ(last, bytes.size());
}

// On a slow link the bytes received so far are told between pieces, not once per piece.
TEST_F(Downloads, ProgressOnASlowLinkTellsTheBytesAsTheyCome) {
  const std::string bytes = testing_support::varied_bytes(2 * kDownloadPieceSize + 9, 11);
  const std::string hash = server_.add_file("slow", bytes, Fault::kPaced);
  SteppingClock stepping(std::chrono::milliseconds(130));
  context_->clock = &stepping;

  ASSERT_TRUE(download("slow", bytes.size(), hash).ok());
  std::size_t between_pieces = 0;
  std::uint64_t last = 0;
  for (const auto& [stage, file, completed, total] : events()) {
    // Drops the opening event, which has zero bytes, and the closing "downloaded" one, so that
    // just the real progress is judged.
    if (stage != "downloading" || completed == 0) continue;
    // Equal counts are allowed here: time may pass on the timer while no new bytes have come.
    EXPECT_GE(completed, last);
    last = completed;
    // A count that is neither a multiple of the piece size nor the whole size must have been told
    // while a piece was still filling.
    if (completed % kDownloadPieceSize != 0 && completed != bytes.size()) ++between_pieces;
  }
  EXPECT_GT(between_pieces, 2u) << "progress came only with whole pieces";
}

TEST_F(Downloads, ServerFaultsFailWithTheirTextAndLeaveNothingBehind) {
  const std::string bytes = "0123456789abcdefghij";
  const std::string hash = common::sha256_hex(bytes);
  // Placeholder for the address, which is known only once the loop has created the server of the
  // case.
  const std::string url = "{url}";
  const std::string mismatch =
      "Data/x.esp: SHA-256 or size verification failed (expected 20 bytes, received ";
  struct Case {
    Fault fault;
    std::string error_start;  // empty: the download succeeds
    // Failures reported as "Cannot reach" are tried three times. Once the server has answered, be
    // it with an error status or a body that breaks off, there is a single request.
    std::size_t requests;
  } cases[] = {
      {Fault::kNone, "", 1},
      {Fault::kNoHashHeader, "", 1},
      {Fault::kUpperCaseHashHeader, "", 1},
      {Fault::kWrongHashHeader,
       "Data/x.esp changed on the server. Retry to fetch a fresh manifest.", 1},
      {Fault::kMalformedHashHeader, "Missing or invalid SHA-256 in manifest", 1},
      {Fault::kBinaryHashHeader, "Invalid resource hash header: failed to convert header to a str",
       1},
      {Fault::kShortBody,
       mismatch + "19). The file host must serve the original package bytes; "
                  "upload in binary mode. Game was not started.",
       1},
      {Fault::kOversized, "Data/x.esp: download is larger than declared", 1},
      {Fault::kTruncated, "Download interrupted: Data/x.esp: ", 1},
      {Fault::kStallMidBody, "Download interrupted: Data/x.esp: ", 1},
      {Fault::kNotFound, "Download Data/x.esp from " + url + ": HTTP 404 Not Found", 1},
      {Fault::kServerError, "Download Data/x.esp from " + url + ": HTTP 500 Internal Server Error",
       1},
      {Fault::kRedirect, "Download Data/x.esp from " + url + ": HTTP 302 Found", 1},
      {Fault::kReset, "Cannot reach " + url + ": ", 3},
      {Fault::kStall, "Cannot reach " + url + ": ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // All cases share one hash, so the file of a successful case would turn the next one into a
    // cache hit and its server would see no request.
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    FakeGameServer server("/game/v1/");
    server.add_file("f", bytes, c.fault);
    // These two cases wait until the inactivity bound runs out, so they get 300 ms in place of the
    // 5 seconds of `kPatient`.
    const bool stalls = c.fault == Fault::kStall || c.fault == Fault::kStallMidBody;
    auto path = download_resource(*context_, server.url("f"), bytes.size(), hash, "Data/x.esp",
                                  false, stalls ? std::chrono::milliseconds(300) : kPatient);
    std::string expected = c.error_start;
    if (auto at = expected.find(url); at != std::string::npos) {
      expected.replace(at, url.size(), server.url("f"));
    }
    if (c.error_start.empty()) {
      ASSERT_TRUE(path.ok()) << path.error();
      EXPECT_THAT(cache_names(), ElementsAre(hash));
    } else {
      ASSERT_FALSE(path.ok());
      // A trailing space marks a text whose ending comes from the transport and is not pinned
      // here; any other text must match in full. `back()` needs a non-empty string, which the
      // branch above ensures.
      if (expected.back() == ' ') {
        EXPECT_THAT(path.error(), StartsWith(expected));
      } else {
        EXPECT_EQ(path.error(), expected);
      }
      EXPECT_THAT(cache_names(), ElementsAre()) << "a failed download left a file";
    }
    EXPECT_EQ(server.count("f"), c.requests);
  }
}

// Many pieces long, so the hash runs behind the writes and the last pieces are still queued
// when the body ends or fails.
TEST_F(Downloads, LargeDownloadsAreCheckedToTheLastByteAndFailAsSmallOnesDo) {
  const std::string bytes = testing_support::varied_bytes(2 * 1024 * 1024 + 5, 7);
  const std::string hash = common::sha256_hex(bytes);
  // One bit flipped in the last byte but one keeps the size right, so only a hash that includes
  // the very end of the body can notice. The case is served without a hash header, which leaves
  // the finding to the check of the body.
  std::string late_change = bytes;
  late_change[late_change.size() - 2] ^= 0x20;
  const std::string n = std::to_string(bytes.size());
  const std::string verification =
      "Data/x.esp: SHA-256 or size verification failed (expected " + n + " bytes, received ";
  // The ending of the error depends on the size: this one follows when the received count differs
  // from the declared one, `changed` when the count is right and the hash is not.
  const std::string advice =
      "). The file host must serve the original package bytes; upload in binary mode. Game was "
      "not started.";
  const std::string changed =
      "). The file on the server differs from its manifest: it was changed without publishing "
      "the manifest again. Game was not started.";
  struct Case {
    std::string served;
    Fault fault;
    // Compared in full, transport text included. For the truncated body of 2097157 bytes, half is
    // 1048578, so 1048579 must be named as remaining.
    std::string error;  // empty: the download succeeds
  } cases[] = {
      {bytes, Fault::kNone, ""},
      {late_change, Fault::kNoHashHeader, verification + n + changed},
      {bytes, Fault::kShortBody, verification + std::to_string(bytes.size() - 1) + advice},
      {bytes, Fault::kOversized, "Data/x.esp: download is larger than declared"},
      {bytes, Fault::kTruncated,
       "Download interrupted: Data/x.esp: transfer closed with " +
           std::to_string(bytes.size() - bytes.size() / 2) + " bytes remaining to read"},
      {bytes, Fault::kStallMidBody,
       "Download interrupted: Data/x.esp: Operation timed out after 300 milliseconds without "
       "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    FakeGameServer server("/game/v1/");
    server.add_file("f", c.served, c.fault);
    // The context is shared by the cases, so the counter is compared with its value before the
    // call: one more after a success, unchanged after a failure.
    const std::uint64_t downloaded = context_->downloaded_files;
    auto path = download_resource(
        *context_, server.url("f"), bytes.size(), hash, "Data/x.esp", false,
        c.fault == Fault::kStallMidBody ? std::chrono::milliseconds(300) : kPatient);
    if (c.error.empty()) {
      ASSERT_TRUE(path.ok()) << path.error();
      // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB.
      EXPECT_TRUE(slurp(*path) == bytes);
      EXPECT_THAT(cache_names(), ElementsAre(hash));
      EXPECT_EQ(context_->downloaded_files, downloaded + 1);
      // The other cases use the same hash; with this file left in place they would be answered
      // from the cache.
      fs::remove(*path);
    } else {
      ASSERT_FALSE(path.ok());
      EXPECT_EQ(path.error(), c.error);
      EXPECT_THAT(cache_names(), ElementsAre()) << "a failed download left a file";
      EXPECT_EQ(context_->downloaded_files, downloaded);
    }
  }
}

// Bytes the server encoded unasked are named as such, whatever the size they came to.
TEST_F(Downloads, AnEncodingNotAskedForIsNamedInsteadOfTheBinaryModeHint) {
  const std::string bytes = testing_support::varied_bytes(5000, 16);
  const std::string hash = common::sha256_hex(bytes);
  const std::string hint =
      "the server compressed it (Content-Encoding: gzip) although the launcher did not ask for "
      "that; serve it uncompressed";
  struct Case {
    const char* path;
    // Plain bytes, not gzip data: the hint has to come from the Content-Encoding header. 900 bytes
    // fail the final verification, while 10000 already exceed the declared 5000.
    std::string body;
    std::string error;
  } cases[] = {
      {"/game/v1/smaller", bytes.substr(0, 900),
       "Data/x.esp: SHA-256 or size verification failed (expected 5000 bytes, received 900). The "
       "file host sent other bytes: " + hint + ". Game was not started."},
      {"/game/v1/larger", bytes + bytes, "Data/x.esp: download is larger than declared (" + hint + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server_.http().script(c.path, {fakes::FakeReply::answer(
                                      200, c.body, {{"Content-Encoding", "gzip"}})});
    // Cuts off the 9 characters of "/game/v1/", as the fixture's `download` takes a path relative
    // to that base while the script needs the full one.
    auto path = download(std::string(c.path).substr(9), bytes.size(), hash);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), c.error);
    EXPECT_THAT(cache_names(), ElementsAre());
  }
}

TEST_F(Downloads, AFileWithAnotherHashIsNeverInstalled) {
  // "served bytes" is 12 bytes long, just as declared below, and no hash header warns of the
  // difference, so the hash of the received body alone must reject the file.
  server_.add_file("f", "served bytes", Fault::kNoHashHeader);
  const std::string declared = common::sha256_hex("manifest bytes");
  auto path = download("f", 12, declared);
  ASSERT_FALSE(path.ok());
  EXPECT_THAT(path.error(), HasSubstr("(expected 12 bytes, received 12)"));
  EXPECT_THAT(cache_names(), ElementsAre());
}

TEST_F(Downloads, AFailedMoveRemovesTheTemporaryFile) {
  const std::string hash = server_.add_file("f", "content");
  // A folder holding the content name cannot be replaced by the finished download.
  put(cache_.path() / hash / "occupant", "x");
  auto path = download("f", 7, hash);
  ASSERT_FALSE(path.ok());
  EXPECT_THAT(path.error(), StartsWith("Replace "));
  // Just the folder is left: the download had finished, yet its temporary file is gone after the
  // failed move.
  EXPECT_THAT(cache_names(), ElementsAre(hash));
  EXPECT_TRUE(fs::is_directory(cache_.path() / hash));
}

TEST_F(Downloads, SizeLimitsCountDeclaredSizesCacheHitsIncluded) {
  const std::string hash = server_.add_file("f", "small");

  // Exactly 8 GiB passes the limits and is asked for; the short body then fails verification.
  auto at_limit = download("f", kMaxFileBytes, hash);
  ASSERT_FALSE(at_limit.ok());
  EXPECT_THAT(at_limit.error(), HasSubstr("(expected 8589934592 bytes, received 5)"));
  EXPECT_EQ(server_.count("f"), 1u);

  // From a total of zero the package limit is far away, so the file limit must be what refuses the
  // extra byte. The unchanged request count shows that this happens before the server is asked.
  context_->running_total = 0;
  auto over = download("f", kMaxFileBytes + 1, hash);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Download exceeds the file/package size limit");
  EXPECT_EQ(server_.count("f"), 1u);

  // A cached file still counts toward the 64 GiB total.
  context_->running_total = 0;
  ASSERT_TRUE(download("f", 5, hash).ok());
  // With 4 bytes left, a file of 5 goes one byte past the limit. The file is in the cache by now,
  // but it is refused before it counts as a hit.
  context_->running_total = kMaxPackageBytes - 4;
  auto crossing = download("f", 5, hash);
  ASSERT_FALSE(crossing.ok());
  EXPECT_EQ(crossing.error(), "Download exceeds the file/package size limit");
  EXPECT_EQ(context_->cached_files, 0u);

  // Adding 5 would wrap the 64-bit total round to 2, which looks far below the limit, so the
  // overflow has to be found in the addition itself.
  context_->running_total = UINT64_MAX - 2;
  auto overflow = download("f", 5, hash);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error(), "Download size overflow");

  context_->running_total = 0;
  // The prefix is case-sensitive: "sha256:" is accepted in the first test, the upper-case form is
  // not, even with the right file in the cache.
  auto bad_hash = download("f", 5, "SHA256:" + hash);
  ASSERT_FALSE(bad_hash.ok());
  EXPECT_EQ(bad_hash.error(), "Missing or invalid SHA-256 in manifest");
}

TEST_F(Downloads, ConvertedTextIsRepairedOnlyWhereRepairIsAllowed) {
  std::string text;
  while (text.size() < 990) text += "line of text\n";
  // The loop ends at 77 lines, 1001 bytes; cutting to 1000 removes the last newline and leaves 76
  // that the conversion can lengthen.
  text.resize(1000, '.');
  const std::string hash = server_.add_file("ui/index.html", text, Fault::kCrlf);

  auto resource =
      download("ui/index.html", text.size(), hash, false, "Data/Platform/UI/index.html");
  ASSERT_FALSE(resource.ok());
  EXPECT_THAT(resource.error(), HasSubstr("download is larger than declared"));

  // Same address, size and hash as before; with repair allowed, the stored file must hold the
  // original text and not the converted bytes that were sent.
  auto runtime = download("ui/index.html", text.size(), hash, true, "Data/Platform/UI/index.html");
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  EXPECT_EQ(slurp(*runtime), text);

  // A binary name is not repaired even with repair allowed.
  fs::remove(*runtime);
  auto binary = download("ui/index.html", text.size(), hash, true, "Data/x.dll");
  ASSERT_FALSE(binary.ok());
  EXPECT_THAT(binary.error(), HasSubstr("download is larger than declared"));
  EXPECT_THAT(cache_names(), ElementsAre());
}

}  // namespace
}  // namespace noxar::connection

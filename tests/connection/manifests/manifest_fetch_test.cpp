/*
 * Runs fetch_manifest against a scripted HTTP server in the test process and pins down its
 * outcomes: a body, an absent document or an error text. The fixture builds one client on a manual
 * clock, a test scripts the replies for a path before it fetches that path, and the server's
 * request counts then show whether anything was asked for twice. Waits that go through the clock
 * are read back with slept(), while the bound on a transfer runs in real time. Most error texts
 * are compared whole, so a change of wording in the fetcher has to be made here too.
 */
#include "connection/manifests/manifest_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/clock.hpp"
#include "fakes/http_server.hpp"

namespace noxar::connection {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts with a full stop because it is joined straight onto the status text, as in "HTTP 404 Not
// Found" followed by ". Check the server's". It is a char array, so one side of each join has to
// be a std::string.
constexpr char kPortHint[] =
    ". Check the server's HTTP/resource port (usually 8080, separate from UDP game port).";

class FetchManifest : public ::testing::Test {
 protected:
  FetchManifest() {
    http::HttpClientOptions options;
    options.clock = &clock_;
    client_.emplace(std::move(http::build_http_client(std::move(options))).value());
  }

  // The client is given this clock's address, so the clock is declared before client_ and is
  // destroyed after it.
  ManualClock clock_;
  // Optional so that the constructor body can fill it once the options point at the clock.
  std::optional<http::HttpClient> client_;
  FakeHttpServer server_;
};

// The one scripted 404 answers both fetches, so the two results differ only through the last
// argument.
TEST_F(FetchManifest, MissingDocumentIsAbsentOnlyWhenOptional) {
  server_.script("/api/launcher/manifest", {FakeReply::answer(404)});

  auto optional = fetch_manifest(*client_, server_.url("/api/launcher/manifest"), true);
  ASSERT_TRUE(optional.ok()) << optional.error();
  // There are two layers here: the fetch succeeded, and the optional inside it is empty because
  // there is no document.
  EXPECT_FALSE(optional->has_value());

  auto required = fetch_manifest(*client_, server_.url("/api/launcher/manifest"), false);
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error(),
            server_.url("/api/launcher/manifest") + ": HTTP 404 Not Found" + kPortHint);
  // Two fetches and two requests: a 404 is not retried in either mode.
  EXPECT_EQ(server_.request_count("/api/launcher/manifest"), 2u);
}

// The port hint is for answers a wrong service gives; where the server's answer tells the
// cause, the hint names it. No status is asked for twice.
TEST_F(FetchManifest, OtherStatusesNameTheirCauseWithoutRetry) {
  // Retry-After is quoted without its outer spaces, so " 120 " is shown as 120, while a date is
  // shown as sent.
  struct Case {
    const char* path;
    FakeReply reply;
    std::string error;  // after the address
  } cases[] = {
      {"/error", FakeReply::answer(500, "{}"),
       ": HTTP 500 Internal Server Error. The server answered with an error of its own; try "
       "again later."},
      {"/busy", FakeReply::answer(503, "", {{"Retry-After", " 120 "}}),
       ": HTTP 503 Service Unavailable. The server answered with an error of its own; try again "
       "later (Retry-After: 120)."},
      {"/slow-down", FakeReply::answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       ": HTTP 429 Too Many Requests. The server answered with an error of its own; try again "
       "later (Retry-After: Wed, 21 Oct 2026 07:28:00 GMT)."},
      {"/moved", FakeReply::answer(301, "", {{"Location", "https://files.example.test/m.json"}}),
       ": HTTP 301 Moved Permanently. The server redirects to https://files.example.test/m.json; "
       "the launcher follows no redirects, so give the address the server publishes its files "
       "at."},
      {"/found", FakeReply::answer(302),
       ": HTTP 302 Found. The server answered with a redirect without a target; the launcher "
       "follows no redirects."},
      {"/forbidden", FakeReply::answer(403),
       ": HTTP 403 Forbidden. The server answered but refused the request; allow the launcher to "
       "read this address."},
      {"/unauthorized", FakeReply::answer(401),
       ": HTTP 401 Unauthorized. The server answered but refused the request; allow the launcher "
       "to read this address."},
      {"/bad", FakeReply::answer(400), std::string(": HTTP 400 Bad Request") + kPortHint},
      {"/method", FakeReply::answer(405), std::string(": HTTP 405 Method Not Allowed") + kPortHint},
  };
  for (const Case& c : cases) {
    // The 200 waits behind the tested reply: a retry would receive it, turn the failure into a
    // success and raise the count to 2.
    server_.script(c.path, {c.reply, FakeReply::answer(200, "{}")});
    // The document is optional here, yet these statuses are still errors and do not count as an
    // absent manifest.
    auto answer = fetch_manifest(*client_, server_.url(c.path), true);
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_EQ(answer.error(), server_.url(c.path) + c.error);
    EXPECT_EQ(server_.request_count(c.path), 1u) << c.path;
  }

  // The address appears in its normalised form; a redirect is not followed.
  server_.script("/elsewhere", {FakeReply::answer(200, "{}")});
  server_.script("/relocated", {FakeReply::answer(308, "", {{"Location", "/elsewhere"}})});
  // The scheme is in capitals and /x/../relocated has to shrink to /relocated, or the request
  // would miss the scripted path and the error would show another address.
  std::string raw = "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/x/../relocated";
  auto moved = fetch_manifest(*client_, raw, true);
  ASSERT_FALSE(moved.ok());
  EXPECT_THAT(moved.error(),
              StartsWith(server_.url("/relocated") + ": HTTP 308 Permanent Redirect. The server "
                                                    "redirects to /elsewhere;"));
  // The target would have answered 200, so a count of zero proves that the redirect was not
  // followed.
  EXPECT_EQ(server_.request_count("/elsewhere"), 0u);
  // The clock adds up waits over the whole test, so this covers the table above as well as the
  // redirect.
  EXPECT_EQ(clock_.slept(), std::chrono::nanoseconds(0));
}

// A compressed body is not the document, however it would read; "identity" is no encoding.
TEST_F(FetchManifest, AnEncodingNotAskedForIsNamed) {
  server_.script("/gzip", {FakeReply::answer(200, std::string("\x1f\x8b\x08", 3),
                                             {{"Content-Encoding", "gzip"}})});
  // The body would read as valid JSON, so it is the header alone that gets it refused.
  server_.script("/br", {FakeReply::answer(200, "{}", {{"Content-Encoding", "br"}})});
  server_.script("/identity", {FakeReply::answer(200, "{}", {{"Content-Encoding", "identity"}})});
  for (const char* path : {"/gzip", "/br"}) {
    auto encoded = fetch_manifest(*client_, server_.url(path), false);
    ASSERT_FALSE(encoded.ok()) << path;
    // The paths are named after their encodings: path + 1 drops the slash and turns "/gzip" into
    // "gzip".
    EXPECT_EQ(encoded.error(), server_.url(path) +
                                   ": the manifest cannot be read: the server compressed it "
                                   "(Content-Encoding: " +
                                   std::string(path + 1) +
                                   ") although the launcher did not ask for that; serve it "
                                   "uncompressed.");
  }
  auto plain = fetch_manifest(*client_, server_.url("/identity"), false);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(**plain, "{}");
}

// Tests both sides of the limit: kMaxManifestBytes bytes pass and a single byte more is refused.
// The body is a run of 'a', which is not JSON, so the fetch evidently leaves parsing to its
// caller.
TEST_F(FetchManifest, BodyOfExactly8MiBIsTheLimit) {
  std::string exact(kMaxManifestBytes, 'a');
  server_.script("/exact", {FakeReply::answer(200, exact)});
  server_.script("/over", {FakeReply::answer(200, exact + "a")});

  auto accepted = fetch_manifest(*client_, server_.url("/exact"), false);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->size(), kMaxManifestBytes);

  auto refused = fetch_manifest(*client_, server_.url("/over"), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Manifest exceeds 8 MiB");
}

TEST_F(FetchManifest, FailuresOfTheExchangePassThrough) {
  // The body is 9 bytes long but 50 are announced, so the client is still waiting for 41 when the
  // reply ends.
  FakeReply truncated = FakeReply::answer(200, "{\"files\":");
  truncated.content_length = 50;
  server_.script("/truncated", {truncated});
  // Only 3 of the 13 body bytes are sent before the stall, which leaves the 300 ms bound below to
  // end the fetch.
  FakeReply stalled = FakeReply::answer(200, "{\"files\": []}");
  stalled.stall_after_body_bytes = 3;
  server_.script("/stalled", {stalled, FakeReply::answer(200, "{}")});
  for (const char* path : {"/truncated", "/stalled"}) {
    auto cut = fetch_manifest(*client_, server_.url(path), true, std::chrono::milliseconds(300));
    ASSERT_FALSE(cut.ok()) << path;
    EXPECT_THAT(cut.error(), StartsWith("Read manifest: ")) << path;
    // An answer arrived: a body that then fails is not asked for again.
    EXPECT_EQ(server_.request_count(path), 1u) << path;
  }

  // No answer arrives at all here, unlike the two cases above, and this is the case in which the
  // client waits on its clock.
  fakes::RefusingPort refusing;
  auto refused = fetch_manifest(*client_, refusing.url("/manifest"), true);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Cannot reach " + refusing.url("/manifest") + ": "));
  // This is time waited through the clock, not the transfer bound of the same length passed in the
  // loop.
  EXPECT_EQ(clock_.slept(), std::chrono::milliseconds(300));
}

// Each byte arrives well within the bound, so only a bound on the whole exchange ends it.
TEST_F(FetchManifest, ADrippingServerCannotHoldTheFetchPastItsBound) {
  // 402 bytes at 20 ms each take about 8 s, whereas the 400 ms bound passed below leaves time for
  // only about 20 of them.
  FakeReply dripping = FakeReply::answer(200, std::string(400, ' ') + "{}");
  dripping.paced_piece_size = 1;
  dripping.pace = std::chrono::milliseconds(20);
  server_.script("/drip", {dripping});

  // The elapsed time is taken from the real clock, because the client's manual clock does not
  // measure the transfer.
  const auto started = std::chrono::steady_clock::now();
  auto dripped =
      fetch_manifest(*client_, server_.url("/drip"), false, std::chrono::milliseconds(400));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(dripped.ok());
  EXPECT_THAT(dripped.error(), StartsWith("Read manifest: Operation timed out"));
  // Ten times the bound, to allow for a slow machine, yet half of what the whole body needs, so a
  // fetch that reads to the end cannot pass.
  EXPECT_LT(took, std::chrono::seconds(4)) << "the whole body would take 8 s";
  EXPECT_EQ(server_.request_count("/drip"), 1u);
}

}  // namespace
}  // namespace noxar::connection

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

constexpr char kPortHint[] =
    ". Check the server's HTTP/resource port (usually 8080, separate from UDP game port).";

class FetchManifest : public ::testing::Test {
 protected:
  FetchManifest() {
    http::HttpClientOptions options;
    options.clock = &clock_;
    client_.emplace(std::move(http::build_http_client(std::move(options))).value());
  }

  ManualClock clock_;
  std::optional<http::HttpClient> client_;
  FakeHttpServer server_;
};

TEST_F(FetchManifest, MissingDocumentIsAbsentOnlyWhenOptional) {
  server_.script("/api/launcher/manifest", {FakeReply::answer(404)});

  auto optional = fetch_manifest(*client_, server_.url("/api/launcher/manifest"), true);
  ASSERT_TRUE(optional.ok()) << optional.error();
  EXPECT_FALSE(optional->has_value());

  auto required = fetch_manifest(*client_, server_.url("/api/launcher/manifest"), false);
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error(),
            server_.url("/api/launcher/manifest") + ": HTTP 404 Not Found" + kPortHint);
  EXPECT_EQ(server_.request_count("/api/launcher/manifest"), 2u);
}

TEST_F(FetchManifest, OtherStatusesGiveThePortHintWithoutRetry) {
  server_.script("/error", {FakeReply::answer(500, "{}"), FakeReply::answer(200, "{}")});
  server_.script("/moved", {FakeReply::answer(301, "", {{"Location", "/elsewhere"}})});

  auto error = fetch_manifest(*client_, server_.url("/error"), true);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), server_.url("/error") + ": HTTP 500 Internal Server Error" + kPortHint);
  EXPECT_EQ(server_.request_count("/error"), 1u);

  // The address appears in its normalised form.
  std::string raw = "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/x/../moved";
  auto moved = fetch_manifest(*client_, raw, true);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), server_.url("/moved") + ": HTTP 301 Moved Permanently" + kPortHint);
  EXPECT_EQ(server_.request_count("/elsewhere"), 0u);
  EXPECT_EQ(clock_.slept(), std::chrono::nanoseconds(0));
}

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
  FakeReply truncated = FakeReply::answer(200, "{\"files\":");
  truncated.content_length = 50;
  server_.script("/truncated", {truncated});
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

  fakes::RefusingPort refusing;
  auto refused = fetch_manifest(*client_, refusing.url("/manifest"), true);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Cannot reach " + refusing.url("/manifest") + ": "));
  EXPECT_EQ(clock_.slept(), std::chrono::milliseconds(300));
}

// Each byte arrives well within the bound, so only a bound on the whole exchange ends it.
TEST_F(FetchManifest, ADrippingServerCannotHoldTheFetchPastItsBound) {
  FakeReply dripping = FakeReply::answer(200, std::string(400, ' ') + "{}");
  dripping.paced_piece_size = 1;
  dripping.pace = std::chrono::milliseconds(20);
  server_.script("/drip", {dripping});

  const auto started = std::chrono::steady_clock::now();
  auto dripped =
      fetch_manifest(*client_, server_.url("/drip"), false, std::chrono::milliseconds(400));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(dripped.ok());
  EXPECT_THAT(dripped.error(), StartsWith("Read manifest: Operation timed out"));
  EXPECT_LT(took, std::chrono::seconds(4)) << "the whole body would take 8 s";
  EXPECT_EQ(server_.request_count("/drip"), 1u);
}

}  // namespace
}  // namespace noxar::connection

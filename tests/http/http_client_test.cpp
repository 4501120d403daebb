/*
 * Runs the HTTP client against scripted servers on the loopback interface. Two ways of sending are
 * covered: http_get, which makes up to three tries when no answer comes, and HttpClient::send,
 * which passes its error on without the "Cannot reach" text. Once an answer has arrived the body
 * is read from the HttpResponse, and failures from then on show in the reads and start no new try.
 * Pauses between tries go to a fake clock, while time-outs run in real time and are therefore kept
 * short where a test has to reach them.
 */
#include "http/http_client.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/version.hpp"
#include "fakes/deadline.hpp"
#include "fakes/http_server.hpp"

namespace noxar::http {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeReply;
using std::chrono::milliseconds;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A client whose pauses pass on a manual clock instead of in real time.
struct TestClient {
  // Must be declared before client, whose construction already takes this clock's address. The
  // client keeps that pointer, so a TestClient has to stay where it was built.
  ManualClock clock;
  HttpClient client;

  explicit TestClient(milliseconds connect_timeout = std::chrono::seconds(10))
      : client(build(this, connect_timeout)) {}

  static HttpClient build(TestClient* self, milliseconds connect_timeout) {
    HttpClientOptions options;
    options.connect_timeout = connect_timeout;
    options.clock = &self->clock;
    auto client = build_http_client(std::move(options));
    // Throws because the ASSERT macros of GoogleTest only work in functions that return void.
    if (!client.ok()) throw std::runtime_error(client.error());
    return std::move(client).value();
  }
};

// Keeps every pause apart, so their order shows.
class RecordingClock : public Clock {
 public:
  SystemTime now_system() const override { return SystemTime(); }
  MonotonicTime now_monotonic() const override { return MonotonicTime(); }
  // Returns at once and only notes the pause, so tests with retries do not wait.
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(std::chrono::duration_cast<milliseconds>(duration));
  }
  std::vector<milliseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  // Both members are mutable because Clock declares sleep_for const, yet each call has to add an
  // entry.
  mutable std::mutex mutex_;
  mutable std::vector<milliseconds> pauses_;
};

// The client keeps a pointer to the clock, so the clock has to outlive it; callers declare the
// clock first.
HttpClient client_with(const Clock& clock) {
  HttpClientOptions options;
  options.clock = &clock;
  return std::move(build_http_client(std::move(options))).value();
}

// Descriptors of this process with a TCP connection to the given loopback port.
std::vector<int> sockets_connected_to(std::uint16_t port) {
  std::vector<int> found;
  // If the folder cannot be opened the result is empty, so callers must check for that or they
  // would test nothing.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    // Set anew for each descriptor, because getpeername overwrites it with the length it found.
    socklen_t size = sizeof(peer);
    // Files, pipes and listening sockets have no peer and fail here. The server's end of a
    // connection does not match either, since its peer port is the client's own.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) {
      found.push_back(fd);
    }
  }
  ::closedir(dir);
  return found;
}

// Reads until a read gives 0 bytes, which marks the end of the body. A failed read throws, so a
// body that was cut short is not mistaken for a whole one.
std::string read_all(HttpResponse& response, std::size_t piece = 131072) {
  std::string body;
  std::string buffer(piece, '\0');
  while (true) {
    auto got = response.read(buffer.data(), buffer.size());
    if (!got.ok()) throw std::runtime_error(got.error());
    if (*got == 0) return body;
    body.append(buffer.data(), *got);
  }
}

TEST(HttpGet, SendsTheClientSettingsAndTakesTheBodyAsSent) {
  FakeHttpServer server;
  // Bytes that would not survive a gzip decoder.
  const std::string encoded = "\x1f\x8b not really gzip";
  server.script(
      "/file",
      {FakeReply::answer(200, encoded,
                         {{"Content-Encoding", "gzip"}, {"X-Resource-Hash", "sha256:AB\tCD"}})});
  TestClient test;

  auto response = http_get(test.client, server.url("/file"), std::chrono::seconds(60));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 200);
  // The lookup ignores letter case, and the tab inside the value survives.
  EXPECT_EQ(response->header("x-resource-hash"), "sha256:AB\tCD");
  EXPECT_EQ(read_all(*response), encoded);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("User-Agent"), 
            "Noxar-Launcher/" + std::string(noxar::kLauncherVersion));
  EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
  // Without this header the server is not invited to compress, and the body above came through
  // undecoded although the answer claimed gzip.
  EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
}

TEST(HttpGet, AnyAnswerIsReturnedAtOnceAndRedirectsAreNotFollowed) {
  FakeHttpServer server;
  // The second reply is bait: a client that retried on status 500 would return "late".
  server.script("/error", {FakeReply::answer(500, "boom"), FakeReply::answer(200, "late")});
  server.script("/moved", {FakeReply::answer(301, "", {{"Location", server.url("/target")}})});
  server.script("/target", {FakeReply::answer(200, "target")});
  TestClient test;

  auto error = http_get(test.client, server.url("/error"), std::chrono::seconds(60));
  ASSERT_TRUE(error.ok()) << error.error();
  EXPECT_EQ(error->status(), 500);
  EXPECT_EQ(read_all(*error), "boom");

  auto moved = http_get(test.client, server.url("/moved"), std::chrono::seconds(60));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->status(), 301);
  EXPECT_EQ(moved->header("Location"), server.url("/target"));

  // Any status counts as an answer, so neither the 500 nor the 301 caused another request or a
  // pause.
  EXPECT_EQ(server.request_count("/error"), 1u);
  EXPECT_EQ(server.request_count("/target"), 0u);
  EXPECT_EQ(test.clock.slept(), milliseconds(0));
}

TEST(HttpGet, ConnectionsThatGiveNoAnswerAreTriedAgain) {
  FakeHttpServer server;
  // A reset connection and a reply that is not HTTP both count as no answer, so the third reply is
  // the first one returned.
  server.script("/flaky", {FakeReply::reset(), FakeReply::raw("not http\r\n\r\n"),
                           FakeReply::answer(200, "third time")});
  TestClient test;

  auto response = http_get(test.client, server.url("/flaky"), std::chrono::seconds(60));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(read_all(*response), "third time");
  EXPECT_EQ(server.request_count("/flaky"), 3u);
  // Two pauses, 100 ms and then 200 ms.
  EXPECT_EQ(test.clock.slept(), milliseconds(300));
}

TEST(HttpGet, ThreeFailuresNameTheNormalisedAddressAndTheLastCause) {
  fakes::RefusingPort refusing;
  TestClient test;
  // The error is expected to show the tidied form: the scheme in lower case and "/a/../m.json"
  // folded to "/m.json".
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(refusing.port()) + "/a/../m.json";

  auto response = http_get(test.client, url, std::chrono::seconds(60));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(
      response.error(),
      StartsWith("Cannot reach http://127.0.0.1:" + std::to_string(refusing.port()) + "/m.json: "));
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_THAT(response.error(), HasSubstr("onnect"));
  EXPECT_EQ(test.clock.slept(), milliseconds(300));
}

TEST(HttpGet, PausesGrowAndTheThirdFailureEndsTheTries) {
  FakeHttpServer server;
  // One scripted reply is enough for all three tries, because the server goes on giving it.
  server.script("/reset", {FakeReply::reset()});
  RecordingClock clock;
  HttpClient client = client_with(clock);

  auto response = http_get(client, server.url("/reset"), std::chrono::seconds(60));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), StartsWith("Cannot reach " + server.url("/reset") + ": "));
  EXPECT_EQ(server.request_count("/reset"), 3u);
  // A sum of 300 ms could not tell the order. Two entries for three requests also show that no
  // pause follows the last failure.
  EXPECT_EQ(clock.pauses(), (std::vector<milliseconds>{milliseconds(100), milliseconds(200)}));
}

TEST(HttpGet, AStalledAnswerTimesOutOnEveryAttempt) {
  FakeHttpServer server;
  server.script("/stall", {FakeReply::stall()});
  TestClient test;

  // The time-out applies to each try by itself, so the test spends about 3 times 150 ms in real
  // time.
  auto response = http_get(test.client, server.url("/stall"), milliseconds(150));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), StartsWith("Cannot reach " + server.url("/stall") + ": "));
  EXPECT_THAT(response.error(), HasSubstr("timed out"));
  EXPECT_EQ(server.request_count("/stall"), 3u);
}

TEST(HttpGet, AConnectionThatIsNeverAcceptedCostsTheConnectTimeOut) {
  fakes::UnansweredPort unanswered;
  // Far below the 60 seconds allowed for the request, so the connect limit is the one that
  // strikes.
  TestClient test(milliseconds(100));

  auto response = http_get(test.client, unanswered.url("/m.json"), std::chrono::seconds(60));
  ASSERT_FALSE(response.ok());
  // The connect time-out's own text, not the request time-out's ("... without an answer"): the
  // attempts ended at the connect time-out, however long a loaded machine took to get there.
  EXPECT_THAT(response.error(), StartsWith("Cannot reach " + unanswered.url("/m.json") + ": "));
  // curl names it in one of two ways, depending on the step of the connect it was in.
  EXPECT_THAT(response.error(), AnyOf(HasSubstr("Timeout was reached"),
                                      HasSubstr("Connection timeout after")));
  EXPECT_THAT(response.error(), Not(HasSubstr("without an answer")));
  // Three attempts, with the two pauses between them.
  EXPECT_EQ(test.clock.slept(), milliseconds(300));
}

TEST(HttpClient, ConnectionsAreNotInheritedByStartedPrograms) {
  FakeHttpServer server;
  FakeReply stalled = FakeReply::answer(200, std::string(100, 'x'));
  // Holds the answer open in mid-body, so the socket still exists while the descriptors are
  // inspected.
  stalled.stall_after_body_bytes = 10;
  server.script("/open", {stalled});
  TestClient test;

  auto response = http_get(test.client, server.url("/open"), std::chrono::seconds(60));
  ASSERT_TRUE(response.ok()) << response.error();
  std::vector<int> sockets = sockets_connected_to(server.port());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(sockets.empty());
  // With FD_CLOEXEC set, the kernel closes the descriptor when a started program replaces the
  // process image.
  for (int fd : sockets) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
}

// A proxy's "200 Connection established" is not the server's answer.
TEST(HttpGet, AProxyTunnelsAnswerIsNotTakenForTheServers) {
  FakeHttpServer proxy;
  // A client asks a proxy for a tunnel by host and port, so the script is keyed by that and not by
  // a path.
  proxy.script("launcher.test:443",
               {FakeReply::raw("HTTP/1.1 200 Connection established\r\n\r\n")});
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  // Built while the variable is set, and the variable goes away before the first ASSERT: a failing
  // ASSERT leaves the test early and would otherwise leave the proxy in place for later tests.
  TestClient test;
  auto response = http_get(test.client, "https://launcher.test/m.json", std::chrono::seconds(60));
  ::unsetenv("https_proxy");

  ASSERT_FALSE(response.ok()) << response->status();
  EXPECT_THAT(response.error(), StartsWith("Cannot reach https://launcher.test/m.json: "));
  EXPECT_THAT(response.error(), Not(EndsWith(" ")));  // curl pads some of its texts
  auto requests = proxy.requests();
  // The tunnel opens each time but no answer from the real host follows, so all three tries are
  // used up.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "CONNECT");
}

TEST(HttpResponse, StreamsALargeBodyInPieces) {
  FakeHttpServer server;
  std::string body;
  // The i / 7 term keeps the pattern from simply repeating every 256 bytes, so lost or swapped
  // pieces show. The odd 5 bytes make the last read of 4096 a short one.
  for (int i = 0; i < 3 * 1024 * 1024 + 5; ++i) body.push_back(char(i * 131 + i / 7));
  server.script("/big", {FakeReply::answer(200, body)});
  TestClient test;

  auto response = http_get(test.client, server.url("/big"), std::chrono::seconds(60));
  ASSERT_TRUE(response.ok()) << response.error();
  // Compared as a bool so that a failure does not print megabytes of bytes.
  EXPECT_EQ(read_all(*response, 4096) == body, true);
}

// Reads larger than what has arrived take the bytes straight from the transfer, smaller ones
// leave the rest pending; mixed, the body must still come out whole and in order.
TEST(HttpResponse, ReadsOfMixedSizesGiveTheBodyInOrder) {
  FakeHttpServer server;
  std::string body;
  for (int i = 0; i < 3 * 1024 * 1024 + 5; ++i) body.push_back(char(i * 131 + i / 7));
  FakeReply cut = FakeReply::answer(200, body.substr(0, 1000000));
  // Announces all 3145733 bytes although only 1000000 are sent, which makes the answer end too
  // early.
  cut.content_length = body.size();
  // Served in this order, so it has to match the false, true order of the loop below.
  server.script("/big", {FakeReply::answer(200, body), cut});
  TestClient test;
  const std::size_t sizes[] = {7, 70001, 1 << 20, 4096, 1, 300000};

  for (bool truncated : {false, true}) {
    SCOPED_TRACE(truncated);
    auto response = http_get(test.client, server.url("/big"), std::chrono::seconds(60));
    ASSERT_TRUE(response.ok()) << response.error();
    std::string got;
    // As large as the largest entry in sizes; a bigger entry there needs a bigger buffer here.
    std::string buffer(1 << 20, '\0');
    // Starts out as success and changes only when a read fails, so a normal end leaves it ok.
    Status ended;
    for (std::size_t i = 0;; ++i) {
      auto read = response->read(buffer.data(), sizes[i % std::size(sizes)]);
      if (!read.ok()) {
        ended = fail(read.error());
        break;
      }
      if (*read == 0) break;
      got.append(buffer.data(), *read);
    }
    if (truncated) {
      // Every byte that came is handed out before the failure.
      EXPECT_TRUE(got == body.substr(0, 1000000)) << got.size();
      ASSERT_FALSE(ended.ok());
      // 3145733 announced less 1000000 received leaves 2145733.
      EXPECT_THAT(ended.error(),
                  HasSubstr(std::to_string(body.size() - 1000000) + " bytes remaining"));
    } else {
      EXPECT_TRUE(ended.ok()) << ended.error();
      EXPECT_TRUE(got == body) << got.size();
    }
  }
}

TEST(HttpResponse, BodyFailuresShowWhenReading) {
  FakeHttpServer server;
  FakeReply truncated = FakeReply::answer(200, "only part");
  // "only part" has 9 bytes, so 91 of the announced 100 are missing.
  truncated.content_length = 100;
  FakeReply stalled = FakeReply::answer(200, std::string(1000, 'x'));
  stalled.stall_after_body_bytes = 10;
  server.script("/truncated", {truncated});
  server.script("/stalled", {stalled});
  TestClient test;

  auto cut = http_get(test.client, server.url("/truncated"), std::chrono::seconds(60));
  ASSERT_TRUE(cut.ok()) << cut.error();
  auto cut_body = cut->read_to_string(1000);
  ASSERT_FALSE(cut_body.ok());
  EXPECT_THAT(cut_body.error(), HasSubstr("91 bytes remaining"));
  EXPECT_FALSE(cut->timed_out());

  // The headers arrive in time, so the request itself succeeds and the 300 ms run out while the
  // body is read.
  auto slow = http_get(test.client, server.url("/stalled"), milliseconds(300));
  ASSERT_TRUE(slow.ok()) << slow.error();
  auto slow_body = slow->read_to_string(1000);
  ASSERT_FALSE(slow_body.ok());
  EXPECT_THAT(slow_body.error(), HasSubstr("timed out"));
  EXPECT_TRUE(slow->timed_out());
  // One request each: a body that fails after its headers is not fetched again.
  EXPECT_EQ(server.request_count("/truncated") + server.request_count("/stalled"), 2u);
}

TEST(HttpResponse, ASlowButSteadyBodyMayTakeLongerThanTheTimeOut) {
  FakeHttpServer server;
  FakeReply paced = FakeReply::answer(200, "0123456789abcdef");
  paced.paced_piece_size = 2;
  paced.pace = milliseconds(60);  // 8 pieces, about 480 ms in all
  server.script("/slow", {paced});
  TestClient test;

  // The whole body takes more than twice these 200 ms, but each gap is only about 60 ms. The limit
  // therefore applies to waiting without progress, not to the total.
  auto response = http_get(test.client, server.url("/slow"), milliseconds(200));
  ASSERT_TRUE(response.ok()) << response.error();
  auto body = response->read_to_string(100);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "0123456789abcdef");
}

// The launcher's end reaches a transfer that waits on its peer, for the answer or for body bytes:
// the request fails at once with the closing text, long before its own time-out.
TEST(HttpClient, AStopEndsATransferThatWaitsOnItsPeer) {
  FakeHttpServer server;
  FakeReply mid_body = FakeReply::answer(200, std::string(1000, 'x'));
  mid_body.stall_after_body_bytes = 10;
  server.script("/answer", {FakeReply::stall()});
  server.script("/body", {mid_body});
  for (const char* path : {"/answer", "/body"}) {
    SCOPED_TRACE(path);
    StopSignal stop;
    HttpClientOptions options;
    options.stop = &stop;
    HttpClient client = std::move(build_http_client(options)).value();
    std::thread stopper([&] {
      // Waits until the server has seen the request, so that the stop meets a transfer already
      // under way. The deadline keeps the thread from looping forever if no request comes.
      const auto deadline = std::chrono::steady_clock::now() + noxar_test::kThreadDeadline;
      while (server.request_count(path) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
      }
      stop.request_stop();
    });
    HttpRequest request;
    request.url = server.url(path);
    // Long enough that only the stop can end the request within the test.
    request.timeout = std::chrono::hours(1);
    Result<std::string> outcome = fail("not sent");
    {
      noxar_test::Watchdog watchdog("the stop to end the request");
      auto response = client.send(request);
      // The two paths fail at different points: "/answer" already in send, "/body" only while
      // reading.
      outcome = response.ok() ? response->read_to_string(2000)
                              : Result<std::string>(std::move(response).take_error());
    }
    // Joined before any ASSERT, because leaving the test with a joinable std::thread would end the
    // whole program.
    noxar_test::join_within(stopper, "the stopper");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), kShutdownText);
  }

  // Once stopped, a GET is not tried again.
  StopSignal stopped;
  // Stopped before the client is even built, so the very first try fails and the retry rule alone
  // is tested.
  stopped.request_stop();
  RecordingClock clock;
  HttpClientOptions options;
  options.stop = &stopped;
  options.clock = &clock;
  HttpClient client = std::move(build_http_client(options)).value();
  auto response = http_get(client, server.url("/answer"), std::chrono::hours(1));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "Cannot reach " + server.url("/answer") + ": " +
                                  std::string(kShutdownText));
  // Without the check for a stop, pauses of 100 and 200 ms would be recorded here.
  EXPECT_TRUE(clock.pauses().empty());
}

TEST(HttpClient, SendsOtherMethodsWithTheirBody) {
  FakeHttpServer server;
  server.script("/api/launcher/auth/steam", {FakeReply::answer(201, "{}")});
  TestClient test;

  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/api/launcher/auth/steam");
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"steamId":"76561197960287930"})";
  request.timeout = std::chrono::seconds(20);
  // Goes through send directly, so there is one try only, and the User-Agent is still added to the
  // caller's own headers.
  auto response = test.client.send(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status(), 201);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, request.body);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), 
            "Noxar-Launcher/" + std::string(noxar::kLauncherVersion));
}

TEST(StatusText, NumberAndCanonicalReason) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(302), "302 Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  // 599 has no registered reason, so a fixed placeholder follows the number.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace noxar::http

/*
 * Drives a PresenceWorker by hand against a fake client on a real Unix socket, with a manual clock
 * in place of waiting. Settings go in through discord_presence_update, a tick lets the worker act
 * on them, and the result is read back from the published status and from the frames the fake
 * recorded. The fake answers independently of the ticks, so tests wait for it with wait_until
 * before they tick again. The last tests cover the real worker thread, waking it on stop, and the
 * folders searched for the socket.
 */
#include "discord_presence/presence_worker.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "discord_presence/community_config.hpp"
#include "discord_presence/ipc_socket.hpp"
#include "discord_presence/presence_state.hpp"
#include "fakes/discord_client.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::discord_presence {
namespace {

using fakes::FakeDiscordClient;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kAppId = "1234567890123456789";

PresenceRequest settings(std::string mode, std::string language = "en", bool playing = false,
                         std::optional<std::string> server = std::nullopt) {
  PresenceRequest r;
  r.mode = std::move(mode);
  r.language = std::move(language);
  r.playing = playing;
  r.server_name = std::move(server);
  return r;
}

// The ordered parser keeps the keys as they were sent, so comparing the result with a literal also
// checks field order. A payload without an activity gives "null" too, because indexing a missing
// key creates a null value.
std::string activity_of(const std::string& payload) {
  return nlohmann::ordered_json::parse(payload)["args"]["activity"].dump();
}
std::string nonce_of(const std::string& payload) {
  return nlohmann::json::parse(payload)["nonce"].get<std::string>();
}

class WorkerTest : public ::testing::Test {
 protected:
  // folder_ is read from scratch_, so scratch_ has to stay declared before it.
  WorkerTest() : folder_(scratch_.path()) {}

  // Built on first use, so a test can still change config_ before the first tick. After
  // worker_.reset() the next call constructs a new worker from the config_ of that moment.
  PresenceWorker& worker() {
    if (!worker_) worker_ = std::make_unique<PresenceWorker>(shared(), config_);
    return *worker_;
  }
  PresenceShared& shared() { return *presence_.shared(); }

  // One tick; then time moves on by the pause the worker asked for.
  void step() {
    // No pause means the worker has ended. The ASSERT then leaves only this helper, not the
    // calling test, and the clock stays where it was.
    auto pause = worker().tick();
    ASSERT_TRUE(pause.has_value());
    clock_.advance(*pause);
  }
  // Dereferences the result, so this and status() are only for tests whose status lock is still
  // intact.
  std::string state() { return discord_presence_status(presence_)->state; }
  PresenceStatus status() { return *discord_presence_status(presence_); }
  void set(const PresenceRequest& request) {
    ASSERT_TRUE(discord_presence_update(presence_, request).ok());
  }
  std::unique_ptr<FakeDiscordClient> client(int number = 0) {
    return std::make_unique<FakeDiscordClient>(folder_, number, kAppId);
  }
  // Opens the connection and takes the client's READY: two ticks.
  void connect(FakeDiscordClient& fake) {
    // Counted before the tick, because the fake may answer as soon as the handshake is written. A
    // count taken afterwards could already include this READY, and the wait below would then never
    // see it grow.
    const int readies = fake.ready_sent();
    step();
    ASSERT_EQ(state(), "connecting");
    ASSERT_TRUE(fake.wait_until([&] { return fake.ready_sent() > readies; }));
    step();
    ASSERT_EQ(state(), "connected");
  }
  // Waits for at least the count and then demands exactly that count, so a surplus activity that
  // has already arrived fails the test. One that arrives later goes unnoticed here.
  void wait_activities(FakeDiscordClient& fake, std::size_t count) {
    ASSERT_TRUE(fake.wait_until([&] { return fake.activities().size() >= count; }))
        << fake.activities().size();
    ASSERT_EQ(fake.activities().size(), count);
  }

  // Under /tmp, since a socket path is limited to 107 bytes.
  noxar_test::ScratchDir scratch_{"/tmp"};
  std::filesystem::path folder_;
  ManualClock clock_;
  // Takes clock_, which therefore stands above it. worker_ is declared last so that it is
  // destroyed before the shared block it was given.
  DiscordPresence presence_{std::make_shared<PresenceShared>(clock_)};
  // 4242 is the process id that the expected SET_ACTIVITY payloads carry.
  WorkerConfig config_{kAppId, {}, 4242};
  std::unique_ptr<PresenceWorker> worker_;

  // Limits the search to the scratch folder, so a client really running on the machine is not
  // picked up.
  void SetUp() override { config_.socket_folders = {folder_}; }
};

// The search must go on past an ordinary file, a dead socket and a gap in the numbers before it
// reaches number 3. The single connection and the empty error list show that the earlier
// candidates did not disturb the handshake.
TEST_F(WorkerTest, UsesTheFirstSocketThatAcceptsAndSendsTheActivity) {
  // 0 is no socket, 1 a socket nobody listens on any more, 2 is missing.
  std::ofstream(folder_ / "discord-ipc-0") << "not a socket";
  {
    // Bound but never put into listening state. Closing it leaves the socket file behind, so
    // connecting to that path is refused.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "discord-ipc-1").string();
    // The extra byte copies the terminating zero of the path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
  }
  auto fake = client(3);
  set(settings("enabled"));
  connect(*fake);
  EXPECT_EQ(status(), (PresenceStatus{"connected", "alice"}));
  wait_activities(*fake, 1);
  EXPECT_EQ(fake->activities()[0],
            R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"type":0,)"
            R"("details":"Discovering servers","state":"In the launcher"}},"nonce":"noxar-1"})");
  EXPECT_EQ(fake->connections(), 1);
  EXPECT_TRUE(fake->handshake_errors().empty());
}

TEST_F(WorkerTest, NoClientIsUnavailableAndRetriedAfterTenSeconds) {
  set(settings("hidden"));
  step();
  EXPECT_EQ(state(), "unavailable");
  auto fake = client(0);
  // This comes on top of the pause that step() has just added. The client already exists by now,
  // so staying unavailable shows that the worker is waiting and not that it found nothing.
  clock_.advance(seconds(10) - milliseconds(1));
  step();
  EXPECT_FALSE(worker().connected());
  EXPECT_EQ(state(), "unavailable");
  clock_.advance(milliseconds(1));
  connect(*fake);
  wait_activities(*fake, 1);
  EXPECT_EQ(activity_of(fake->activities()[0]),
            R"({"type":0,"details":"Velmora","state":"In the launcher"})");
}

// Covers two reasons not to connect although a client is listening: the setting is off, or no
// application id is configured. The zero connections at the end hold for both halves.
TEST_F(WorkerTest, DisabledAndUnconfiguredNeverConnect) {
  auto fake = client(0);
  step();
  EXPECT_EQ(state(), "disabled");
  EXPECT_FALSE(worker().connected());

  config_.application_id = "";
  // The existing worker was built before the change, so it is dropped and the tick below runs on
  // one made from the new config_.
  worker_.reset();
  set(settings("enabled"));
  // Ticks directly, not through step(), so that the returned pause itself can be checked.
  auto pause = worker().tick();
  ASSERT_TRUE(pause);
  EXPECT_EQ(*pause, milliseconds(500));
  EXPECT_EQ(state(), "notConfigured");
  EXPECT_FALSE(worker().connected());
  EXPECT_EQ(fake->connections(), 0);
}

TEST_F(WorkerTest, FrameSplitAcrossReadsIsTakenOnceComplete) {
  auto fake = client(0);
  fake->answer_handshake(FakeDiscordClient::Answer::kNothing);
  set(settings("enabled"));
  step();
  ASSERT_TRUE(fake->wait_until([&] { return fake->handshakes() == 1; }));
  // A frame starts with an eight-byte header, four bytes of type and four of length. The first
  // piece of 5 bytes ends inside it, the second brings the total to 25, which is 17 bytes into the
  // payload, and the third completes it.
  const std::string ready = FakeDiscordClient::frame(1, FakeDiscordClient::ready_payload("bob"));
  // Inside the header, then inside the payload, then the rest.
  fake->send_raw(ready.substr(0, 5));
  step();
  EXPECT_EQ(state(), "connecting");
  fake->send_raw(ready.substr(5, 20));
  step();
  EXPECT_EQ(state(), "connecting");
  fake->send_raw(ready.substr(25));
  step();
  EXPECT_EQ(status(), (PresenceStatus{"connected", "bob"}));
  wait_activities(*fake, 1);
}

TEST_F(WorkerTest, SeveralFramesInOneReadAreTakenInOneTick) {
  auto fake = client(0);
  fake->answer_handshake(FakeDiscordClient::Answer::kNothing);
  set(settings("enabled"));
  step();
  ASSERT_TRUE(fake->wait_until([&] { return fake->handshakes() == 1; }));
  // Type 3 is a ping, type 9 one the worker ignores, and type 1 carries READY. All three must be
  // taken in order from one read for "carol" to show after a single tick.
  fake->send_raw(FakeDiscordClient::frame(3, "ping-1") + FakeDiscordClient::frame(9, "{}") +
                 FakeDiscordClient::frame(1, FakeDiscordClient::ready_payload("carol")));
  step();
  EXPECT_EQ(status(), (PresenceStatus{"connected", "carol"}));
  // The pong goes out this tick, the activity the next.
  ASSERT_TRUE(fake->wait_until([&] { return fake->pongs().size() == 1; }));
  EXPECT_EQ(fake->pongs()[0], "ping-1");
  // One queued frame is written per tick. The pong was queued before READY was read, so the
  // activity had to wait for this tick.
  step();
  wait_activities(*fake, 1);
}

// A missing or non-string user name gives no name, while a name made only of control and direction
// characters becomes an empty but present one. In the last case the zero character and U+2066 are
// removed and "dave" remains. The raw strings keep the escapes as text, so the JSON parser is what
// decodes them.
TEST_F(WorkerTest, ReadyUserNames) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"evt":"READY","data":{"user":{"id":"1"}}})", std::nullopt},
      {R"({"evt":"READY","data":{"user":{"username":42}}})", std::nullopt},
      {R"({"evt":"READY","data":{"user":{"username":"\u0001\u0007\u202e"}}})", ""},
      {R"({"evt":"READY","data":{"user":{"username":"d\u0000a\u2066ve"}}})", "dave"},
  };
  auto fake = client(0);
  set(settings("enabled"));
  int connections = 0;
  for (const auto& [payload, user] : cases) {
    SCOPED_TRACE(payload);
    fake->set_ready_payload(payload);
    // From the second round on, this gets past the wait that follows the connection lost at the
    // end of the round before.
    clock_.advance(seconds(10));
    connect(*fake);
    EXPECT_EQ(status(), (PresenceStatus{"connected", user}));
    ASSERT_TRUE(fake->wait_until([&] { return fake->connections() == connections + 1; }));
    ++connections;
    // The close reaches the worker at an unknown moment, so the loop below ticks up to 50 times
    // and stops once it is noticed.
    fake->close_connection();
    // The closed end shows on the next read.
    for (int i = 0; i < 50 && worker().connected(); ++i) step();
    ASSERT_EQ(state(), "unavailable");
  }
}

// An error frame and a close frame in answer to the handshake must both end in "unavailable". Each
// round makes a new fake, so its handshake count starts at zero, but the worker is kept and with
// it the wait after the first refusal, which the clock has to skip.
TEST_F(WorkerTest, RefusalsDropTheConnection) {
  for (auto answer : {FakeDiscordClient::Answer::kError, FakeDiscordClient::Answer::kClose}) {
    auto fake = client(0);
    fake->answer_handshake(answer);
    set(settings(answer == FakeDiscordClient::Answer::kError ? "enabled" : "hidden"));
    clock_.advance(seconds(10));
    step();
    ASSERT_EQ(state(), "connecting");
    // The fake answers before it counts the handshake as seen.
    ASSERT_TRUE(fake->wait_until([&] { return fake->handshakes() == 1; }));
    step();
    EXPECT_EQ(state(), "unavailable");
    EXPECT_FALSE(worker().connected());
  }
}

// The counter belongs to the worker and not to the connection: three activities use up noxar-1 to
// noxar-3, and the first one after reconnecting is noxar-4.
TEST_F(WorkerTest, NonceKeepsCountingAcrossReconnections) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  wait_activities(*fake, 1);
  set(settings("enabled", "de"));
  step();
  wait_activities(*fake, 2);
  set(settings("enabled", "ru"));
  step();
  wait_activities(*fake, 3);
  EXPECT_EQ(nonce_of(fake->activities()[2]), "noxar-3");

  fake->close_connection();
  for (int i = 0; i < 50 && worker().connected(); ++i) step();
  ASSERT_EQ(state(), "unavailable");
  clock_.advance(seconds(10));
  connect(*fake);
  // Sent again after READY although the settings did not change.
  wait_activities(*fake, 4);
  EXPECT_EQ(nonce_of(fake->activities()[3]), "noxar-4");
  EXPECT_EQ(activity_of(fake->activities()[3]),
            R"({"type":0,"details":"Поиск серверов","state":"В лаунчере"})");
}

// A single tick sends the null activity, closes the socket and publishes "disabled" without a
// user. A close that the worker decides on itself starts no retry wait, which is why connect()
// works below without moving the clock.
TEST_F(WorkerTest, DisablingWhileConnectedClearsThenCloses) {
  auto fake = client(0);
  set(settings("enabled", "de", true, "Nord"));
  connect(*fake);
  wait_activities(*fake, 1);
  EXPECT_EQ(
      activity_of(fake->activities()[0]),
      R"({"type":0,"details":"Nord","state":"Skyrim Special Edition","timestamps":{"start":1700000000}})");

  set(settings("disabled"));
  step();
  EXPECT_EQ(status(), (PresenceStatus{"disabled", std::nullopt}));
  EXPECT_FALSE(worker().connected());
  wait_activities(*fake, 2);
  EXPECT_EQ(activity_of(fake->activities()[1]), "null");

  // Back on: no pause.
  set(settings("enabled"));
  connect(*fake);
  EXPECT_EQ(fake->connections(), 2);
}

// Before READY there is no activity to clear, so the attempt is dropped as a failure: one tick
// reports "unavailable" and the next "disabled". Unlike disabling while connected, this starts the
// retry wait, and switching the setting back on does not shorten it.
TEST_F(WorkerTest, DisablingWhileConnectingIsUnavailableThenDisabledAndWaitsOutThePause) {
  auto fake = client(0);
  fake->answer_handshake(FakeDiscordClient::Answer::kNothing);
  set(settings("enabled"));
  step();
  ASSERT_EQ(state(), "connecting");
  set(settings("disabled"));
  step();
  EXPECT_EQ(state(), "unavailable");
  step();
  EXPECT_EQ(state(), "disabled");

  set(settings("enabled"));
  // These 90 ticks stay inside the retry wait and the published state remains "disabled"
  // throughout. The two seconds added afterwards carry the clock past its end.
  for (int i = 0; i < 90; ++i) step();
  EXPECT_FALSE(worker().connected());
  EXPECT_EQ(state(), "disabled");
  clock_.advance(seconds(2));
  step();
  EXPECT_EQ(state(), "connecting");
  ASSERT_TRUE(fake->wait_until([&] { return fake->connections() == 2; }));
}

TEST_F(WorkerTest, NoReadyWithinFiveSecondsDropsTheConnection) {
  auto fake = client(0);
  fake->answer_handshake(FakeDiscordClient::Answer::kNothing);
  set(settings("enabled"));
  step();  // handshake written now
  // Each tick moves the clock by 0.1 seconds, so the last one in this loop runs exactly 5.0
  // seconds after the handshake and must still be waiting. The limit is passed only when more than
  // five seconds have gone by.
  for (int i = 0; i < 50; ++i) {
    step();
    ASSERT_EQ(state(), "connecting") << i;
  }
  step();  // 5.1 seconds after the handshake
  EXPECT_EQ(state(), "unavailable");
  EXPECT_FALSE(worker().connected());
}

TEST_F(WorkerTest, TwoChangesWithinOneTickGiveOneSend) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  wait_activities(*fake, 1);
  set(settings("enabled", "en", false, "A"));
  set(settings("enabled", "en", true, "B"));
  step();
  set(settings("hidden", "en", true, "B"));
  step();
  // Three in total proves that "A" was never sent: the tick saw only the latest settings. The
  // third activity also shows that hidden mode drops both the server name and the start time.
  wait_activities(*fake, 3);
  EXPECT_EQ(
      activity_of(fake->activities()[1]),
      R"({"type":0,"details":"B","state":"Skyrim Special Edition","timestamps":{"start":1700000000}})");
  EXPECT_EQ(activity_of(fake->activities()[2]),
            R"({"type":0,"details":"Velmora","state":"Skyrim Special Edition"})");
}

// A changed request triggers a send even if the visible activity comes out the same, as the two
// equal payloads show. A later READY on the open connection replaces the user name without a
// reconnect.
TEST_F(WorkerTest, HiddenServerChangeIsSentAndASecondReadyIsPublished) {
  auto fake = client(0);
  set(settings("hidden", "en", true, "A"));
  connect(*fake);
  wait_activities(*fake, 1);
  set(settings("hidden", "en", true, "B"));
  step();
  wait_activities(*fake, 2);
  EXPECT_EQ(activity_of(fake->activities()[1]), activity_of(fake->activities()[0]));

  fake->send_frame(1, FakeDiscordClient::ready_payload("frank"));
  step();
  EXPECT_EQ(status(), (PresenceStatus{"connected", "frank"}));
  EXPECT_EQ(fake->connections(), 1);
}

// Nothing may be sent before READY, and afterwards only the newest settings count: one German
// activity, with the English one skipped.
TEST_F(WorkerTest, SettingsChangedWhileConnectingAreSentAfterReady) {
  auto fake = client(0);
  fake->answer_handshake(FakeDiscordClient::Answer::kNothing);
  set(settings("enabled"));
  step();
  set(settings("enabled", "de"));
  step();
  ASSERT_TRUE(fake->wait_until([&] { return fake->handshakes() == 1; }));
  EXPECT_TRUE(fake->activities().empty());
  fake->send_frame(1, FakeDiscordClient::ready_payload("erin"));
  step();
  wait_activities(*fake, 1);
  EXPECT_EQ(activity_of(fake->activities()[0]),
            R"({"type":0,"details":"Server entdecken","state":"Im Launcher"})");
}

TEST_F(WorkerTest, OversizedFrameDropsTheConnection) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  std::string header = FakeDiscordClient::frame(1, "").substr(0, 4);
  // The length is little-endian, so these bytes read 0x00010001. The explicit size of 4 is needed
  // because the literal contains zeros. No payload follows, so the header alone must be enough to
  // drop the connection.
  header += std::string("\x01\x00\x01\x00", 4);  // 65,537 bytes declared
  fake->send_raw(header);
  step();
  EXPECT_EQ(state(), "unavailable");
}

TEST_F(WorkerTest, PingsAreAnsweredUntilEightFramesWait) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  wait_activities(*fake, 1);
  std::string pings;
  for (int i = 0; i < 10; ++i) pings += FakeDiscordClient::frame(3, "p" + std::to_string(i));
  fake->send_raw(pings);
  // Eight pings taken, eight pongs queued, one written.
  step();
  EXPECT_EQ(state(), "connected");
  // The ninth fills the queue to eight; the tenth finds it full.
  step();
  EXPECT_EQ(state(), "unavailable");
  ASSERT_TRUE(fake->wait_until([&] { return fake->pongs().size() == 2; }));
  // Only two pongs arrive, in the order of the pings. The other eight pings go unanswered because
  // the connection is gone.
  EXPECT_EQ(fake->pongs(), (std::vector<std::string>{"p0", "p1"}));
}

TEST_F(WorkerTest, WritesStalledForThreeSecondsDropTheConnection) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  wait_activities(*fake, 1);
  fake->pause_reading(true);
  // Large pings, one at a time, until the answers back up in the socket and stop moving.
  const std::string ping(65536, 'p');
  int pings = 0;
  // Each round adds one large ping and gives the worker up to nine ticks to write the answer. Both
  // loops end as soon as the state leaves "connected".
  for (; pings < 12 && state() == "connected"; ++pings) {
    fake->send_frame(3, ping);
    for (int i = 0; i < 9 && state() == "connected"; ++i) step();
  }
  EXPECT_EQ(state(), "unavailable");
  fake->pause_reading(false);
  ASSERT_TRUE(fake->wait_until([&] { return fake->connections() == 1 && !fake->pongs().empty(); }));
  // Fewer pongs than pings shows that answers were still undelivered when the connection was
  // dropped.
  EXPECT_LT(static_cast<int>(fake->pongs().size()), pings);
}

TEST_F(WorkerTest, InputBeyondTwoLargestFramesDropsTheConnection) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  wait_activities(*fake, 1);
  // Frames the worker ignores, eight taken per tick while a read brings 1,024.
  std::string chunk;
  while (chunk.size() < 8192) chunk += FakeDiscordClient::frame(9, "");
  int ticks = 0;
  // Every round adds 8,192 bytes and eight empty frames of 8 bytes leave, 64 in all. Before the
  // 17th read 16 ticks have removed 1,024 bytes, so 17 * 8,192 - 1,024 gives 138,240. Two frames
  // with the largest payload of 65,536 bytes and their headers take 131,088, which lies between
  // the 16th and the 17th read.
  while (state() == "connected" && ticks < 30) {
    fake->send_raw(chunk);
    step();
    ++ticks;
  }
  EXPECT_EQ(state(), "unavailable");
  // 16 reads hold 130,112 bytes, 17 hold 138,240.
  EXPECT_EQ(ticks, 17);
}

TEST_F(WorkerTest, StopFlagOrBrokenSettingsLockEndTheWorker) {
  auto fake = client(0);
  set(settings("enabled"));
  connect(*fake);
  // A broken status lock only silences the worker.
  try {
    // An exception that leaves the scope while the lock is held marks it as broken. The same trick
    // is used on the settings lock below.
    auto status = shared().status.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The change is stored although the status can no longer be read.
  EXPECT_FALSE(discord_presence_update(presence_, settings("hidden")).ok());
  step();
  // With the status unreadable, the second activity arriving at the fake is the evidence that the
  // worker still runs.
  wait_activities(*fake, 2);

  try {
    auto block = shared().settings.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // Without readable settings the worker cannot go on, so the tick returns no pause, just as it
  // does for the stop flag.
  EXPECT_FALSE(worker().tick().has_value());

  worker_.reset();
  PresenceShared stopped(clock_);
  stopped.stop = true;
  PresenceWorker ended(stopped, config_);
  EXPECT_FALSE(ended.tick().has_value());
  EXPECT_EQ(stopped.status.lock()->state, "disabled");
}

// Uses the system clock and the real thread. The weak pointer expires only when both the handle
// and the thread have let go of the block. As presence is still in scope during the wait, stopping
// must release the handle's share as well.
TEST(WorkerThreadTest, RunsOnItsThreadAndStopsPromptly) {
  const noxar_test::ScratchDir scratch("/tmp");
  const std::filesystem::path& folder = scratch.path();
  std::weak_ptr<PresenceShared> block;
  {
    FakeDiscordClient fake(folder, 0, read_discord_application_id());
    FakeEnvironment environment{{"XDG_RUNTIME_DIR", folder.string()}};
    DiscordPresence presence = start_discord_presence(system_clock(), environment);
    block = presence.shared();
    ASSERT_TRUE(discord_presence_update(presence, settings("enabled")).ok());
    ASSERT_TRUE(fake.wait_until([&] { return fake.activities().size() == 1; }));
    // The status can be checked without waiting, because "connected" is published before the
    // activity goes out.
    EXPECT_EQ(discord_presence_status(presence)->state, "connected");
    const auto stopped_at = std::chrono::steady_clock::now();
    stop_discord_presence(presence);
    while (!block.expired() && std::chrono::steady_clock::now() - stopped_at < seconds(5)) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(block.expired());
  }
}

TEST(WorkerThreadTest, StopEndsTheWaitBetweenTicks) {
  DiscordPresence presence(std::make_shared<PresenceShared>(system_clock()));
  // A reference of its own keeps the block alive for the waiting thread after the handle is
  // stopped.
  std::shared_ptr<PresenceShared> shared = presence.shared();
  std::promise<bool> woke;
  std::thread waiter(
      [&] { woke.set_value(pause_presence_worker(*shared, std::chrono::hours(1))); });
  // Nothing orders this against the start of the waiter, so the stop may come before or during the
  // wait. Both must end the one-hour pause.
  stop_discord_presence(presence);
  auto result = woke.get_future();
  const bool ended = result.wait_for(seconds(10)) == std::future_status::ready;
  if (!ended) shared->wake.request_stop();  // never reached unless the wake is lost
  // Joined before the ASSERT, which may return early: destroying a thread that is still joinable
  // terminates the program.
  waiter.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(result.get());
}

// A runtime folder yields three places, the plain one first, and leaves TMPDIR out. TMPDIR is used
// only without a runtime folder, and /tmp when neither is given.
TEST(IpcFolderTest, RuntimeFoldersOfEveryPackagingElseTheTemporaryFolder) {
  EXPECT_EQ(discord_ipc_folders(
                FakeEnvironment{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/tmp"}}),
            (std::vector<std::filesystem::path>{"/run/user/7",
                                                "/run/user/7/app/com.discordapp.Discord",
                                                "/run/user/7/snap.discord"}));
  EXPECT_EQ(discord_ipc_folders(FakeEnvironment{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}}),
            std::vector<std::filesystem::path>{"/var/tmp"});
  EXPECT_EQ(discord_ipc_folders(FakeEnvironment{}), std::vector<std::filesystem::path>{"/tmp"});
}

TEST_F(WorkerTest, AClientOfAFlatpakOrSnapIsFoundInItsOwnFolder) {
  for (const char* packaged : {"app/com.discordapp.Discord", "snap.discord"}) {
    SCOPED_TRACE(packaged);
    config_.socket_folders = discord_ipc_folders(FakeEnvironment{{"XDG_RUNTIME_DIR", folder_.string()}});
    std::filesystem::create_directories(folder_ / packaged);
    FakeDiscordClient fake(folder_ / packaged, 9, kAppId);
    set(settings("enabled"));
    connect(fake);
    EXPECT_EQ(status(), (PresenceStatus{"connected", "alice"}));
    // The next round gets a new worker, which has no lost connection to wait out and takes the
    // folder list set at the top of the loop.
    worker_.reset();
    std::filesystem::remove_all(folder_ / packaged);
  }
}

}  // namespace
}  // namespace noxar::discord_presence

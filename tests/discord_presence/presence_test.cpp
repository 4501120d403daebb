/*
 * Checks how presence requests are decoded, stored and answered, how the background worker ends,
 * and how the application id is read from the community configuration. An update validates its
 * request, stores it in the shared settings block if it differs, and then answers with the status
 * last published to a separate block. Both blocks sit behind locks that become poisoned when a
 * holder throws, and the tests rely on that order of steps to tell which part of an update took
 * effect. Time comes from a manual clock wherever the start of play is checked.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "common/json_record.hpp"
#include "discord_presence/community_config.hpp"
#include "discord_presence/presence_state.hpp"
#include "fakes/deadline.hpp"

namespace noxar::discord_presence {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000;

PresenceRequest request(std::string mode, std::string language, bool playing = false,
                        std::optional<std::string> server = std::nullopt) {
  PresenceRequest r;
  r.mode = std::move(mode);
  r.language = std::move(language);
  r.playing = playing;
  r.server_name = std::move(server);
  return r;
}

// Builds the handle straight from a shared block instead of calling start_discord_presence, so the
// tests drive the state themselves through updates and publish_presence_status.
class PresenceTest : public ::testing::Test {
 protected:
  // Returns a copy taken under the lock, so no lock is held when the test makes its next call.
  // Ignoring poison lets a test look at the settings even after a holder has thrown.
  PresenceSettings settings() {
    auto block = presence_.shared()->settings.lock_ignoring_poison();
    return *block;
  }

  // Must stay declared before presence_, whose shared block is built from it: members are
  // initialised in this order and destroyed in reverse.
  ManualClock clock_{ManualClock::SystemTime(std::chrono::seconds(kStart))};
  DiscordPresence presence_{std::make_shared<PresenceShared>(clock_)};
};

TEST(PresenceRequestTest, ReadsObjectWithDefaultsAndArrayForm) {
  auto minimal = json::read_text<PresenceRequest>(R"({"mode":"enabled","language":"en"})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_FALSE(minimal->streamer_mode);
  EXPECT_FALSE(minimal->playing);
  EXPECT_FALSE(minimal->server_name.has_value());

  // The array form is positional, in the order mode, streamer_mode, playing, server_name,
  // language, so reordering the fields would change what such input means.
  auto array = json::read_text<PresenceRequest>(R"(["hidden",true,true,"Main","ru"])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (PresenceRequest{"hidden", true, true, "Main", "ru"}));
}

TEST(PresenceRequestTest, RefusesUndecodableObjects) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"mode":"enabled"})", "missing field `language`"},
      {R"({"language":"en"})", "missing field `mode`"},
      {R"({"mode":"enabled","language":"en","extra":1})", "unknown field `extra`"},
      {R"({"mode":"enabled","mode":"hidden","language":"en"})", "duplicate field `mode`"},
      {R"({"mode":"enabled","language":"en","playing":"true"})", "invalid type"},
      {R"({"mode":1,"language":"en"})", "invalid type"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto read = json::read_text<PresenceRequest>(text);
    ASSERT_FALSE(read.ok());
    // Looks for a fragment only, so the reader may add details such as a position to the message.
    EXPECT_NE(read.error().find(error), std::string::npos) << read.error();
  }
  // A parsed object is checked for unknown keys as well.
  auto value = json::Value::parse(R"({"mode":"enabled","language":"en","x":null})");
  // The extra key is refused even though its value is null.
  EXPECT_FALSE(json::read_value<PresenceRequest>(value).ok());
}

TEST(PresenceStatusTest, WritesNullUser) {
  // A missing user is written as an explicit null, not left out.
  EXPECT_EQ(json::to_compact(json::to_value(PresenceStatus{"disabled", std::nullopt})),
            R"({"state":"disabled","discordUser":null})");
}

TEST_F(PresenceTest, StartsDisabledWithDefaults) {
  auto status = discord_presence_status(presence_);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (PresenceStatus{"disabled", std::nullopt}));
  const auto block = settings();
  EXPECT_EQ(block.settings, request("disabled", "de"));
  EXPECT_EQ(block.generation, 0u);
  EXPECT_EQ(block.started_at, kStart);
}

TEST_F(PresenceTest, RefusesInvalidSettingsAndKeepsStored) {
  // 600 two-byte letters make 1200 bytes. The server name limit of 1024 counts bytes, so this name
  // is refused although it has fewer than 1024 characters.
  const std::string cyrillic = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "ж";
    return s;
  }();
  ASSERT_EQ(cyrillic.size(), 1200u);
  // Modes and languages must match exactly: other letter case, a trailing space or a region suffix
  // is refused, not normalised.
  const std::vector<PresenceRequest> cases = {
      request("Enabled", "en"),
      request("ENABLED", "en"),
      request("enabled ", "en"),
      request("", "en"),
      request("enabled", "EN"),
      request("enabled", "De"),
      request("enabled", "en-US"),
      request("enabled", "fr"),
      request("enabled", ""),
      request("enabled", "en", false, std::string(1025, 'a')),
      request("enabled", "en", false, cyrillic),
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.mode + "/" + r.language);
    auto result = discord_presence_update(presence_, r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid Discord settings");
  }
  // A refused request must leave no trace: neither the generation nor any stored field may move.
  EXPECT_EQ(settings().generation, 0u);
  EXPECT_EQ(settings().settings, request("disabled", "de"));

  // The longest accepted name is stored whole; the shorter display limit does not apply to the
  // stored setting.
  auto longest =
      discord_presence_update(presence_, request("enabled", "en", false, std::string(1024, 'a')));
  ASSERT_TRUE(longest.ok()) << longest.error();
  EXPECT_EQ(settings().settings.server_name, std::string(1024, 'a'));
}

// The generation counts real changes, so repeating the stored request must not raise it, nor may
// it touch started_at when the clock has moved on.
TEST_F(PresenceTest, EqualUpdateChangesNothing) {
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(discord_presence_update(presence_, request("disabled", "de")).ok());
  EXPECT_EQ(settings().generation, 0u);
  EXPECT_EQ(settings().started_at, kStart);

  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "de", false, "")).ok());
  EXPECT_EQ(settings().generation, 1u);
  // An empty server name differs from none.
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "de")).ok());
  EXPECT_EQ(settings().generation, 2u);
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "de")).ok());
  EXPECT_EQ(settings().generation, 2u);
}

// started_at is set only on the step from not playing to playing. Here that happens at 100 and
// again at 250 seconds; changing the server at 150 or stopping at 200 keeps the earlier value,
// while the generation still rises with each of the four updates.
TEST_F(PresenceTest, PlayTimeStartsWhenPlayingTurnsOn) {
  clock_.advance(std::chrono::seconds(100));
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "en", true, "A")).ok());
  EXPECT_EQ(settings().started_at, kStart + 100);

  clock_.advance(std::chrono::seconds(50));
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "en", true, "B")).ok());
  EXPECT_EQ(settings().started_at, kStart + 100);

  clock_.advance(std::chrono::seconds(50));
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "en", false, "B")).ok());
  EXPECT_EQ(settings().started_at, kStart + 100);

  clock_.advance(std::chrono::seconds(50));
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "en", true, "B")).ok());
  EXPECT_EQ(settings().started_at, kStart + 250);
  EXPECT_EQ(settings().generation, 4u);
}

TEST_F(PresenceTest, PlayTimeBeforeEpochIsZero) {
  // Three seconds before 1970 has no unsigned representation, so the start time becomes 0 instead
  // of wrapping to a huge number.
  clock_.set_system(ManualClock::SystemTime(std::chrono::seconds(-3)));
  ASSERT_TRUE(discord_presence_update(presence_, request("enabled", "en", true)).ok());
  EXPECT_EQ(settings().started_at, 0u);
}

// An update does not derive its answer from the request: asking for disabled still returns the
// connected status published before it, while the new language is already stored.
TEST_F(PresenceTest, UpdateAnswersWithLastPublishedStatus) {
  publish_presence_status(*presence_.shared(), kStateConnected, "alice");
  auto status = discord_presence_update(presence_, request("disabled", "en"));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (PresenceStatus{"connected", "alice"}));
  EXPECT_EQ(settings().settings.language, "en");
}

TEST_F(PresenceTest, BrokenLocksMakeStateUnavailable) {
  // The exception leaves the scope while the guard is alive, which marks the lock as poisoned.
  // Catching it here lets the test go on with the broken lock.
  try {
    auto status = presence_.shared()->status.lock();
    throw std::runtime_error("worker failed");
  } catch (const std::runtime_error&) {
  }
  // Publishing to a poisoned status block is dropped without an error, so the old state stays.
  publish_presence_status(*presence_.shared(), kStateConnected, "bob");
  EXPECT_EQ(presence_.shared()->status.lock_ignoring_poison()->state, "disabled");
  auto status = discord_presence_status(presence_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Discord state unavailable");
  // The settings still change; only the status read fails.
  EXPECT_FALSE(discord_presence_update(presence_, request("enabled", "en")).ok());
  EXPECT_EQ(settings().generation, 1u);

  try {
    auto block = presence_.shared()->settings.lock();
    throw std::runtime_error("worker failed");
  } catch (const std::runtime_error&) {
  }
  // With the settings lock poisoned too, the update stops before it writes, so the mode set by the
  // previous call remains.
  auto update = discord_presence_update(presence_, request("hidden", "en"));
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error(), "Discord state unavailable");
  EXPECT_EQ(settings().settings.mode, "enabled");
  // Validation comes first.
  EXPECT_EQ(discord_presence_update(presence_, request("bad", "en")).error(),
            "Invalid Discord settings");
}

TEST(PresenceLifetimeTest, DroppingTheHandleStopsTheWorker) {
  ManualClock clock;
  // A weak pointer watches the shared block without keeping it alive, which would make the expiry
  // check below meaningless.
  std::weak_ptr<PresenceShared> block;
  {
    // Outlives the handles below, so it also bounds the joins of their destruction.
    noxar_test::Watchdog watchdog("the presence worker to stop");
    DiscordPresence presence = start_discord_presence(clock);
    block = presence.shared();
    auto status = discord_presence_status(presence);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->state, "disabled");
    EXPECT_FALSE(presence.shared()->stop.load());
    // Moving the handle keeps the worker running.
    DiscordPresence moved = std::move(presence);
    // The temporary shared pointer from lock() ends with this statement, so it does not prolong
    // the block's life.
    EXPECT_FALSE(block.lock()->stop.load());
  }
  // Dropping the handle waits for the worker, which has let go of the block by then.
  EXPECT_TRUE(block.expired());
}

TEST(PresenceLifetimeTest, StoppingTheWorkerAtExitJoinsItAndKeepsTheHandleUsable) {
  std::weak_ptr<PresenceShared> block;
  // Declared outside the inner scope so that the handle survives the stop and can be queried
  // afterwards; the watchdog limits only the explicit stop.
  DiscordPresence presence = start_discord_presence(system_clock());
  block = presence.shared();
  {
    noxar_test::Watchdog watchdog("the presence worker to stop");
    stop_discord_presence_worker(presence);
  }
  // Only the handle holds the block now: the worker has ended, within its tick or sooner.
  EXPECT_EQ(block.use_count(), 1);
  EXPECT_TRUE(presence.shared()->stop.load());
  auto status = discord_presence_status(presence);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->state, "disabled");
  stop_discord_presence_worker(presence);  // a second call finds nothing to wait for
}

TEST(CommunityConfigTest, ApplicationIdRule) {
  // Pastes the id between quotes unescaped, so the ids below must not contain quotes or
  // backslashes.
  auto config = [](const std::string& id) {
    return R"({"communityUrl":"https://a/","docsUrl":"https://b/","discordApplicationId":")" + id +
           "\"}";
  };
  // Accepted ids are 17 to 20 ASCII digits with nothing around them. Leading zeros are fine, and
  // the value itself is not limited: twenty nines exceed the 64-bit unsigned range and still pass,
  // so the id has to be handled as text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(16, '1'), false},  {std::string(17, '1'), true},  {"1234567890123456789", true},
      {std::string(20, '9'), true},   {std::string(21, '9'), false}, {"0000000000000000001", true},
      {"123456789012345678a", false}, {"12345678901234567 ", false}, {"", false},
  };
  for (const auto& [id, accepted] : cases) {
    SCOPED_TRACE(id);
    // A refused id reads as an empty string, the same answer as for a missing key or broken JSON,
    // so callers have a single case to check.
    EXPECT_EQ(read_discord_application_id(config(id)), accepted ? id : "");
  }
  // Seventeen digits are not enough when they come as a JSON number; the value must be a string.
  EXPECT_EQ(read_discord_application_id(R"({"discordApplicationId":12345678901234567})"), "");
  EXPECT_EQ(read_discord_application_id(R"({"docsUrl":"https://b/"})"), "");
  EXPECT_EQ(read_discord_application_id("{"), "");
}

TEST(CommunityConfigTest, BuiltInDocument) {
  // Without an argument the function reads the built-in document. The length also shows that its
  // id passes the rule above, since a refused one would come back empty.
  const auto id = read_discord_application_id();
  EXPECT_EQ(id.size(), 19u);
  auto document = json::parse(kCommunityConfig);
  ASSERT_TRUE(document.ok());
  std::vector<std::string> keys;
  // Items come out in document order, so this fixes the order of the keys as well as their names.
  for (const auto& [key, value] : document->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"communityUrl", "docsUrl", "discordApplicationId"}));
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ((*document)["communityUrl"].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_EQ((*document)["docsUrl"].get<std::string>().back(), '/');
  // The built-in text must equal its own pretty-printed form plus one newline, so any edit has to
  // keep the printer's exact indentation and spacing.
  EXPECT_EQ(json::to_pretty(*document) + "\n", kCommunityConfig);
}

}  // namespace
}  // namespace noxar::discord_presence

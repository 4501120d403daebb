#pragma once
// The block that the two presence commands share with the worker thread, and the managed
// handle on it. The commands only read and write the block; the worker talks to Discord.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/lock.hpp"
#include "common/result.hpp"
#include "discord_presence/presence_records.hpp"

namespace noxar::discord_presence {

struct PresenceSettings {
  PresenceRequest settings;
  // Grows by one with every accepted change.
  std::uint64_t generation = 0;
  // Start of the displayed play time; reset whenever playing turns on.
  std::uint64_t started_at = 0;
};

struct PresenceShared {
  explicit PresenceShared(const Clock& clock_source = system_clock());

  Poisonable<PresenceSettings> settings;
  Poisonable<PresenceStatus> status;
  // Tested by the worker at the start of each tick; no ordering with the locks needed.
  std::atomic<bool> stop{false};
  // Ends the worker's wait between ticks once the stop flag is set.
  StopSignal wake;
  const Clock* clock;
};

PresenceRequest default_presence_settings();

// The managed state `presence`. Dropping it stops the worker and waits for it to end.
class DiscordPresence {
 public:
  explicit DiscordPresence(std::shared_ptr<PresenceShared> shared, std::thread worker = {})
      : shared_(std::move(shared)), worker_(std::move(worker)) {}
  DiscordPresence(DiscordPresence&&) noexcept = default;
  DiscordPresence& operator=(DiscordPresence&& other) noexcept;
  DiscordPresence(const DiscordPresence&) = delete;
  DiscordPresence& operator=(const DiscordPresence&) = delete;
  ~DiscordPresence();

  // Empty once stopped.
  const std::shared_ptr<PresenceShared>& shared() const { return shared_; }

 private:
  friend void stop_discord_presence(DiscordPresence& presence);
  friend void stop_discord_presence_worker(DiscordPresence& presence);
  std::shared_ptr<PresenceShared> shared_;
  std::thread worker_;
};

// Sets the stop flag, waits for the worker to end and lets go of the handle's reference.
void stop_discord_presence(DiscordPresence& presence);

// At the launcher's exit: sets the stop flag and waits for the worker to end. The handle stays
// usable, so a command still running answers from the block as before.
void stop_discord_presence_worker(DiscordPresence& presence);

// Creates the block in its initial state and starts the worker thread. The folder of the Discord
// client's channel is read from `environment` here, once.
DiscordPresence start_discord_presence(const Clock& clock = system_clock(),
                                       const Environment& environment = process_environment());

// For the worker: waits between ticks; a stop ends the wait at once. True when the stop flag is
// set.
bool pause_presence_worker(PresenceShared& shared, std::chrono::nanoseconds duration);

Result<PresenceStatus> discord_presence_update(const DiscordPresence& presence,
                                               const PresenceRequest& request);
Result<PresenceStatus> discord_presence_status(const DiscordPresence& presence);

// For the worker: replaces the status unless its lock is broken. Never fails.
void publish_presence_status(PresenceShared& shared, std::string_view state,
                             std::optional<std::string> user);

}  // namespace noxar::discord_presence

/*
 * Checks and stores presence settings for a background thread and hands back the status that
 * thread last published. An update writes the settings and raises the generation; the worker
 * notices at a later tick and writes its status back. Settings and status have separate locks.
 * Stopping sets the flag, wakes the thread and joins it before the block is let go.
 */
#include "discord_presence/presence_state.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fatal.hpp"
#include "discord_presence/ipc_socket.hpp"
#include "discord_presence/presence_worker.hpp"

namespace noxar::discord_presence {
namespace {

// Counts bytes, not letters: 600 Cyrillic letters take 1200 bytes in UTF-8 and are refused.
constexpr std::size_t kMaxServerNameBytes = 1024;

bool valid_request(const PresenceRequest& request) {
  const auto& mode = request.mode;
  if (mode != "hidden" && mode != "disabled" && mode != "enabled") return false;
  const auto& language = request.language;
  if (language != "de" && language != "en" && language != "ru") return false;
  return !request.server_name || request.server_name->size() <= kMaxServerNameBytes;
}

// Holds its own reference to the block, so the block outlives the handle while it runs.
void run_worker(std::shared_ptr<PresenceShared> shared,
                std::vector<std::filesystem::path> socket_folders) {
  run_presence_worker(std::move(shared), std::move(socket_folders));
}

}  // namespace

PresenceShared::PresenceShared(const Clock& clock_source)
    : settings(PresenceSettings{default_presence_settings(), 0, unix_seconds(clock_source)}),
      status(PresenceStatus{std::string(kStateDisabled), std::nullopt}),
      clock(&clock_source) {}

PresenceRequest default_presence_settings() {
  PresenceRequest settings;
  settings.mode = "disabled";
  settings.language = "de";
  return settings;
}

DiscordPresence& DiscordPresence::operator=(DiscordPresence&& other) noexcept {
  if (this != &other) {
    // This handle's own worker must end first, since assigning over a joinable std::thread
    // terminates the program.
    stop_discord_presence(*this);
    shared_ = std::move(other.shared_);
    worker_ = std::move(other.worker_);
  }
  return *this;
}

DiscordPresence::~DiscordPresence() {
  stop_discord_presence(*this);
}

void stop_discord_presence_worker(DiscordPresence& presence) {
  if (presence.shared_) {
    // The flag goes before the wake: pause_presence_worker reads it right after its sleep ends, so
    // a wake sent first could let the worker go round for another tick.
    presence.shared_->stop.store(true, std::memory_order_relaxed);
    presence.shared_->wake.request_stop();
  }
  if (presence.worker_.joinable()) {
    // A thread cannot join itself, so a stop made from the worker detaches it. Either way the
    // thread is no longer joinable, and a second stop skips this part.
    if (presence.worker_.get_id() == std::this_thread::get_id()) {
      presence.worker_.detach();
    } else {
      presence.worker_.join();
    }
  }
}

void stop_discord_presence(DiscordPresence& presence) {
  stop_discord_presence_worker(presence);
  presence.shared_.reset();
}

bool pause_presence_worker(PresenceShared& shared, std::chrono::nanoseconds duration) {
  shared.clock->sleep_for_unless_stopped(duration, shared.wake);
  return shared.stop.load(std::memory_order_relaxed);
}

DiscordPresence start_discord_presence(const Clock& clock, const Environment& environment) {
  auto shared = std::make_shared<PresenceShared>(clock);
  std::thread worker;
  try {
    worker = std::thread(run_worker, shared, discord_ipc_folders(environment));
  } catch (const std::system_error& error) {
    raise_fatal(__FILE__, __LINE__, std::string("Discord worker thread: ") + error.what());
  }
  return DiscordPresence(std::move(shared), std::move(worker));
}

Result<PresenceStatus> discord_presence_update(const DiscordPresence& presence,
                                               const PresenceRequest& request) {
  if (!valid_request(request)) return fail("Invalid Discord settings");
  PresenceShared& shared = *presence.shared();
  {
    auto block = shared.settings.lock();
    if (!block) return fail("Discord state unavailable");
    if (block->settings != request) {
      // Compares with the stored request, so it has to run before the assignment below. Turning
      // playing on restarts the play time; changing only the language in mid-game raises the
      // generation but keeps started_at.
      if (request.playing && !block->settings.playing) {
        block->started_at = unix_seconds(*shared.clock);
      }
      block->settings = request;
      ++block->generation;
    }
  }
  // The worker has usually not seen the change yet, so the answer may still be "disabled" just
  // after presence was enabled.
  return discord_presence_status(presence);
}

Result<PresenceStatus> discord_presence_status(const DiscordPresence& presence) {
  auto status = presence.shared()->status.lock();
  if (!status) return fail("Discord state unavailable");
  return *status;
}

void publish_presence_status(PresenceShared& shared, std::string_view state,
                             std::optional<std::string> user) {
  auto status = shared.status.lock();
  if (!status) return;
  status->state = std::string(state);
  status->discord_user = std::move(user);
}

}  // namespace noxar::discord_presence

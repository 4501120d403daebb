#pragma once
// The worker that keeps the Discord client informed: connects to its local channel, identifies
// the launcher, waits for READY, sends SET_ACTIVITY when the settings change, answers pings,
// notices stalls and failures and reconnects after a pause. It works in short ticks and never
// blocks on the channel.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord_presence/ipc_socket.hpp"
#include "discord_presence/presence_state.hpp"

namespace noxar::discord_presence {

struct WorkerConfig {
  // Empty leaves presence "notConfigured" for the life of the worker.
  std::string application_id;
  // Searched in order, each with the numbers 0 to 9.
  std::vector<std::filesystem::path> socket_folders;
  std::uint32_t pid = 0;
};

class PresenceWorker {
 public:
  PresenceWorker(PresenceShared& shared, WorkerConfig config);

  // One tick: the pause before the next one, or none when the worker is to end.
  std::optional<std::chrono::milliseconds> tick();

  bool connected() const { return pipe_.has_value(); }

 private:
  struct OutgoingFrame {
    std::string bytes;
    std::size_t written = 0;
  };
  struct Copy {
    PresenceRequest settings;
    std::uint64_t generation = 0;
    std::uint64_t started_at = 0;
  };

  Clock::MonotonicTime now() const { return shared_.clock->now_monotonic(); }
  void open_pipe();
  bool read_once();
  bool take_frames();
  bool queue_activity(const Copy& copy);
  bool write_once();
  void close_pipe();

  PresenceShared& shared_;
  const WorkerConfig config_;
  std::optional<IpcSocket> pipe_;
  std::string input_;
  std::deque<OutgoingFrame> outgoing_;
  std::uint64_t nonce_counter_ = 0;
  Clock::MonotonicTime retry_at_;
  Clock::MonotonicTime last_progress_at_;
  std::optional<std::uint64_t> last_sent_generation_;
  bool ready_ = false;
  bool clearing_ = false;
};

// The worker thread's body: ticks until the stop flag is set or the settings lock is broken.
void run_presence_worker(std::shared_ptr<PresenceShared> shared,
                         std::vector<std::filesystem::path> socket_folders);

}  // namespace noxar::discord_presence

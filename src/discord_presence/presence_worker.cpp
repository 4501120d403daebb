/*
 * Drives the connection to the Discord client as a state machine advanced by short ticks. Each
 * tick copies the shared settings, opens a pipe if one is wanted, then reads, handles buffered
 * frames, queues an activity if the generation moved, and writes. Failures gathered on the way are
 * acted on once, at the end of the tick. The handshake must be answered by READY before any
 * activity is queued.
 */
#include "discord_presence/presence_worker.hpp"

#include <unistd.h>

#include <array>
#include <utility>

#include "discord_presence/activity.hpp"
#include "discord_presence/community_config.hpp"
#include "discord_presence/ipc_frame.hpp"

namespace noxar::discord_presence {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kTick{100};
constexpr milliseconds kUnconfiguredTick{500};
constexpr seconds kRetryPause{10};
constexpr seconds kWriteStall{3};
constexpr seconds kReadyWait{5};
constexpr int kPipeCount = 10;
constexpr std::size_t kReadBytes = 8192;
// Twice the largest frame with its header.
constexpr std::size_t kMaxInput = 2 * (kFrameHeaderBytes + kMaxFramePayload);
constexpr int kFramesPerTick = 8;
constexpr std::size_t kMaxQueuedForPong = 8;
// Lower than the pong limit, so waiting activities alone cannot use up the room for ping replies:
// they stop at four, and four pongs still fit.
constexpr std::size_t kMaxQueuedForActivity = 4;

const json::Value* member(const json::Value& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

// Starting retry_at_ at the current time lets the first tick connect without a pause. now() reads
// shared_, which therefore has to stay declared before the two time members.
PresenceWorker::PresenceWorker(PresenceShared& shared, WorkerConfig config)
    : shared_(shared), config_(std::move(config)), retry_at_(now()), last_progress_at_(retry_at_) {}

std::optional<milliseconds> PresenceWorker::tick() {
  if (shared_.stop.load(std::memory_order_relaxed)) return std::nullopt;
  Copy copy;
  {
    // Held just long enough to copy, so a command changing the settings does not wait for pipe
    // traffic.
    auto block = shared_.settings.lock();
    if (!block) return std::nullopt;
    copy = Copy{block->settings, block->generation, block->started_at};
  }
  if (config_.application_id.empty()) {
    publish_presence_status(shared_, kStateNotConfigured, std::nullopt);
    return kUnconfiguredTick;
  }
  const bool disabled = copy.settings.mode == "disabled";
  if (!pipe_) {
    if (disabled) {
      publish_presence_status(shared_, kStateDisabled, std::nullopt);
      return kTick;
    }
    if (now() < retry_at_) return kTick;
    open_pipe();
    if (!pipe_) {
      publish_presence_status(shared_, kStateUnavailable, std::nullopt);
      retry_at_ = now() + kRetryPause;
      // A zero pause does not spin: the next tick finds retry_at_ ten seconds ahead, or the mode
      // disabled, and returns kTick.
      return milliseconds(0);
    }
  }

  bool failed = read_once();
  // The call stands left of the || so that it runs even after a failed read, and frames already
  // buffered are still handled. write_once below follows the same pattern.
  failed = take_frames() || failed;
  // Only the newest settings go out: if generation 3 was sent and 4 and 5 follow within one pause,
  // just 5 is queued. With a full queue the generations stay different, so a later tick tries
  // again.
  if (ready_ && last_sent_generation_ != copy.generation &&
      outgoing_.size() < kMaxQueuedForActivity) {
    queue_activity(copy);
  } else if (!ready_ && disabled) {
    // Turned off before the client answered the handshake.
    failed = true;
  }
  failed = write_once() || failed;

  const auto since_progress = now() - last_progress_at_;
  // Reading does not count as progress. A handshake fully written 0.1 seconds after opening and
  // never answered times out once 5.1 seconds have passed.
  const bool timed_out = (!outgoing_.empty() && since_progress > kWriteStall) ||
                         (!ready_ && since_progress > kReadyWait);

  // Tested before failure, so a client that hangs up once the last update is written still ends as
  // "disabled". retry_at_ is left alone, and enabling presence again connects without the pause.
  if (clearing_ && outgoing_.empty()) {
    pipe_.reset();
    publish_presence_status(shared_, kStateDisabled, std::nullopt);
  } else if (failed || timed_out) {
    close_pipe();
    publish_presence_status(shared_, kStateUnavailable, std::nullopt);
    retry_at_ = now() + kRetryPause;
  }
  return kTick;
}

void PresenceWorker::open_pipe() {
  for (const std::filesystem::path& folder : config_.socket_folders) {
    for (int n = 0; n < kPipeCount && !pipe_; ++n) pipe_ = IpcSocket::open(folder, n);
    if (pipe_) break;
  }
  if (!pipe_) return;
  // The clearing path in tick drops only the pipe, so bytes and flags left from the former
  // connection are reset in this method.
  input_.clear();
  outgoing_.clear();
  last_progress_at_ = now();
  json::Value handshake = json::Value::object();
  handshake["v"] = 1;
  handshake["client_id"] = config_.application_id;
  if (auto frame = encode_json_frame(kOpHandshake, handshake); frame.ok()) {
    outgoing_.push_back({std::move(frame).value(), 0});
  }
  publish_presence_status(shared_, kStateConnecting, std::nullopt);
  // Makes the current settings go out after READY even if their generation was already sent over
  // an earlier pipe.
  last_sent_generation_.reset();
  ready_ = false;
  clearing_ = false;
}

// True means the connection has to end. One read per tick: 20000 waiting bytes arrive as 8192,
// 8192 and 3616, and input_ joins the pieces.
bool PresenceWorker::read_once() {
  std::array<char, kReadBytes> buffer;
  const IpcIo io = pipe_->read(buffer.data(), buffer.size());
  if (io.state == IpcIo::State::kNothing) return false;
  if (io.state == IpcIo::State::kFailed) return true;
  input_.append(buffer.data(), io.bytes);
  return input_.size() > kMaxInput;
}

bool PresenceWorker::take_frames() {
  bool failed = false;
  for (int taken = 0; taken < kFramesPerTick; ++taken) {
    auto next = take_frame(input_);
    if (!next.ok()) return true;
    // No complete frame yet; the partial bytes wait in input_ for later reads.
    if (!next.value()) break;
    const IpcFrame& frame = *next.value();
    if (frame.opcode == kOpPing) {
      if (outgoing_.size() >= kMaxQueuedForPong) return true;
      if (auto pong = encode_frame(kOpPong, frame.payload); pong.ok()) {
        outgoing_.push_back({std::move(pong).value(), 0});
      }
    } else if (frame.opcode == kOpClose) {
      failed = true;
    } else if (frame.opcode == kOpFrame) {
      auto message = json::parse(frame.payload);
      if (!message.ok()) {
        failed = true;
        continue;
      }
      const json::Value* event = member(*message, "evt");
      if (!event || !event->is_string()) continue;
      if (*event == "READY") {
        std::optional<std::string> user;
        const json::Value* data = member(*message, "data");
        const json::Value* who = data ? member(*data, "user") : nullptr;
        const json::Value* name = who ? member(*who, "username") : nullptr;
        // The name is optional: without a usable one the status still becomes connected, with no
        // user.
        if (name && name->is_string()) {
          user = sanitize_display_text(name->get_ref<const std::string&>(), 64);
        }
        publish_presence_status(shared_, kStateConnected, std::move(user));
        ready_ = true;
      } else if (*event == "ERROR") {
        failed = true;
      }
    }
  }
  return failed;
}

bool PresenceWorker::queue_activity(const Copy& copy) {
  ++nonce_counter_;
  json::Value args = json::Value::object();
  args["pid"] = config_.pid;
  args["activity"] = build_activity(copy.settings, copy.started_at);
  json::Value command = json::Value::object();
  command["cmd"] = "SET_ACTIVITY";
  command["args"] = std::move(args);
  command["nonce"] = "noxar-" + std::to_string(nonce_counter_);
  auto frame = encode_json_frame(kOpFrame, command);
  if (!frame.ok()) return false;
  outgoing_.push_back({std::move(frame).value(), 0});
  // Follows the newest queued update, so enabling presence again before the queue drains cancels
  // the pending disconnect.
  clearing_ = copy.settings.mode == "disabled";
  // Restarts the stall clock. Otherwise an update after 60 idle seconds would look stalled at once
  // if the pipe took no bytes in this tick.
  last_progress_at_ = now();
  last_sent_generation_ = copy.generation;
  return true;
}

bool PresenceWorker::write_once() {
  if (outgoing_.empty()) return false;
  OutgoingFrame& first = outgoing_.front();
  const IpcIo io = pipe_->write(std::string_view(first.bytes).substr(first.written));
  if (io.state == IpcIo::State::kFailed) return true;
  if (io.state == IpcIo::State::kNothing) return false;
  // A partial write resumes here: with 120 of 300 bytes gone, the next tick sends from offset 120,
  // and the frame leaves the queue at 300.
  first.written += io.bytes;
  last_progress_at_ = now();
  if (first.written == first.bytes.size()) outgoing_.pop_front();
  return false;
}

void PresenceWorker::close_pipe() {
  pipe_.reset();
  outgoing_.clear();
  input_.clear();
  ready_ = false;
}

void run_presence_worker(std::shared_ptr<PresenceShared> shared,
                         std::vector<std::filesystem::path> socket_folders) {
  // The worker keeps a plain reference to the block, so the shared pointer parameter has to live
  // until the loop ends.
  PresenceWorker worker(*shared,
                        WorkerConfig{read_discord_application_id(), std::move(socket_folders),
                                     static_cast<std::uint32_t>(::getpid())});
  while (auto pause = worker.tick()) {
    if (pause_presence_worker(*shared, *pause)) break;
  }
}

}  // namespace noxar::discord_presence

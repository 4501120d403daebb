#pragma once
// A stand-in for the Discord desktop client: listens on "discord-ipc-<n>" in a folder, checks
// the handshake, records every SET_ACTIVITY and ping answer, and answers as the test scripts it.
// The test can also send raw bytes, so frames arrive split, merged or not at all.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace noxar::fakes {

class FakeDiscordClient {
 public:
  enum class Answer { kReady, kError, kClose, kNothing };

  FakeDiscordClient(std::filesystem::path folder, int number, std::string application_id);
  ~FakeDiscordClient();
  FakeDiscordClient(const FakeDiscordClient&) = delete;
  FakeDiscordClient& operator=(const FakeDiscordClient&) = delete;

  // What a valid handshake is answered with (READY by default).
  void answer_handshake(Answer answer);
  // The payload of READY; by default a user "alice".
  void set_ready_payload(std::string payload);

  // To the current connection, whole in one write.
  void send_raw(std::string_view bytes);
  void send_frame(std::uint32_t opcode, std::string_view payload);
  static std::string frame(std::uint32_t opcode, std::string_view payload);
  void close_connection();
  // While paused the fake reads nothing, so the launcher's writes back up.
  void pause_reading(bool paused);

  // Waits (in real time, bounded) until `ready` holds; false when the deadline passed.
  bool wait_until(const std::function<bool()>& ready, int timeout_ms = 5000);

  int connections() const;
  int handshakes() const;
  std::vector<std::string> handshake_errors() const;
  // The payloads of SET_ACTIVITY commands, in order of arrival.
  std::vector<std::string> activities() const;
  std::vector<std::string> pongs() const;
  int ready_sent() const;

  static std::string ready_payload(std::string_view username);

 private:
  void run();
  void on_frame(std::uint32_t opcode, const std::string& payload);
  void send_locked(std::string_view bytes);
  void drop_connection_locked();
  void wake();

  const std::filesystem::path path_;
  const std::string application_id_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int conn_fd_ = -1;
  std::string input_;
  bool stopping_ = false;
  bool paused_ = false;
  std::uint64_t events_ = 0;
  Answer answer_ = Answer::kReady;
  std::string ready_ = ready_payload("alice");
  int connections_ = 0;
  int handshakes_ = 0;
  int ready_sent_ = 0;
  std::vector<std::string> handshake_errors_;
  std::vector<std::string> activities_;
  std::vector<std::string> pongs_;
};

}  // namespace noxar::fakes

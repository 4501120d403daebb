/*
 * Plays the server end of a local socket conversation on one background thread. run() polls for
 * wake-ups, new clients and input, cuts the input into frames and hands each to on_frame(), which
 * records it and sends the scripted answer. Test threads use the public methods at the same time,
 * so connection, script and records are shared under mutex_. One client is served at a time, and a
 * newer one replaces it. Each batch of input, accept or hang-up seen by run() raises events_,
 * which is what wait_until() sleeps on.
 */
#include "fakes/discord_client.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace noxar::fakes {
namespace {

// Builds the value from the last byte down, so the first byte is the lowest: 03 01 00 00 gives
// 0x0103, 259. The caller must make sure that four bytes exist from `at`. The cast to unsigned
// char keeps bytes above 0x7F from being sign-extended.
std::uint32_t get_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

FakeDiscordClient::FakeDiscordClient(std::filesystem::path folder, int number,
                                     std::string application_id)
    : path_(folder / ("discord-ipc-" + std::to_string(number))),
      application_id_(std::move(application_id)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = path_.string();
  // The path needs room for its closing zero too, so a length equal to the array's is already too
  // long.
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind() fails if the name exists, even when it is only a socket file left by an ended process.
  std::filesystem::remove(path_);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 4) != 0) {
    throw std::runtime_error("fake Discord client cannot listen on " + path);
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last: run() uses both descriptors and the mutex at once.
  thread_ = std::thread([this] { run(); });
}

FakeDiscordClient::~FakeDiscordClient() {
  {
    std::lock_guard lock(mutex_);
    // Set before the wake-up, so that the thread finds it when it comes back to the top of its
    // loop.
    stopping_ = true;
  }
  wake();
  thread_.join();
  // The thread has been joined, so run() can no longer touch the connection.
  drop_connection_locked();
  ::close(listen_fd_);
  ::close(wake_fd_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void FakeDiscordClient::run() {
  for (;;) {
    int conn;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A paused connection is left out of the poll set; its bytes wait in the socket's buffer and
      // are reported after resuming.
      conn = paused_ ? -1 : conn_fd_;
    }
    pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {conn, POLLIN, 0}};
    if (::poll(fds, conn >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[0].revents) {
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof(count));
      // Starts over to read stopping_, paused_ and conn_fd_ again, since a wake-up means that one
      // of them may have changed.
      continue;
    }
    std::lock_guard lock(mutex_);
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        drop_connection_locked();
        conn_fd_ = accepted;
        ++connections_;
        ++events_;
        changed_.notify_all();
      }
      // The polled descriptor may just have been closed in favour of the new one, so its result is
      // dropped and the next round polls afresh.
      continue;
    }
    // The mutex was free during poll(), so a test may have closed the connection meanwhile.
    if (conn < 0 || conn != conn_fd_ || !fds[2].revents) continue;
    char buffer[4096];
    // The descriptor may be a newer connection's that has nothing yet.
    const ssize_t got = ::recv(conn_fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      drop_connection_locked();
      ++events_;
      changed_.notify_all();
      continue;
    }
    input_.append(buffer, static_cast<std::size_t>(got));
    // One read may hold several frames or part of one. With 20 bytes buffered and a payload length
    // of 5, a frame of 13 is taken and the 7 left are too few for a header, so they wait. If
    // on_frame() drops the connection, the loop ends.
    while (conn_fd_ >= 0 && input_.size() >= 8) {
      const std::uint32_t length = get_u32(input_, 4);
      if (input_.size() < 8 + std::size_t{length}) break;
      const std::uint32_t opcode = get_u32(input_, 0);
      // Copied out and removed before the call, because on_frame() may clear input_.
      const std::string payload = input_.substr(8, length);
      input_.erase(0, 8 + std::size_t{length});
      on_frame(opcode, payload);
    }
    ++events_;
    changed_.notify_all();
  }
}

// Runs on the fake's thread with mutex_ already held by run(), so it must use the _locked helpers
// and not the public methods, which would lock again.
void FakeDiscordClient::on_frame(std::uint32_t opcode, const std::string& payload) {
  if (opcode == 0) {
    ++handshakes_;
    // Compared byte for byte: the same JSON with other spacing or key order counts as an error.
    const std::string expected = R"({"v":1,"client_id":")" + application_id_ + "\"}";
    if (payload != expected) {
      handshake_errors_.push_back(payload);
      drop_connection_locked();
      return;
    }
    switch (answer_) {
      case Answer::kReady:
        send_locked(frame(1, ready_));
        ++ready_sent_;
        break;
      case Answer::kError:
        send_locked(frame(1, R"({"cmd":"DISPATCH","data":{"code":4000},"evt":"ERROR"})"));
        break;
      case Answer::kClose:
        send_locked(frame(2, R"({"code":4000,"message":"Invalid client ID"})"));
        break;
      case Answer::kNothing:
        break;
    }
    return;
  }
  if (opcode == 4) {
    pongs_.push_back(payload);
    return;
  }
  if (opcode != 1) return;
  // With exceptions off, bad JSON gives a discarded value, which is_object() turns away.
  const auto message = nlohmann::json::parse(payload, nullptr, false);
  if (message.is_object() && message.value("cmd", "") == "SET_ACTIVITY") {
    activities_.push_back(payload);
    nlohmann::json answer = {{"cmd", "SET_ACTIVITY"},
                             {"data", message["args"]["activity"]},
                             {"evt", nullptr},
                             {"nonce", message["nonce"]}};
    send_locked(frame(1, answer.dump()));
  }
}

// Writes opcode and length lowest byte first, the layout get_u32() reads. Opcode 1 with "{}"
// becomes 01 00 00 00 02 00 00 00 and the two characters.
std::string FakeDiscordClient::frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (std::uint32_t value : {opcode, length}) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  out.append(payload);
  return out;
}

std::string FakeDiscordClient::ready_payload(std::string_view username) {
  nlohmann::json ready = {
      {"cmd", "DISPATCH"},
      {"data", {{"v", 1}, {"user", {{"id", "1"}, {"username", std::string(username)}}}}},
      {"evt", "READY"}};
  return ready.dump();
}

void FakeDiscordClient::send_locked(std::string_view bytes) {
  if (conn_fd_ < 0) return;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE that would
    // end the test process.
    const ssize_t sent = ::send(conn_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void FakeDiscordClient::drop_connection_locked() {
  if (conn_fd_ >= 0) {
    // Shut down first: the fake's own poll may still hold the socket open past close().
    ::shutdown(conn_fd_, SHUT_RDWR);
    ::close(conn_fd_);
  }
  conn_fd_ = -1;
  // Half a frame from the old connection must not be put in front of the next one's bytes.
  input_.clear();
}

void FakeDiscordClient::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
}

void FakeDiscordClient::pause_reading(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  // A poll() already under way still has the old set of descriptors; waking it makes run() build a
  // new one.
  wake();
}

void FakeDiscordClient::answer_handshake(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

void FakeDiscordClient::set_ready_payload(std::string payload) {
  std::lock_guard lock(mutex_);
  ready_ = std::move(payload);
}

void FakeDiscordClient::send_raw(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  send_locked(bytes);
}

void FakeDiscordClient::send_frame(std::uint32_t opcode, std::string_view payload) {
  send_raw(frame(opcode, payload));
}

void FakeDiscordClient::close_connection() {
  std::lock_guard lock(mutex_);
  drop_connection_locked();
}

// events_ is noted before `ready` is checked, so a change that falls between the check and the
// sleep still ends the wait. `ready` runs without the mutex because it may call getters that lock
// it. At the deadline it is asked one last time.
bool FakeDiscordClient::wait_until(const std::function<bool()>& ready, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      seen = events_;
    }
    if (ready()) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return events_ != seen; })) return ready();
  }
}

int FakeDiscordClient::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}
int FakeDiscordClient::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}
std::vector<std::string> FakeDiscordClient::handshake_errors() const {
  std::lock_guard lock(mutex_);
  return handshake_errors_;
}
std::vector<std::string> FakeDiscordClient::activities() const {
  std::lock_guard lock(mutex_);
  return activities_;
}
std::vector<std::string> FakeDiscordClient::pongs() const {
  std::lock_guard lock(mutex_);
  return pongs_;
}
int FakeDiscordClient::ready_sent() const {
  std::lock_guard lock(mutex_);
  return ready_sent_;
}

}  // namespace noxar::fakes

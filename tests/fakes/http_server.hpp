#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests. It answers each
// request from the script of its path (one reply per attempt, the last one repeating) or from a
// handler, records every request, and can misbehave on purpose: reset the connection, stall,
// send a truncated body or raw bytes. The destructor stops it and ends every stalled connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace noxar::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  HeaderList headers;
  std::string body;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeReply {
  enum class Kind {
    kAnswer,  // status line, headers, body
    kReset,   // read the request, then reset the connection without answering
    kStall,   // read the request, never answer (until the server stops)
    kRaw,     // send `body` verbatim, then close
  };

  Kind kind = Kind::kAnswer;
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  HeaderList headers;  // Content-Length is added unless `content_length` or headers carry one
  std::string body;
  // Declared length; larger than the body gives a truncated answer (the connection closes after
  // the body).
  std::optional<std::size_t> content_length;
  // Stop sending after this many body bytes and stall until the server stops.
  std::optional<std::size_t> stall_after_body_bytes;
  // Send the body in pieces of this size with a pause before each: a slow but steady peer.
  std::size_t paced_piece_size = 0;
  std::chrono::milliseconds pace{0};

  static FakeReply answer(int status, std::string body = {}, HeaderList headers = {});
  static FakeReply reset();
  static FakeReply stall();
  static FakeReply raw(std::string bytes);
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const ReceivedRequest&)>;

  // `port` 0 takes an ephemeral port; a fixed one serves a client built to call that port.
  explicit FakeHttpServer(std::uint16_t port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by `path` (which should start with "/").
  std::string url(std::string_view path = "/") const;

  // Replies for requests to `path` (the target without its query), one per attempt in order;
  // once used up, the last one repeats.
  void script(std::string path, std::vector<FakeReply> replies);
  // Used for paths without a script; the default answers 404.
  void set_handler(Handler handler);

  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count(std::string_view path) const;

 private:
  void accept_loop();
  void serve(int fd);
  FakeReply reply_for(const ReceivedRequest& request);
  bool wait_until_stopped(int fd);

  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd, readable once the server stops
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::vector<FakeReply>, std::size_t>, std::less<>> scripts_;
  Handler handler_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port that refuses every connection: the socket is bound but never listens, so the
// port stays taken and cannot be picked up by another test meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port that never completes a connection: it listens with a full accept queue, so a
// client's connection attempt hangs until its connect time-out.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  std::uint16_t port_ = 0;
};

// The usual reason phrase of a status ("Not Found"), or "" for an unknown one.
std::string_view fake_reason_phrase(int status);

}  // namespace noxar::fakes

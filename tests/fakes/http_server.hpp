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
  // Streams this file's bytes as the body instead of `body` (large bodies for benchmarks).
  std::string body_file;

  static FakeReply answer(int status, std::string body = {}, HeaderList headers = {});
  static FakeReply reset();
  static FakeReply stall();
  static FakeReply raw(std::string bytes);
  // The reply's body padded with blanks to `length` bytes and sent one byte `every` apart: a peer
  // that never pauses long enough for a time-out of each wait to fire.
  static FakeReply drip(FakeReply reply, std::size_t length, std::chrono::milliseconds every);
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
  // Used for paths without a script; the default answers 404. The handler runs on the
  // connection threads until the server is destroyed: whatever it reads must outlive the server
  // (an owner declares the server after the members its handler reads).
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

// A game server's HTTP file service under a base address with a path prefix: manifests and
// files by their relative address, each file answered with its "X-Resource-Hash" unless a fault
// says otherwise. Requests are matched by their exact target, so an address whose
// percent-encoding changed on the way finds nothing (404).
class FakeGameServer {
 public:
  enum class Fault {
    kNone,
    kNoHashHeader,         // answers without "X-Resource-Hash"
    kWrongHashHeader,      // the hash of other bytes
    kMalformedHashHeader,  // not a SHA-256 text
    kBinaryHashHeader,     // a byte outside tab and 32..126
    kUpperCaseHashHeader,  // "sha256:" and upper-case digits: the same hash
    kTruncated,            // declares the full length, closes after half the body
    kShortBody,            // one byte less, declared as such
    kOversized,            // one byte more than the file, declared as such
    kCrlf,                 // every LF sent as CR LF (a host converting text files)
    kNotFound,
    kServerError,
    kRedirect,      // 302 to the same file elsewhere
    kStall,         // never answers
    kStallMidBody,  // half the body, then nothing
    kReset,         // resets the connection
    kPaced,         // the whole body in small pieces with a pause before each: slow but steady
  };

  // `prefix` begins and ends with "/".
  explicit FakeGameServer(std::string prefix = "/srv/");

  // "http://127.0.0.1:{port}{prefix}": the resource URL of this server.
  std::string base_url() const;
  std::string url(std::string_view relative) const { return base_url() + std::string(relative); }

  // Serves `bytes` at the relative address (as it appears in the request target, after the
  // prefix); gives the bytes' SHA-256.
  std::string add_file(std::string relative, std::string bytes, Fault fault = Fault::kNone);
  // Streams a file from disk of the given size and SHA-256.
  void add_disk_file(std::string relative, std::string path, std::string sha256);
  void add_document(std::string relative, std::string json);
  // Changes the fault of a file or document already added.
  void set_fault(std::string_view relative, Fault fault);

  // Every request target in the order received (path and query, exactly as sent).
  std::vector<std::string> targets() const;
  std::size_t count(std::string_view relative) const;
  std::vector<ReceivedRequest> requests() const { return http_.requests(); }
  FakeHttpServer& http() { return http_; }

 private:
  struct Entry {
    std::string bytes;
    std::string disk_path;
    std::string sha256;
    bool is_document = false;
    Fault fault = Fault::kNone;
  };
  FakeReply answer(const ReceivedRequest& request);

  std::string prefix_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  FakeHttpServer http_;  // last: stops before the entries it reads go
};

// The usual reason phrase of a status ("Not Found"), or "" for an unknown one.
std::string_view fake_reason_phrase(int status);

}  // namespace noxar::fakes

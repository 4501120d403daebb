/*
 * Serves scripted HTTP/1.1 answers on the loopback address, with one acceptor thread and one
 * thread for each connection. serve() reads a request, has reply_for() choose a scripted reply or
 * call the handler, and then sends it whole, slowly, in part or not at all. FakeGameServer
 * installs such a handler, which looks up stored entries and turns their Fault into headers and
 * body. The destructor's single write to wake_fd_ stops all these threads: nothing reads it back,
 * so it stays readable in every poll. The two port classes at the end give clients a connection
 * that is refused or left hanging.
 */
#include "fakes/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/http_status.hpp"
#include "common/sha256.hpp"
#include "fakes/deadline.hpp"

namespace noxar::fakes {
namespace {

// Folds only A to Z, whatever the locale. The sizes are compared first, so std::equal cannot run
// past the end of `b`.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The first match wins when a header is repeated. Used for received headers and for those of a
// scripted reply.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Reports errno, so call it before anything else can overwrite it.
[[noreturn]] void fail_setup(const char* what) {
  throw std::runtime_error(std::string("fake http server: ") + what + ": " + std::strerror(errno));
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Needed when a socket was bound to port 0, where the kernel picks the number.
std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail_setup("getsockname");
  }
  return ntohs(address.sin_port);
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Parses the head of a request ("GET /x HTTP/1.1\r\nName: value\r\n..."), without the blank line.
ReceivedRequest parse_head(std::string_view head) {
  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t second = line.find(' ', first + 1);
  request.method = std::string(line.substr(0, first));
  if (first != std::string_view::npos) {
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/x". Without
    // a second space the count is huge and substr() stops at the end of the line.
    request.target = std::string(line.substr(first + 1, second - first - 1));
  }
  // The head comes without its closing blank line, so the last header has no line break after it;
  // npos then both takes the rest of the text and ends the loop. Lines without a colon are
  // skipped.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

FakeReply FakeReply::answer(int status, std::string body, HeaderList headers) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

FakeReply FakeReply::reset() {
  FakeReply reply;
  reply.kind = Kind::kReset;
  return reply;
}

FakeReply FakeReply::stall() {
  FakeReply reply;
  reply.kind = Kind::kStall;
  return reply;
}

// Pads a short body with spaces, which JSON allows after a value, and sends it one byte at a time.
// "{}" with a length of 10 and 50 ms takes about half a second. A body that is already longer
// keeps its size.
FakeReply FakeReply::drip(FakeReply reply, std::size_t length, std::chrono::milliseconds every) {
  if (reply.body.size() < length) reply.body.append(length - reply.body.size(), ' ');
  reply.paced_piece_size = 1;
  reply.pace = every;
  return reply;
}

// The bytes go out as they are, with no status line or headers added, so a test can send a
// malformed answer.
FakeReply FakeReply::raw(std::string bytes) {
  FakeReply reply;
  reply.kind = Kind::kRaw;
  reply.body = std::move(bytes);
  return reply;
}

FakeHttpServer::FakeHttpServer(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail_setup("socket");
  // A fixed port may have been in use moments ago; the option lets bind() take it while old
  // connections are still in TIME_WAIT.
  if (port != 0) {
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in address = loopback(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail_setup("bind");
  }
  if (::listen(listen_fd_, 64) != 0) fail_setup("listen");
  port_ = bound_port(listen_fd_);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) fail_setup("eventfd");
  // Set before the acceptor starts, so that a request arriving at once finds a handler.
  handler_ = [](const ReceivedRequest&) { return FakeReply::answer(404, "not found"); };
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  // The acceptor goes first: once it has ended, no new worker can be added to the list taken
  // below.
  noxar_test::join_within(acceptor_, "the fake server's acceptor");
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, since a worker may still need mutex_ in
    // reply_for() before it can finish.
    workers.swap(workers_);
  }
  for (auto& worker : workers) noxar_test::join_within(worker, "a fake server connection");
  ::close(listen_fd_);
  ::close(wake_fd_);
}

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeHttpServer::script(std::string path, std::vector<FakeReply> replies) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier script for the path and starts again at its first reply.
  scripts_[std::move(path)] = {std::move(replies), 0};
}

void FakeHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<ReceivedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpServer::request_count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return std::count_if(requests_.begin(), requests_.end(), [&](const ReceivedRequest& r) {
    // The query is cut off: "/a?x=1" counts for "/a". Without a '?' the whole target is compared.
    return std::string_view(r.target).substr(0, r.target.find('?')) == path;
  });
}

FakeReply FakeHttpServer::reply_for(const ReceivedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply is chosen, so a handler that looks at requests() finds its own
    // request there.
    requests_.push_back(request);
    std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    auto found = scripts_.find(path);
    if (found != scripts_.end() && !found->second.first.empty()) {
      auto& [replies, used] = found->second;
      // The last reply repeats once the script is used up: with two replies, four requests get
      // numbers 0, 1, 1 and 1.
      const FakeReply& reply = replies[std::min(used, replies.size() - 1)];
      ++used;
      return reply;
    }
    // Copied so that it runs without the lock: it may call the server's own methods, and a slow
    // one does not hold up other connections. Handlers can therefore run on several threads at
    // once.
    handler = handler_;
  }
  return handler(request);
}

void FakeHttpServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // Non-blocking, so that a worker waits only in poll(), where wake_fd_ can interrupt it, and
    // not inside recv() or send().
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // A head and its body go out in separate sends; without this the body waits for the
    // client's delayed acknowledgement of the head.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // The worker owns the descriptor and closes it once serve() returns, so serve() can return
    // from anywhere without closing it.
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

// Waits until the server stops or the peer closes; true when the server is stopping.
bool FakeHttpServer::wait_until_stopped(int fd) {
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return true;
    if (fds[1].revents != 0) return true;
    if (fds[0].revents != 0) {
      // What the peer sends is thrown away; reading it is needed to notice the close, and unread
      // bytes would make poll() return at once.
      char sink[4096];
      ssize_t got = ::recv(fd, sink, sizeof sink, 0);
      if (got <= 0 && !(got < 0 && errno == EAGAIN)) return false;
    }
  }
}

void FakeHttpServer::serve(int fd) {
  // Outlives a single request: bytes read past the end of one body are the start of the next
  // request on this connection.
  std::string buffer;
  // Reads more bytes; false when the peer closed or the server stops.
  auto receive = [&]() -> bool {
    while (true) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      char chunk[65536];
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  };
  auto send_all = [&](std::string_view data) -> bool {
    while (!data.empty()) {
      // Tries to send first and polls only when the socket's buffer is full, or after an
      // interruption.
      ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return false;
    }
    return true;
  };

  while (true) {
    std::size_t head_end;
    // A head may arrive in pieces, so the whole buffer is searched again after each read.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return;
    }
    ReceivedRequest request = parse_head(std::string_view(buffer).substr(0, head_end));
    buffer.erase(0, head_end + 4);
    // A request without Content-Length is taken to have no body.
    std::size_t body_length = 0;
    if (auto length = request.header("Content-Length")) body_length = std::stoull(*length);
    while (buffer.size() < body_length) {
      if (!receive()) return;
    }
    request.body = buffer.substr(0, body_length);
    buffer.erase(0, body_length);
    bool close_after = iequals(request.header("Connection").value_or(""), "close");

    FakeReply reply = reply_for(request);
    switch (reply.kind) {
      case FakeReply::Kind::kReset: {
        // Zero linger time makes the close that follows send a reset instead of an orderly end.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return;
      }
      case FakeReply::Kind::kStall:
        wait_until_stopped(fd);
        return;
      case FakeReply::Kind::kRaw:
        send_all(reply.body);
        ::shutdown(fd, SHUT_WR);
        // Keeps reading until the client closes; closing with unread bytes could turn the orderly
        // end into a reset.
        wait_until_stopped(fd);
        return;
      case FakeReply::Kind::kAnswer:
        break;
    }

    std::string reason =
        reply.reason.empty()
            ? std::string(http::reason_phrase(static_cast<std::uint16_t>(reply.status)))
            : reply.reason;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    std::size_t body_size = reply.body.size();
    int file_fd = -1;
    // A file takes the place of `body` and is read in pieces, so a large one need not fit in
    // memory. Its size comes from seeking to the end, then back for the reads.
    if (!reply.body_file.empty()) {
      file_fd = ::open(reply.body_file.c_str(), O_RDONLY | O_CLOEXEC);
      if (file_fd < 0) return;
      body_size = static_cast<std::size_t>(::lseek(file_fd, 0, SEEK_END));
      ::lseek(file_fd, 0, SEEK_SET);
    }
    // May differ from what is sent, which is how a reply promises more bytes than it delivers.
    std::size_t declared = reply.content_length.value_or(body_size);
    // Framing headers set by the test win, so it can send a length of its own or none.
    if (!find_header(reply.headers, "Content-Length") &&
        !find_header(reply.headers, "Transfer-Encoding")) {
      head += "Content-Length: " + std::to_string(declared) + "\r\n";
    }
    head += "\r\n";
    std::string_view body = reply.body;
    if (reply.stall_after_body_bytes) {
      // Only the bytes sent are cut, not the declared length: of 1000 bytes with a stall after
      // 500, the client gets half and waits for the rest.
      body = body.substr(0, *reply.stall_after_body_bytes);
    }
    if (!send_all(head)) {
      if (file_fd >= 0) ::close(file_fd);
      return;
    }
    if (file_fd >= 0) {
      std::vector<char> piece(1 << 18);
      bool sent = true;
      while (sent) {
        ssize_t got = ::read(file_fd, piece.data(), piece.size());
        if (got <= 0) break;
        sent = send_all(std::string_view(piece.data(), static_cast<std::size_t>(got)));
      }
      ::close(file_fd);
      if (!sent) return;
    } else if (reply.paced_piece_size > 0) {
      for (std::size_t at = 0; at < body.size(); at += reply.paced_piece_size) {
        pollfd wake{wake_fd_, POLLIN, 0};
        // Serves as a sleep that a stopping server can interrupt: 0 means the pause has passed,
        // anything else ends the connection. The pause comes before each piece, the first
        // included.
        if (::poll(&wake, 1, static_cast<int>(reply.pace.count())) != 0) return;
        if (!send_all(body.substr(at, reply.paced_piece_size))) return;
      }
    } else if (!send_all(body)) {
      return;
    }
    if (reply.stall_after_body_bytes) {
      wait_until_stopped(fd);
      return;
    }
    // After a wrong length the client could not tell where the next answer starts, and the close
    // is what shows it that a body was cut short.
    if (close_after || declared != body_size) return;
  }
}

// The handler runs on the HTTP server's connection threads, which is why entries_ has a mutex of
// its own.
FakeGameServer::FakeGameServer(std::string prefix) : prefix_(std::move(prefix)) {
  http_.set_handler([this](const ReceivedRequest& request) { return answer(request); });
}

std::string FakeGameServer::base_url() const {
  return http_.url(prefix_);
}

// Hashes the bytes before they are moved into the entry. An entry of the same name is replaced,
// its fault included.
std::string FakeGameServer::add_file(std::string relative, std::string bytes, Fault fault) {
  std::string sha256 = common::sha256_hex(bytes);
  std::lock_guard lock(mutex_);
  entries_[std::move(relative)] = Entry{std::move(bytes), {}, sha256, false, fault};
  return sha256;
}

// Keeps only the path: the file is opened anew for each request, and the given hash is not
// compared with its contents.
void FakeGameServer::add_disk_file(std::string relative, std::string path, std::string sha256) {
  std::lock_guard lock(mutex_);
  entries_[std::move(relative)] =
      Entry{{}, std::move(path), std::move(sha256), false, Fault::kNone};
}

void FakeGameServer::add_document(std::string relative, std::string json) {
  std::lock_guard lock(mutex_);
  entries_[std::move(relative)] = Entry{std::move(json), {}, {}, true, Fault::kNone};
}

void FakeGameServer::set_fault(std::string_view relative, Fault fault) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(relative);
  // A misspelt name fails here instead of leaving the test to run without its fault.
  if (found == entries_.end()) throw std::logic_error("fake game server: no such entry");
  found->second.fault = fault;
}

std::vector<std::string> FakeGameServer::targets() const {
  std::vector<std::string> targets;
  for (const auto& request : http_.requests()) targets.push_back(request.target);
  return targets;
}

std::size_t FakeGameServer::count(std::string_view relative) const {
  std::string target = prefix_ + std::string(relative);
  std::size_t n = 0;
  // Compares the whole target, query included, unlike request_count().
  for (const auto& request : http_.requests()) n += request.target == target ? 1 : 0;
  return n;
}

// Works on a copy of the entry, so the lock is not held while the reply is built. The first switch
// spoils only the hash header and leaves the body right; the second spoils the body or replaces
// the whole answer.
FakeReply FakeGameServer::answer(const ReceivedRequest& request) {
  std::string_view target = request.target;
  if (!target.starts_with(prefix_)) return FakeReply::answer(404, "not found");
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(target.substr(prefix_.size()));
    if (found == entries_.end()) return FakeReply::answer(404, "not found");
    entry = found->second;
  }
  HeaderList headers;
  if (entry.is_document) {
    headers.emplace_back("Content-Type", "application/json");
  } else {
    std::string hash = entry.sha256;
    switch (entry.fault) {
      case Fault::kNoHashHeader:
        hash.clear();
        break;
      case Fault::kWrongHashHeader:
        // Well formed but of other content, so only a comparison can tell.
        hash = common::sha256_hex(entry.bytes + "other");
        break;
      case Fault::kMalformedHashHeader:
        // One digit short of the 64 that a SHA-256 has in hex.
        hash = "sha256:" + hash.substr(0, 63);
        break;
      case Fault::kBinaryHashHeader:
        hash[32] = '\x01';
        break;
      case Fault::kUpperCaseHashHeader:
        // The same hash spelled differently: upper-case digits after a lower-case prefix.
        for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        hash = "sha256:" + hash;
        break;
      default:
        break;
    }
    if (!hash.empty()) headers.emplace_back("X-Resource-Hash", hash);
  }
  FakeReply reply = FakeReply::answer(200, entry.bytes, std::move(headers));
  reply.body_file = entry.disk_path;
  std::size_t half = entry.bytes.size() / 2;
  switch (entry.fault) {
    case Fault::kTruncated:
      // Of 10 bytes, 10 are declared and 5 sent; serve() then closes the connection because the
      // two differ.
      reply.content_length = entry.bytes.size();
      reply.body = entry.bytes.substr(0, half);
      break;
    case Fault::kShortBody:
      // Content-Length is worked out from the shortened body, so the exchange looks complete and
      // only the expected size or hash gives it away. An empty file stays empty.
      reply.body = entry.bytes.substr(0, entry.bytes.size() - (entry.bytes.empty() ? 0 : 1));
      break;
    case Fault::kOversized:
      reply.body = entry.bytes + "+";
      break;
    case Fault::kCrlf: {
      std::string converted;
      for (char c : entry.bytes) {
        // "a\nb" grows from 3 bytes to 4, as in a text-mode conversion.
        if (c == '\n') converted.push_back('\r');
        converted.push_back(c);
      }
      reply.body = std::move(converted);
      break;
    }
    case Fault::kNotFound:
      return FakeReply::answer(404, "not found");
    case Fault::kServerError:
      return FakeReply::answer(500, "broken");
    case Fault::kRedirect:
      return FakeReply::answer(302, "", {{"Location", std::string(target) + ".moved"}});
    case Fault::kStall:
      return FakeReply::stall();
    case Fault::kStallMidBody:
      reply.stall_after_body_bytes = half;
      break;
    case Fault::kReset:
      return FakeReply::reset();
    case Fault::kPaced:
      // 10000 bytes go out as 4096, 4096 and 1808, taking at least 15 ms.
      reply.paced_piece_size = 4096;
      reply.pace = std::chrono::milliseconds(5);
      break;
    default:
      break;
  }
  return reply;
}

// Bound but never listening: connections to the port are refused, and holding the socket keeps the
// number from being given to another one.
RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail_setup("socket");
  sockaddr_in address = loopback(0);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail_setup("bind");
  port_ = bound_port(fd_);
}

RefusingPort::~RefusingPort() {
  ::close(fd_);
}

std::string RefusingPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

UnansweredPort::UnansweredPort() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail_setup("socket");
  sockaddr_in address = loopback(0);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail_setup("bind");
  }
  // A backlog of 0 holds one connection; the filler takes it and later SYNs go unanswered.
  if (::listen(listen_fd_, 0) != 0) fail_setup("listen");
  port_ = bound_port(listen_fd_);
  // Kept open until the destructor and never accepted, so the listener's queue stays full for the
  // object's whole life.
  filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (filler_fd_ < 0) fail_setup("socket");
  address = loopback(port_);
  if (::connect(filler_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail_setup("connect");
  }
  // connect() returns once the filler's side is established; the listener queues the connection
  // only when it has taken the filler's last ACK, which a loaded machine may do later. Until
  // then the next SYN is still answered, and that client would wait for an answer instead.
  const bool queued = noxar_test::eventually([this] {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(listen_fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
      fail_setup("getsockopt");
    }
    return info.tcpi_unacked >= 1;  // a listener's accept queue length
  });
  if (!queued) fail_setup("the filler connection was never queued");
}

UnansweredPort::~UnansweredPort() {
  ::close(filler_fd_);
  ::close(listen_fd_);
}

std::string UnansweredPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace noxar::fakes

/*
 * Talks HTTP/1.1 with JSON bodies to a WebDriver server on loopback and owns the process of that
 * server. Starting picks a port, spawns the driver and polls its status until it answers; opening
 * a session then stores the id from which the path of each later command is built. Every request
 * opens its own connection and asks the server to close it, so the end of the stream marks the end
 * of the answer. Failures come back as error results.
 */
#include "webdriver_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace noxar::shell::testing {
namespace {

// The caller owns the returned descriptor and must close it; -1 means there is nothing to close.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A driver that stops answering fails the test instead of hanging it.
  const timeval limit{90, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero in the address, which lets the kernel choose a free one; getsockname then
  // tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

Result<HttpAnswer> http_json(int port, const std::string& method, const std::string& path,
                             const JsonValue* body) {
  const int fd = connect_loopback(port);
  if (fd < 0) return fail(std::string("connect: ") + std::strerror(errno));
  const std::string payload = body ? body->dump() : "";
  std::string request = method + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  // Without a body no length is announced, while an empty JSON object still goes out as the two
  // bytes "{}".
  if (body)
    request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
               std::to_string(payload.size()) + "\r\n";
  request += "\r\n" + payload;
  // One send may take only part of the request, so the loop goes on from what was sent.
  // MSG_NOSIGNAL turns a connection the driver has closed into an error here instead of a SIGPIPE
  // that would end the test program.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return fail("send failed");
    }
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    response.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  const auto head_end = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.") || head_end == std::string::npos)
    return fail("malformed answer: " + response.substr(0, 200));
  HttpAnswer answer;
  // In "HTTP/1.1 200 OK" the first space is at 8, so the number is read from 9 and stops at the
  // next space: 200.
  answer.status = std::atoi(response.c_str() + response.find(' ') + 1);
  std::string content = response.substr(head_end + 4);
  // The driver may answer chunked; the JSON body then sits between chunk sizes.
  const std::string head = response.substr(0, head_end);
  if (head.find("chunked") != std::string::npos) {
    std::string joined;
    size_t pos = 0;
    // With "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, five bytes are taken from 3, and pos
    // becomes 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop.
    while (pos < content.size()) {
      const size_t line_end = content.find("\r\n", pos);
      if (line_end == std::string::npos) break;
      const size_t size = std::stoul(content.substr(pos, line_end - pos), nullptr, 16);
      if (size == 0) break;
      joined += content.substr(line_end + 2, size);
      pos = line_end + 2 + size + 2;
    }
    content = joined;
  }
  // With exceptions off, text that is not JSON gives a discarded value instead of a throw; the
  // session calls test is_object before they look inside.
  answer.body = JsonValue::parse(content, nullptr, false);
  return answer;
}

WebDriver::~WebDriver() {
  // The session has to end while the driver still runs to answer the request; only then is the
  // process stopped and reaped.
  if (!session_.empty()) (void)delete_session();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

Status WebDriver::start(const std::string& driver_binary, const std::vector<std::string>& extra_env,
                        const std::string& target) {
  port_ = free_port();
  if (port_ == 0) return fail("no free port");
  const std::string port_arg = "--port=" + std::to_string(port_);
  const std::string target_arg = "--target=" + target;
  std::vector<char*> argv = {const_cast<char*>(driver_binary.c_str()),
                             const_cast<char*>(port_arg.c_str())};
  if (!target.empty()) argv.push_back(const_cast<char*>(target_arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // Inherited entries that an extra one names are dropped first, so no name appears twice. With
  // "HOME=/x" and a bare "NO_AT_BRIDGE", both inherited entries go, and only HOME is added again
  // below because the bare name has no "=".
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& extra : extra_env) replaced |= extra == name || extra.starts_with(name + "=");
    if (!replaced) env_text.push_back(entry);
  }
  for (const auto& extra : extra_env)
    if (extra.find('=') != std::string::npos) env_text.push_back(extra);
  // These pointers lead into env_text, so they are taken only once it is complete: a later
  // push_back could move the strings.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, driver_binary.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    // Keeps the destructor from signalling or waiting for a process that was never started.
    pid_ = -1;
    return fail("cannot start " + driver_binary);
  }
  // The driver takes a moment to listen; ask until it answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A refused connection only means the driver is not listening yet. When the time runs out pid_
  // stays set, and the destructor still stops the process.
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = http_json(port_, "GET", "/status");
    if (status.ok() && status->status == 200) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("driver did not answer");
}

Result<std::string> WebDriver::new_session(const std::string& binary,
                                           const std::vector<std::string>& args) {
  JsonValue caps = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto answer = http_json(port_, "POST", "/session", &caps);
  if (!answer) return std::move(answer).take_error();
  // A missing "value" becomes null here, and contains is false on null, so the one check below
  // covers that case too.
  const JsonValue& value = answer->body.is_object() ? answer->body["value"] : JsonValue();
  if (answer->status != 200 || !value.contains("sessionId"))
    return fail("new session failed: " + answer->body.dump());
  session_ = value["sessionId"].get<std::string>();
  return session_;
}

Result<JsonValue> WebDriver::command(const std::string& method, const std::string& path,
                                     const JsonValue& body) {
  // Needs the id that new_session stored. The body is passed on for POST alone, so the default
  // empty object never goes out with a GET or DELETE.
  auto answer =
      http_json(port_, method, "/session/" + session_ + path, method == "POST" ? &body : nullptr);
  if (!answer) return std::move(answer).take_error();
  if (!answer->body.is_object() || !answer->body.contains("value"))
    return fail("no value in answer: " + answer->body.dump());
  const JsonValue& value = answer->body["value"];
  // A WebDriver error also carries a "value", with its code and message: "no such element" and "x"
  // are returned as "no such element: x".
  if (answer->status != 200)
    return fail(value.is_object() ? value.value("error", std::string()) + ": " +
                                        value.value("message", std::string())
                                  : value.dump());
  return value;
}

Status WebDriver::delete_session() {
  auto answer = http_json(port_, "DELETE", "/session/" + session_);
  // Cleared before the outcome is looked at, so that the destructor does not ask for the same
  // deletion again after a failure.
  session_.clear();
  if (!answer) return std::move(answer).take_error();
  if (answer->status != 200) return fail("delete session failed: " + answer->body.dump());
  return {};
}

}  // namespace noxar::shell::testing

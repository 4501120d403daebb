#pragma once
// The one HTTP client configuration of server preparation and Steam sign-in (libcurl): fixed user
// agent, connect and request time-outs, no redirects, bodies taken as sent. A response hands its
// body out as a stream, so downloads never hold a file in memory. A client and the responses it
// gave share one connection cache: use them from one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "common/shutdown.hpp"
#include "common/version.hpp"

namespace noxar::http {

inline constexpr std::string_view kUserAgent = "Noxar-Launcher/" NOXAR_VERSION_TEXT;
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(600);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  // For requests that set none of their own. Bounds the wait for the answer and each wait for
  // body bytes.
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  // Sleeps the pauses between attempts of http_get; the real clock when null.
  const Clock* clock = nullptr;
  // Once requested, a request waiting for its answer or its body fails at once with
  // kShutdownText.
  const StopSignal* stop = &shutdown_signal();
};

// What a request's time-out bounds.
enum class TimeoutScope {
  kEachWait,       // the wait for the answer and each wait for body bytes: a steady download
                   // of any length goes on
  kWholeExchange,  // everything from sending to the body's end: a peer that drips bytes fails
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https address; sent in its normalised form
  HttpHeaders headers;
  std::string body;  // sent when not empty, or always for POST and PUT
  // For a POST whose body is streamed instead (a file too large to hold): gives the next bytes
  // into the buffer and returns their count, 0 at the end, or -1 to abort the request.
  // `body_size` is the declared Content-Length.
  std::function<std::ptrdiff_t(char*, std::size_t)> body_reader;
  std::uint64_t body_size = 0;
  std::optional<std::chrono::milliseconds> timeout;
  TimeoutScope timeout_scope = TimeoutScope::kEachWait;
};

class HttpResponse {
 public:
  struct Transfer;

  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  ~HttpResponse();
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;

  std::uint16_t status() const;
  bool is_success() const { return status() >= 200 && status() <= 299; }
  // Headers in the order received; values as sent (raw bytes, blanks around them removed).
  const HttpHeaders& headers() const;
  // The first header of that name, ASCII case-insensitive.
  std::optional<std::string> header(std::string_view name) const;

  // Reads up to `size` body bytes; 0 at the end of the body. A failure (reset, time-out, a
  // truncated body) is the HTTP library's text. With nothing pending, the bytes go from the
  // library's buffer straight into `buffer`: the cheapest way to stream a large body.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Like read, without a copy: up to `size` body bytes as a view that stays valid until the next
  // call on this response; empty at the end of the body.
  Result<std::string_view> read_view(std::size_t size);
  // Reads the body, but never more than `limit` bytes. A failure keeps nothing.
  Result<std::string> read_to_string(std::size_t limit);
  // After a failed read: true when the request's time-out ran out, not the connection or the
  // body itself. A body cut short by the bound is an answer that never came, not a malformed one.
  bool timed_out() const;

 private:
  std::unique_ptr<Transfer> transfer_;
};

class HttpClient {
 public:
  struct Shared;

  explicit HttpClient(std::shared_ptr<Shared> shared);

  // Sends the request and returns once the answer's status and headers have arrived, whatever
  // the status; a failure to get an answer is the HTTP library's text.
  Result<HttpResponse> send(const HttpRequest& request) const;

  void sleep(std::chrono::milliseconds duration) const;

 private:
  std::shared_ptr<Shared> shared_;
};

// Fails with "HTTP client: {}" and the library's cause.
Result<HttpClient> build_http_client(HttpClientOptions options = {});

// The address in its normalised (WHATWG serialised) form; the text itself when it does not parse.
std::string normalized_url(std::string_view url);

// GET with "cache-control: no-cache", up to three attempts while no answer arrives (pauses of
// 100 ms and 200 ms); an answer with any status is returned at once. After three failures, or
// one ended by the stop: "Cannot reach {}: {}".
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url,
                              std::chrono::milliseconds timeout,
                              TimeoutScope scope = TimeoutScope::kEachWait);

// "404 Not Found": the number and the status's canonical reason phrase.
std::string status_text(std::uint16_t status);

}  // namespace noxar::http

/*
 * Sends HTTP requests with curl's multi interface on the caller's thread and lets the body be read
 * piece by piece. send sets up a Transfer, drives it until the response head is complete and wraps
 * it in an HttpResponse; after that the transfer moves only while the caller reads. Body bytes go
 * into the buffer of a waiting read or into a limited pending buffer that pauses the transfer when
 * full. The transfers of one client share connections, DNS results and TLS sessions through a
 * share handle they keep alive.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "common/http_status.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace noxar::http {
namespace {

// Body bytes held for the reader before the transfer is paused.
constexpr std::size_t kBufferedBodyLimit = 256 * 1024;
// Longest single sleep while waiting, so a stop request is noticed within about this time even
// when the network is silent.
constexpr std::chrono::milliseconds kPollInterval(200);
constexpr long kReceiveBufferSize = 128 * 1024;

// Line ends are cut only at the back, where header lines carry their CR LF. Text of nothing but
// blanks becomes empty.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// curl opens its sockets without close-on-exec; a started game must not inherit a server
// connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  // The flag is part of the socket call, so no other thread can start a process between opening
  // the socket and marking it.
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Initialises curl once per process and keeps the outcome, so later clients get the same error
// instead of a second try.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

}  // namespace

// Held by the client and by each of its transfers, so a response can outlive the client that sent
// it.
struct HttpClient::Shared {
  HttpClientOptions options;
  CURLSH* share = nullptr;

  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }
};

// State of one exchange, from the request to the last body byte. curl holds pointers to this
// object and to its error buffer, so it must not move while the transfer lives. HttpResponse
// therefore keeps it behind a unique_ptr, and moving a response leaves the Transfer where it is.
struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient::Shared> shared;  // the share handle must outlive the easy handle
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // Owned here because curl does not copy CURLOPT_POSTFIELDS and reads it during the transfer.
  std::string request_body;
  std::function<std::ptrdiff_t(char*, std::size_t)> body_reader;
  std::array<char, CURL_ERROR_SIZE> error{};

  std::uint16_t status = 0;
  HttpHeaders headers;
  bool head_complete = false;
  std::string pending;
  // Count of pending bytes already handed out. Moving this offset avoids shifting the remaining
  // bytes on each read.
  std::size_t pending_offset = 0;
  // While a read waits with nothing pending, body bytes go straight into its buffer: a large
  // download then costs one copy of each byte, not two.
  char* direct = nullptr;
  std::size_t direct_capacity = 0;
  std::size_t direct_filled = 0;
  // Set when on_body refuses a piece; wait_for_body resumes the transfer once the pending bytes
  // are used up.
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string failure;  // set by a time-out or when the multi interface itself fails
  bool timed_out = false;
  std::chrono::milliseconds timeout{0};
  // Set only for a time-out over the whole exchange, where it also caps the waits for body bytes.
  std::optional<std::chrono::steady_clock::time_point> exchange_deadline;

  ~Transfer() {
    // The easy handle must leave the multi handle before either is cleaned up, and the header list
    // is freed after the easy handle that refers to it. The null checks cover a Transfer that send
    // gave up on half way.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }

  // curl calls this with one complete header line at a time. Returning anything but the full size
  // would abort the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim (1xx) answer ends, or the first answer starts.
      transfer->headers.clear();
      transfer->status = 0;
      std::size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        int code = 0;
        // Reads at most three digits after the first blank: "HTTP/1.1 404 Not Found" gives 404.
        // Without a digit the status stays 0.
        for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          code = code * 10 + (line[i] - '0');
        }
        transfer->status = static_cast<std::uint16_t>(code);
      }
    } else if (line == "\r\n" || line == "\n") {
      // An empty line ends a header block, but an interim one does not complete the head: after a
      // 103 and then a 200, send returns with only the headers of the 200.
      if (transfer->status >= 200) transfer->head_complete = true;
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Repeated headers stay separate entries in the order received.
      transfer->headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->head_complete = true;
    const std::size_t total = size * count;
    // A read sets direct only while nothing is pending, which keeps the bytes in order. With room
    // for 10,000 bytes and a piece of 16,000, the first 10,000 go to the reader and 6,000 wait in
    // pending for the next read.
    if (transfer->direct != nullptr && transfer->direct_filled < transfer->direct_capacity) {
      // All of it is taken: curl hands a paused piece over again whole.
      std::size_t take = std::min(total, transfer->direct_capacity - transfer->direct_filled);
      std::memcpy(transfer->direct + transfer->direct_filled, data, take);
      transfer->direct_filled += take;
      transfer->pending.append(data + take, total - take);
      return total;
    }
    // Tested before appending, so the buffer can pass the limit by one piece. The refused piece is
    // not lost, because curl delivers it again after the pause.
    if (transfer->pending.size() - transfer->pending_offset >= kBufferedBodyLimit) {
      transfer->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer->pending.append(data, total);
    return total;
  }

  // Contract for body_reader: it returns the number of bytes it wrote to the buffer, 0 at the end
  // of the body, or a negative number to abort the request.
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::ptrdiff_t got = transfer->body_reader(buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(got);
  }

  // Goes from the most specific text to the most general: a failure noted here, curl's detail
  // message, then the standard text of the result code.
  std::string failure_text() const {
    if (!failure.empty()) return failure;
    if (error[0] != '\0') return std::string(trim_blanks(error.data()));
    return curl_easy_strerror(result);
  }

  // Moves the transfer on by whatever the network offers now.
  void perform() {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      done = true;
      failure = curl_multi_strerror(code);
      return;
    }
    int queued = 0;
    // The end of the transfer is taken from the message queue rather than from the running count,
    // because the message also carries the result code.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done = true;
        result = message->data.result;
      }
    }
  }

  // Waits for network activity; false once the deadline has passed. A stop ends the transfer.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    if (shared->options.stop != nullptr && shared->options.stop->stop_requested()) {
      done = true;
      failure = std::string(kShutdownText);
      // True although the transfer is over: false would make the caller replace the shutdown text
      // with a time-out.
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as passed.
    if (left.count() <= 0) return false;
    // Sleeps even when curl has no socket to watch yet, so the callers' loops do not spin.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min(left, kPollInterval).count()),
                    nullptr);
    return true;
  }

  // The text names the configured limit, not the time measured. Setting done makes the waiting
  // loop end with this failure.
  void time_out(std::string_view waiting_for) {
    done = true;
    timed_out = true;
    failure = "Operation timed out after " + std::to_string(timeout.count()) + " milliseconds " +
              std::string(waiting_for);
  }

  bool has_buffered() const { return pending.size() > pending_offset; }

  // Moves the transfer on until body bytes are pending or in the direct buffer, or the body
  // ended; fails with the transfer's failure.
  Status wait_for_body() {
    // Each wait gets a new deadline: with a limit of 30 seconds, a body may take minutes as long
    // as no single gap reaches 30 seconds. A deadline for the whole exchange cuts this short.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (exchange_deadline) deadline = std::min(deadline, *exchange_deadline);
    while (!has_buffered() && direct_filled == 0) {
      // Everything pending has been handed out by now, so the buffer can start again from the
      // front. Views returned earlier by read_view end here.
      pending.clear();
      pending_offset = 0;
      if (paused) {
        // Cleared before the call because curl may run on_body inside curl_easy_pause, which can
        // fill the buffers or pause again. The loop then looks at the buffers before it does
        // anything else.
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      // Reached only with empty buffers, so bytes that arrived before a failure are delivered
      // before the failure is reported. Success with nothing buffered marks the end of the body.
      if (done) {
        if (!failure.empty() || result != CURLE_OK) return fail(failure_text());
        return {};
      }
      perform();
      // Sleeps only when perform brought neither bytes nor an end nor a pause. After a time-out
      // the next turn of the loop returns the failure.
      if (!has_buffered() && direct_filled == 0 && !done && !paused && !wait_until(deadline)) {
        time_out("without data");
      }
    }
    return {};
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// The destructor and the moves are defined here because deleting a Transfer needs its full type.
HttpResponse::~HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

std::uint16_t HttpResponse::status() const {
  return transfer_->status;
}

const HttpHeaders& HttpResponse::headers() const {
  return transfer_->headers;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : transfer_->headers) {
    // Header names match without regard to case, and the first match wins.
    if (text::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

// May return fewer bytes than asked for; 0 means the end of the body, unless size is 0. Pending
// bytes are served first, and only an empty buffer lets curl write straight into the caller's
// memory.
Result<std::size_t> HttpResponse::read(char* buffer, std::size_t size) {
  Transfer& t = *transfer_;
  if (size == 0 || t.has_buffered()) {
    auto view = read_view(size);
    if (!view.ok()) return std::move(view).take_error();
    if (!view->empty()) std::memcpy(buffer, view->data(), view->size());
    return view->size();
  }
  t.direct = buffer;
  t.direct_capacity = size;
  t.direct_filled = 0;
  Status waited = t.wait_for_body();
  const std::size_t filled = t.direct_filled;
  // Reset before any return: the buffer belongs to the caller, and a later perform must not write
  // into it.
  t.direct = nullptr;
  t.direct_capacity = 0;
  t.direct_filled = 0;
  // Fails only with nothing filled: bytes that came before a failure are handed out first.
  if (!waited.ok()) return std::move(waited).take_error();
  return filled;
}

bool HttpResponse::timed_out() const {
  // Covers the deadlines kept here as well as curl's own, such as the connect time-out.
  return transfer_->timed_out || transfer_->result == CURLE_OPERATION_TIMEDOUT;
}

// Hands out pending bytes without copying them. The view points into the transfer's buffer and
// holds only until the next read; an empty view for a size above 0 means the end of the body.
Result<std::string_view> HttpResponse::read_view(std::size_t size) {
  Transfer& t = *transfer_;
  NOXAR_TRY(t.wait_for_body());
  std::size_t count = std::min(size, t.pending.size() - t.pending_offset);
  std::string_view view(t.pending.data() + t.pending_offset, count);
  t.pending_offset += count;
  return view;
}

// A longer body is cut at the limit without an error: with a limit of 10, a body of 25 bytes gives
// its first 10. A failure part way discards what was already collected.
Result<std::string> HttpResponse::read_to_string(std::size_t limit) {
  std::string body;
  std::array<char, 65536> chunk;
  while (body.size() < limit) {
    auto got = read(chunk.data(), std::min(chunk.size(), limit - body.size()));
    if (!got.ok()) return std::move(got).take_error();
    if (*got == 0) break;
    body.append(chunk.data(), *got);
  }
  return body;
}

HttpClient::HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

void HttpClient::sleep(std::chrono::milliseconds duration) const {
  const Clock* clock = shared_->options.clock;
  (clock != nullptr ? *clock : system_clock()).sleep_for(duration);
}

// Returns once the head is complete, with the body still to be read. An answer with any status,
// 404 and 500 included, is a success here; errors are reserved for transfers that brought no
// complete head.
Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  auto transfer = std::make_unique<HttpResponse::Transfer>();
  HttpResponse::Transfer& t = *transfer;
  t.shared = shared_;
  t.easy = curl_easy_init();
  t.multi = curl_multi_init();
  if (t.easy == nullptr || t.multi == nullptr) return fail("cannot create an HTTP transfer");

  const HttpClientOptions& options = shared_->options;
  // The request time-out bounds the wait for the answer and every wait for body bytes, not the
  // whole body: a large download on a slow but steady connection must not fail.
  t.timeout = request.timeout.value_or(options.request_timeout);
  CURL* easy = t.easy;
  // curl's own URL parser differs from the WHATWG rules the addresses were checked by; the
  // serialised form reads the same under both.
  curl_easy_setopt(easy, CURLOPT_URL, normalized_url(request.url).c_str());
  // Keeps curl from following other schemes it may support, such as file or ftp.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  // Stops curl from using signals for its time-outs, which do not mix with a program that has
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent.data());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout.count()));
  // A redirect comes back to the caller as a 3xx answer with its headers.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // No Accept-Encoding is sent and nothing is decoded: bodies are hashed exactly as served.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error.data());
  // A proxy's answer to CONNECT would otherwise read as the server's status.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  // curl's 16 KiB default costs a callback and a system call per 16 KiB of a large download.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* list = curl_slist_append(t.header_list, line.c_str());
    // On failure curl leaves the old list as it was, so it stays in t.header_list and is freed
    // with the transfer.
    if (list == nullptr) return fail("cannot build HTTP request headers");
    t.header_list = list;
  }
  // Without a body there is nothing to expect a "100 Continue" for; with one, send it at once.
  curl_slist* list = curl_slist_append(t.header_list, "Expect:");
  if (list != nullptr) t.header_list = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    t.request_body = request.body;
    if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" && request.body_reader) {
      // The body is pulled from the reader while it is sent, so its size must be known in advance
      // and match what the reader delivers.
      t.body_reader = request.body_reader;
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpResponse::Transfer::on_read);
      curl_easy_setopt(easy, CURLOPT_READDATA, &t);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body_size));
    } else if (request.method == "POST" || !request.body.empty()) {
      // The length is set separately, so zero bytes inside the body are sent too. An empty POST
      // also takes this path and announces a length of 0.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.request_body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.request_body.size()));
    }
    if (request.method != "POST" && request.method != "HEAD") {
      // Replaces only the method word. Setting a body above makes curl prepare a POST, so a PUT
      // with a body is sent like a POST under the name PUT.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  if (CURLMcode code = curl_multi_add_handle(t.multi, easy); code != CURLM_OK) {
    return fail(curl_multi_strerror(code));
  }
  const auto deadline = std::chrono::steady_clock::now() + t.timeout;
  // Body reads then share what the head left over: with a limit of 10 seconds and a head after 4,
  // 6 seconds remain for the body.
  if (request.timeout_scope == TimeoutScope::kWholeExchange) t.exchange_deadline = deadline;
  while (!t.head_complete && !t.done) {
    t.perform();
    if (!t.head_complete && !t.done && !t.wait_until(deadline)) t.time_out("without an answer");
  }
  // A transfer that failed after its head was complete is still returned; reading the body then
  // reports the failure.
  if (!t.head_complete) {
    if (!t.failure.empty() || t.result != CURLE_OK) return fail(t.failure_text());
    return fail("the server sent no answer");
  }
  return HttpResponse(std::move(transfer));
}

Result<HttpClient> build_http_client(HttpClientOptions options) {
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return fail("HTTP client: " + std::string(curl_easy_strerror(code)));
  }
  auto shared = std::make_shared<HttpClient::Shared>();
  shared->options = std::move(options);
  shared->share = curl_share_init();
  if (shared->share == nullptr) return fail("HTTP client: cannot create the connection cache");
  // Each request has its own multi handle, whose connection cache would end with it. Keeping these
  // three in the share lets a later request reuse them.
  for (curl_lock_data data :
       {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
        code != CURLSHE_OK) {
      return fail("HTTP client: " + std::string(curl_share_strerror(code)));
    }
  }
  return HttpClient(std::move(shared));
}

// An address that does not parse comes back unchanged, so it can still be shown in an error
// message.
std::string normalized_url(std::string_view url) {
  auto parsed = common::Url::parse(url);
  return parsed.ok() ? parsed->href() : std::string(url);
}

// Tries up to three times, but only when no answer came: a response with any status is returned at
// once, and failures while its body is read are not retried. Each attempt gets the full time-out,
// so a limit of 10 seconds can take a little over 30 in all.
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url,
                              std::chrono::milliseconds timeout, TimeoutScope scope) {
  static constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(100),
                                                          std::chrono::milliseconds(200)};
  HttpRequest request;
  request.url = std::string(url);
  request.headers = {{"cache-control", "no-cache"}};
  request.timeout = timeout;
  request.timeout_scope = scope;
  std::string last_failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto response = client.send(request);
    if (response.ok()) return response;
    last_failure = response.error();
    // A stop is recognised by its text, which wait_until sets; without this check the shutdown
    // would wait for more attempts.
    if (last_failure == kShutdownText) break;
    // No pause follows the last attempt, and kPauses has entries for the first two only.
    if (attempt < 2) client.sleep(kPauses[attempt]);
  }
  return fail("Cannot reach " + normalized_url(url) + ": " + last_failure);
}

// A code without a known phrase keeps its number and gets a placeholder text.
std::string status_text(std::uint16_t status) {
  std::string_view reason = http::reason_phrase(status);
  return std::to_string(status) + " " +
         std::string(reason.empty() ? std::string_view("<unknown status code>") : reason);
}

}  // namespace noxar::http

/*
 * Collects the end of what arrives on a descriptor: a detached thread reads until end of file or
 * an error and appends to a shared ErrorTail, while other threads may wait for the close and take
 * the text. One mutex guards both the bytes and the closed flag.
 */
#include "platform/error_tail.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace noxar::platform {

void ErrorTail::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  tail_.append(bytes);
  // Cut by bytes from the front, so the kept text may begin in the middle of a line.
  if (tail_.size() > kErrorOutputBytes) tail_.erase(0, tail_.size() - kErrorOutputBytes);
}

void ErrorTail::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  closed_changed_.notify_all();
}

bool ErrorTail::wait_closed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return closed_changed_.wait_for(lock, limit, [this] { return closed_; });
}

std::string ErrorTail::text() const {
  std::string tail;
  {
    std::lock_guard lock(mutex_);
    tail = tail_;
  }
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  std::size_t start = tail.size();
  std::size_t lines = 0;
  // Steps back one newline at a time. With a limit of 2, "a\nb\nc" stops at the newline after a
  // and gives "b\nc".
  while (start > 0) {
    const std::size_t line_end = tail.rfind('\n', start - 1);
    if (line_end == std::string::npos) {
      start = 0;
    } else if (++lines == kErrorOutputLines) {
      start = line_end + 1;
    } else {
      start = line_end;
      continue;
    }
    break;
  }
  return tail.substr(start);
}

// Takes over fd, which is closed on both paths; the thread's copy of the pointer keeps the tail
// alive.
void read_into_tail(int fd, std::shared_ptr<ErrorTail> tail) {
  try {
    std::thread([fd, tail] {
      char buffer[4096];
      while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        tail->append(std::string_view(buffer, static_cast<std::size_t>(got)));
      }
      ::close(fd);
      tail->close();
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the output is not kept.
    ::close(fd);
    tail->close();
  }
}

}  // namespace noxar::platform

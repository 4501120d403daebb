#pragma once
// The last lines a process wrote to a stream, bounded however much it writes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace noxar::platform {

inline constexpr std::size_t kErrorOutputLines = 20;
inline constexpr std::size_t kErrorOutputBytes = 4096;

class ErrorTail {
 public:
  void append(std::string_view bytes);
  // At most kErrorOutputLines whole or cut lines, kErrorOutputBytes bytes, without the last
  // line end.
  std::string text() const;
  // Every writer closed the stream.
  void close();
  // Waits at most `limit` for close; whether it came.
  bool wait_closed(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable closed_changed_;
  std::string tail_;
  bool closed_ = false;
};

// Reads `fd` until its end on a detached thread into `tail`, then closes it.
void read_into_tail(int fd, std::shared_ptr<ErrorTail> tail);

}  // namespace noxar::platform

#include "session/launcher_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

namespace noxar::session {
namespace {

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Two writers that both saw a large log would both move it: the second move would put the fresh
// log, a line long, over the generation the first had just kept. Only the launcher writes its log
// (one instance per user), so deciding and moving under one lock in the process is enough.
std::mutex& rotation_mutex() {
  static std::mutex* const mutex = new std::mutex();  // never destroyed: late writers at exit
  return *mutex;
}

void rotate_if_large(const std::filesystem::path& log_path) {
  std::lock_guard lock(rotation_mutex());
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(log_path, ec);
  if (ec || size <= kLogRotateBytes) return;
  std::filesystem::rename(log_path, log_path.parent_path() / "launcher.previous.log", ec);
}

}  // namespace

void append_log_line(const SessionState& session, std::string_view message) {
  append_log_line_at(session, message, unix_seconds_now());
}

void append_log_line_at(const SessionState& session, std::string_view message,
                        std::uint64_t unix_seconds) {
  const std::filesystem::path& log_path = session.log_path();
  std::error_code ec;
  std::filesystem::create_directories(log_path.parent_path(), ec);
  rotate_if_large(log_path);

  const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = std::to_string(unix_seconds);
  line += ' ';
  line.append(message);
  line += '\n';
  // One write with O_APPEND keeps lines of concurrent writers whole.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace noxar::session

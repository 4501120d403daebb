#include "crash_reports/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.hpp"

namespace noxar::crash_reports {

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::optional<std::size_t> below) {
  // Plain descriptors: a stream reading a folder throws instead of failing.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (below && text.size() >= *below) return std::nullopt;
  }
}

}  // namespace noxar::crash_reports

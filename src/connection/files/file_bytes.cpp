#include "connection/files/file_bytes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.hpp"

namespace noxar::connection {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(platform::system_error_text(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(platform::system_error_text(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace noxar::connection

#include "crash_reports/file_hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/sha256.hpp"

namespace noxar::crash_reports {

std::optional<std::string> hash_file_sha256(const std::filesystem::path& path, std::uint64_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  // A folder opens fine but cannot be read; the read below reports it.
  if (static_cast<std::uint64_t>(info.st_size) > cap) return std::nullopt;

  common::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hash.finish_hex();
}

}  // namespace noxar::crash_reports

#pragma once
// Timing helpers and test files shared by the benchmark programs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace noxar::bench {

template <class Fn>
double seconds_of(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value of the rounds (the upper one of two middles).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Writes `size` pseudo-random bytes (the same for the same seed) to `path`, handing each block
// written to `on_block(data, count)`. False when the file cannot be created or written.
template <class OnBlock>
bool write_payload(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed,
                   OnBlock&& on_block) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
  bool written_all = true;
  for (std::uint64_t written = 0; written < size && written_all;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::size_t count = std::min<std::uint64_t>(block.size() * 8, size - written);
    written_all = ::write(fd, block.data(), count) == static_cast<ssize_t>(count);
    on_block(static_cast<const void*>(block.data()), count);
    written += count;
  }
  return ::close(fd) == 0 && written_all;
}

}  // namespace noxar::bench

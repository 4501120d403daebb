#include "common/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace noxar {
namespace {

class OsRandom : public RandomSource {
 public:
  Status fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(std::strerror(errno));
      }
      done += static_cast<std::size_t>(got);
    }
    return {};
  }
};

}  // namespace

RandomSource& os_random() {
  // Never destroyed: threads still running while the process ends draw from it.
  static OsRandom* const source = new OsRandom();
  return *source;
}

Status FakeRandom::fill(std::span<std::uint8_t> out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& byte : out) {
    // splitmix64: a repeatable stream, not a secure one.
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    byte = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
  return {};
}

}  // namespace noxar

/*
 * Spreads indexed work over helper threads and the caller, each drawing its next index from one
 * shared atomic counter, so a slow item does not hold up the others.
 */
#include "common/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace noxar::common {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return std::max(std::thread::hardware_concurrency(), 1u);
  }
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

unsigned hashing_threads(unsigned cap) {
  return std::clamp(usable_cores(), 1u, std::max(cap, 1u));
}

void for_each_index(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  // The caller counts as one of the threads: 3 items with 8 threads allowed give 2 helpers.
  // Subtracting 0 for an empty count keeps the unsigned result from wrapping.
  const std::size_t helpers = std::min<std::size_t>(count, std::max(threads, 1u)) - (count > 0);
  std::vector<std::thread> workers;
  workers.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      workers.emplace_back(drain);
    } catch (const std::system_error&) {
      break;
    }
  }
  drain();
  for (auto& worker : workers) worker.join();
}

}  // namespace noxar::common

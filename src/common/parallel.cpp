#include "common/parallel.hpp"

#include <sched.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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

unsigned idle_cores(unsigned usable, unsigned online, unsigned runnable) {
  online = std::max({online, usable, 1u});
  const unsigned others = runnable > 0 ? runnable - 1 : 0;
  // Others' share of this process's CPUs, rounded up: a half-claimed core is no free core.
  const unsigned long long claimed =
      (static_cast<unsigned long long>(others) * usable + online - 1) / online;
  return usable > claimed + 1 ? static_cast<unsigned>(usable - claimed - 1) : 0;
}

unsigned idle_cores_now() {
  const unsigned usable = usable_cores();
  // The fourth field of /proc/loadavg: threads runnable now, out of all threads.
  unsigned runnable = 1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "re")) {
    if (std::fscanf(file, "%*s %*s %*s %u", &runnable) != 1) runnable = 1;
    std::fclose(file);
  }
  return idle_cores(usable, static_cast<unsigned>(std::max(::get_nprocs(), 1)), runnable);
}

void for_each_index(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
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

#pragma once
// Timing helpers and test files shared by the benchmark programs.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// The CPUs this process may run on, in ascending order.
inline std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// A CPU list as taskset writes it ("2,3", "2-5,7"); empty when it does not read as one.
inline std::vector<int> parse_cpu_list(const std::string& text) {
  std::vector<int> cpus;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    const std::size_t dash = part.find('-');
    char* rest = nullptr;
    const long first = std::strtol(part.c_str(), &rest, 10);
    long last = first;
    if (dash != std::string::npos) last = std::strtol(part.c_str() + dash + 1, &rest, 10);
    if (part.empty() || *rest != '\0' || first < 0 || last < first || last >= CPU_SETSIZE) {
      return {};
    }
    for (long cpu = first; cpu <= last; ++cpu) cpus.push_back(static_cast<int>(cpu));
    at = end + 1;
  }
  return cpus;
}

inline cpu_set_t cpu_set_of(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

// Moves every thread of this process onto `cpus`, except those already held to CPUs within
// `apart` (a fake server's threads); threads and processes it starts later inherit them. False
// when a thread could not be moved.
inline bool pin_process(const std::vector<int>& cpus, const std::vector<int>& apart = {}) {
  const cpu_set_t set = cpu_set_of(cpus);
  const cpu_set_t kept = cpu_set_of(apart);
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool all = true;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atol(task->d_name));
    cpu_set_t now;
    if (!apart.empty() && ::sched_getaffinity(tid, sizeof now, &now) == 0) {
      cpu_set_t outside;
      CPU_OR(&outside, &now, &kept);
      if (CPU_EQUAL(&outside, &kept)) continue;  // every CPU it may use is one of `apart`
    }
    // A thread that ended meanwhile (a served connection's) needs no moving.
    all = (::sched_setaffinity(tid, sizeof set, &set) == 0 || errno == ESRCH) && all;
  }
  ::closedir(tasks);
  return all;
}

// The ids of this process's threads.
inline std::vector<pid_t> thread_ids() {
  std::vector<pid_t> ids;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atol(task->d_name)));
  }
  ::closedir(tasks);
  return ids;
}

// Moves the threads that are not in `before` onto `cpus`: those a fake server started, whose
// own threads then start there too.
inline bool pin_threads_since(const std::vector<pid_t>& before, const std::vector<int>& cpus) {
  const cpu_set_t set = cpu_set_of(cpus);
  bool all = true;
  for (pid_t tid : thread_ids()) {
    if (std::find(before.begin(), before.end(), tid) != before.end()) continue;
    all = ::sched_setaffinity(tid, sizeof set, &set) == 0 && all;
  }
  return all;
}

// "2,3" for the CPUs given.
inline std::string cpu_list_text(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string load_average_text() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace noxar::bench

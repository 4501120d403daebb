// /proc/<pid>/maps, /proc/<pid>/status and /proc/<pid>/stat text as the crash watcher reads it:
// any bytes give a list whose lines, written again in the kernel's form, read back the same; every
// module covers mappings that were listed; a stack copy lies inside one readable mapping, within
// the limit, and outside the argument area.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "crash_capture/proc_maps.hpp"

using namespace noxar::crash_capture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto maps = parse_proc_maps(text);
  std::string written;
  for (const Mapping& m : maps) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%" PRIx64 "-%" PRIx64 " %c%c%cp %" PRIx64 " 00:00 %" PRIu64 " ", m.start, m.end,
                  m.readable ? 'r' : '-', m.writable ? 'w' : '-', m.executable ? 'x' : '-',
                  m.offset, m.inode);
    written += line;
    written += m.path;
    written += '\n';
  }
  const auto again = parse_proc_maps(written);
  if (again.size() != maps.size()) __builtin_trap();
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Mapping& a = maps[i];
    const Mapping& b = again[i];
    if (a.start != b.start || a.end != b.end || a.offset != b.offset || a.inode != b.inode ||
        a.readable != b.readable || a.writable != b.writable || a.executable != b.executable) {
      __builtin_trap();
    }
  }
  for (const ModuleRange& module : modules_from_maps(maps)) {
    if (module.path.empty() || (module.size > 0 && module_at({module}, module.base) == nullptr)) {
      __builtin_trap();
    }
  }
  const auto area = parse_argument_area(text);
  if (area && (area->arg_start == 0 || area->env_end < area->arg_start)) __builtin_trap();
  for (std::size_t i = 0; i < maps.size() && i < 64; ++i) {
    for (std::uint64_t sp : {maps[i].start - 1, maps[i].start + 200, maps[i].end - 1}) {
      const MemoryRange range = stack_range(maps, sp, area);
      if (range.size == 0) continue;
      if (range.size > kStackCopyLimit) __builtin_trap();
      bool inside = false;
      for (const Mapping& m : maps) {
        inside = inside || (m.readable && m.start <= range.start &&
                            range.size <= m.end - range.start && (area || m.path != "[stack]"));
      }
      if (!inside) __builtin_trap();
      if (area && range.start < area->env_end && area->arg_start < range.start + range.size) {
        __builtin_trap();
      }
    }
  }
  if (const auto dispositions = parse_signal_dispositions(text)) {
    for (int signal = 0; signal <= 65; ++signal) (void)signal_unhandled(*dispositions, signal);
  }
  return 0;
}

/*
 * Turns the text of /proc files into values and answers questions about a process's memory from
 * them. Mapping lines become a list, from which modules are grouped and stack ranges are chosen;
 * both walk the list once and rely on the kernel's ascending address order. The status and stat
 * parsers supply the signal masks and the argument area, the latter limiting what stack_range
 * hands out. Parsers return nothing on malformed fields they need, except that the mapping list
 * keeps what came before the bad line.
 */
#include "crash_capture/proc_maps.hpp"

#include <algorithm>
#include <charconv>

#include "common/text.hpp"

namespace noxar::crash_capture {

namespace {

bool parse_hex(std::string_view text, std::uint64_t& out) {
  // Sixteen hex digits fill 64 bits. Requiring the parse to end at the text's end refuses trailing
  // characters.
  if (text.empty() || text.size() > 16) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_dec(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
  return error == std::errc() && end == text.data() + text.size();
}

// The next blank-separated field; `text` moves past it.
std::string_view next_field(std::string_view& text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(begin);
  // Without a further blank, find gives npos and the minimum turns it into the rest of the text.
  const auto end = std::min(text.find(' '), text.size());
  std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

std::optional<Mapping> parse_line(std::string_view line) {
  Mapping m;
  const std::string_view range = next_field(line);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos || !parse_hex(range.substr(0, dash), m.start) ||
      !parse_hex(range.substr(dash + 1), m.end) || m.end < m.start) {
    return std::nullopt;
  }
  const std::string_view perms = next_field(line);
  if (perms.size() != 4) return std::nullopt;
  m.readable = perms[0] == 'r';
  m.writable = perms[1] == 'w';
  m.executable = perms[2] == 'x';
  if (!parse_hex(next_field(line), m.offset)) return std::nullopt;
  // The device is not kept; its colon only confirms that the fields are lined up.
  const std::string_view device = next_field(line);
  if (device.find(':') == std::string_view::npos) return std::nullopt;
  if (!parse_dec(next_field(line), m.inode)) return std::nullopt;
  // The path is the whole remainder of the line, so blanks inside a file name survive.
  const auto path_begin = line.find_first_not_of(' ');
  if (path_begin != std::string_view::npos) m.path = std::string(line.substr(path_begin));
  return m;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return text::lossy_utf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The key must open a line and includes its colon, so a longer name with the same beginning does
// not match.
std::optional<std::uint64_t> mask_after(std::string_view status, std::string_view key) {
  std::size_t at = 0;
  while (at < status.size()) {
    const auto end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t mask = 0;
    if (!parse_hex(line, mask)) return std::nullopt;
    return mask;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Mapping> parse_proc_maps(std::string_view text) {
  std::vector<Mapping> maps;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    auto mapping = parse_line(line);
    if (!mapping) break;
    maps.push_back(std::move(*mapping));
  }
  return maps;
}

// One file mapped at 0x1000-0x2000 (offset 0) and 0x2000-0x5000 (offset 0x1000, executable) gives
// one module with base 0x1000 and size 0x4000.
std::vector<ModuleRange> modules_from_maps(const std::vector<Mapping>& maps) {
  std::vector<ModuleRange> modules;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Mapping& first = maps[i];
    // Offset 0 opens a module. Names such as "[stack]" lack the leading slash and are passed over.
    if (first.path.empty() || first.path.front() != '/' || first.offset != 0) continue;
    bool executable = first.executable;
    std::uint64_t end = first.end;
    std::size_t j = i + 1;
    // A library's segments sit side by side, sometimes with an anonymous gap (its .bss) between.
    for (; j < maps.size(); ++j) {
      // A gap is stepped over only if the same file goes on right after it; otherwise it would
      // pull unrelated anonymous memory into the module.
      if (maps[j].path.empty() && maps[j].inode == 0 && j + 1 < maps.size() &&
          maps[j + 1].path == first.path && maps[j + 1].inode == first.inode &&
          maps[j + 1].offset != 0) {
        continue;
      }
      // A second mapping from offset 0 ends the run, so a file loaded twice gives two modules.
      if (maps[j].path != first.path || maps[j].inode != first.inode || maps[j].offset == 0) break;
      executable = executable || maps[j].executable;
      end = std::max(end, maps[j].end);
    }
    if (executable) {
      modules.push_back({first.path, last_component(first.path), first.start, end - first.start});
    }
    // j is the first mapping not taken; the loop's increment lands on it again.
    i = j - 1;
  }
  std::sort(modules.begin(), modules.end(),
            [](const ModuleRange& a, const ModuleRange& b) { return a.base < b.base; });
  return modules;
}

const ModuleRange* module_at(const std::vector<ModuleRange>& modules, std::uint64_t address) {
  for (const ModuleRange& m : modules) {
    // A range whose end would wrap past 64 bits is taken to reach the top of the address space.
    const std::uint64_t end = m.base + m.size < m.base ? UINT64_MAX : m.base + m.size;
    if (m.base <= address && address < end) return &m;
  }
  return nullptr;
}

std::optional<SignalDispositions> parse_signal_dispositions(std::string_view status) {
  const auto caught = mask_after(status, "SigCgt:");
  const auto ignored = mask_after(status, "SigIgn:");
  if (!caught || !ignored) return std::nullopt;
  return SignalDispositions{*caught, *ignored};
}

bool signal_unhandled(const SignalDispositions& dispositions, int signal) {
  if (signal < 1 || signal > 64) return false;
  // Signal 11 is bit 10, mask 0x400. The range check above keeps the shift within 0 to 63.
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  return (dispositions.caught & bit) == 0 && (dispositions.ignored & bit) == 0;
}

std::optional<ArgumentArea> parse_argument_area(std::string_view stat) {
  // The command name (field 2) is in parentheses and may hold blanks and parentheses itself.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  std::uint64_t arg_start = 0;
  std::uint64_t env_end = 0;
  // Counting starts at 3 because the text after the name begins with the third field. If the line
  // is too short, the value is empty and parse_dec refuses it.
  for (int field = 3; field <= 51; ++field) {
    const std::string_view value = next_field(rest);
    if (field == 48 && !parse_dec(value, arg_start)) return std::nullopt;
    if (field == 51 && !parse_dec(value, env_end)) return std::nullopt;
  }
  if (arg_start == 0 || env_end < arg_start) return std::nullopt;
  return ArgumentArea{arg_start, env_end};
}

MemoryRange stack_range(const std::vector<Mapping>& maps, std::uint64_t sp,
                        const std::optional<ArgumentArea>& area) {
  // Leaf functions may use the bytes just below the stack pointer.
  constexpr std::uint64_t kRedZone = 128;
  // The kernel keeps this much unmapped below a growing stack; a thread's guard is smaller.
  constexpr std::uint64_t kGuardGap = 1u << 20;
  const Mapping* stack = nullptr;
  std::uint64_t start = 0;
  for (const Mapping& m : maps) {
    // The first readable mapping that ends above the pointer decides the answer, hence the
    // unconditional break below; mappings after it lie higher still.
    if (m.end <= sp || !m.readable) continue;  // below, or a guard page
    if (m.start <= sp) {
      stack = &m;
      // In a mapping from 0x7000, a pointer of 0x7100 starts the copy at 0x7080, while 0x7010
      // starts it at 0x7000, as the red zone may not reach below the mapping.
      start = sp - m.start >= kRedZone ? sp - kRedZone : m.start;
    } else if (m.writable && m.start - sp <= kGuardGap) {
      stack = &m;
      start = m.start;
    }
    break;
  }
  if (stack == nullptr) return {};
  std::uint64_t end = start + std::min(stack->end - start, kStackCopyLimit);
  if (!area) {
    // Without the area's bounds the strings cannot be cut out, so the main stack is withheld
    // whole; other stacks are still copied.
    if (stack->path == "[stack]") return {};
  } else if (area->arg_start < end && start < area->env_end) {
    // A copy of 0x1000-0x9000 with arg_start 0x8000 shrinks to 0x7000 bytes. When start already
    // lies inside the area, the maximum makes the range empty instead of negative.
    end = std::max(start, area->arg_start);
  }
  return {start, end - start};
}

}  // namespace noxar::crash_capture

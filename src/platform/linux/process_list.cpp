/*
 * Lists running processes from /proc as quoted CSV lines. run_process_list reads all switches
 * first, so a bad one ends the call before /proc is opened. read_process then gives the name and
 * memory of each numeric entry, or nothing for a process that ended between the directory read and
 * the file reads. The lines are gathered before the header is written, because an empty list gets
 * the INFO line instead.
 */
#include "platform/process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {

namespace {

constexpr std::size_t kCommLength = 15;  // the kernel keeps at most this much of a name

// Reads until end of file rather than by size, since files under /proc report none. A read error
// after opening returns what was gathered, possibly an empty string.
std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    // Checked after the append, so the result can pass the limit by up to one buffer.
    if (data.size() > 65536) break;
  }
  ::close(fd);
  return data;
}

struct ProcessInfo {
  std::string image;
  std::uint64_t resident_kib = 0;
};

// Name, state and memory of one process; none when it is gone or has already ended (a zombie
// is not a running process, and the tool never lists one).
std::optional<ProcessInfo> read_process(const std::string& pid) {
  const std::string base = "/proc/" + pid + "/";
  auto stat = read_small_file(base + "stat");
  if (!stat) return std::nullopt;
  // The name may itself hold parentheses, so it runs from the first "(" to the last ")": "4242 (a)
  // b) S 1" gives "a) b". The state letter stands two places after the last one, and must exist.
  const std::size_t open = stat->find('(');
  const std::size_t close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= stat->size()) {
    return std::nullopt;
  }
  const char state = (*stat)[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;
  ProcessInfo info;
  info.image = stat->substr(open + 1, close - open - 1);
  // A name of exactly this length may be complete or cut, so the command line decides.
  if (info.image.size() >= kCommLength) {
    // Long names are cut; the program's own name as it was started is complete.
    if (auto cmdline = read_small_file(base + "cmdline")) {
      // Arguments in cmdline are separated by NUL characters, so the first one ends there.
      std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
      // Both separators count, as argv[0] can be a Windows path.
      const std::size_t slash = argv0.find_last_of("/\\");
      if (slash != std::string::npos) argv0 = argv0.substr(slash + 1);
      // A process can set argv[0] freely, so it is taken only when it extends the known name:
      // "SkyrimSELaunche" becomes "SkyrimSELauncher.exe".
      if (argv0.size() > info.image.size() &&
          argv0.compare(0, info.image.size(), info.image) == 0) {
        info.image = argv0;
      }
    }
  }
  if (auto status = read_small_file(base + "status")) {
    // A process without this line, such as a kernel thread, keeps 0. strtoull skips the blanks
    // after the label and stops at the unit.
    const std::size_t at = status->find("VmRSS:");
    if (at != std::string::npos)
      info.resident_kib = std::strtoull(status->c_str() + at + 6, nullptr, 10);
  }
  return info;
}

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// 1234567 gets them at 6 and 3 left, giving "1,234,567".
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string csv_field(std::string_view field) {
  return "\"" + std::string(field) + "\"";
}

// A bad switch is a result with exit code 1, not a failed Result; that is kept for an unreadable
// /proc.
ToolOutput invalid_argument(std::string_view arg) {
  ToolOutput output;
  output.exit_code = 1;
  output.err = "ERROR: Invalid argument/option - '" + std::string(arg) +
               "'.\r\nType \"TASKLIST /?\" for usage.\r\n";
  return output;
}

}  // namespace

Result<ToolOutput> run_process_list(const std::vector<std::string>& args) {
  std::optional<std::string> image_filter;
  bool header = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string option = text::ascii_lower(args[i]);
    if (option == "/nh") {
      header = false;
    } else if (option == "/fo" && i + 1 < args.size()) {
      // A switch given last without its value misses this branch and is reported itself; here the
      // wrong value is reported.
      if (text::ascii_lower(args[++i]) != "csv") return invalid_argument(args[i]);
    } else if (option == "/fi" && i + 1 < args.size()) {
      const std::string& filter = args[++i];
      const std::string lowered = text::ascii_lower(filter);
      constexpr std::string_view kPrefix = "imagename eq ";
      if (lowered.compare(0, kPrefix.size(), kPrefix) != 0) return invalid_argument(filter);
      // Cut from the original text, which is possible because ASCII lowering keeps the length. A
      // repeated filter replaces the earlier one.
      image_filter = filter.substr(kPrefix.size());
    } else {
      return invalid_argument(args[i]);
    }
  }

  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return fail(system_error_text(errno));

  ToolOutput output;
  std::string lines;
  while (dirent* entry = ::readdir(proc.get())) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    auto info = read_process(std::string(name));
    if (!info) continue;
    if (image_filter && !text::ascii_iequals(info->image, *image_filter)) continue;
    lines += csv_field(info->image) + "," + csv_field(name) + "," + csv_field("Console") + "," +
             csv_field("1") + "," + csv_field(grouped(info->resident_kib) + " K") + "\r\n";
  }
  // No match still counts as success: the exit code stays 0, and the header is left out even when
  // wanted.
  if (lines.empty()) {
    output.out = "INFO: No tasks are running which match the specified criteria.\r\n";
    return output;
  }
  if (header) {
    output.out = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
  }
  output.out += lines;
  return output;
}

}  // namespace noxar::platform

/*
 * Finds the executable for a program name and recognises Windows programs by their first bytes. A
 * name with a slash is checked as it stands, while a bare name is tried in each PATH folder in
 * order until one fits.
 */
#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <variant>

#include "platform/file_read.hpp"

namespace noxar::platform {

namespace fs = std::filesystem;

namespace {

// The type check is needed because folders usually carry execute permission too.
bool is_executable_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool has_slash(const fs::path& program) {
  return program.native().find('/') != std::string::npos;
}

}  // namespace

std::optional<fs::path> find_program(const fs::path& program, const Environment& environment) {
  if (program.empty()) return std::nullopt;
  if (has_slash(program)) {
    if (is_executable_file(program)) return program;
    return std::nullopt;
  }
  const std::string path = environment.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry means the current folder, so "/bin::/usr/bin" tries it second.
    const fs::path candidate = (entry.empty() ? fs::path(".") : fs::path(entry)) / program;
    if (is_executable_file(candidate)) return candidate;
    // No colon left means this was the last entry.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::string program_not_found_text(const fs::path& program) {
  if (has_slash(program)) return "\"" + program.string() + "\" is not an executable file";
  return "\"" + program.string() + "\" was not found on the PATH";
}

bool is_windows_program(const fs::path& program) {
  auto opened = open_regular_file(program);
  auto* file = std::get_if<OpenedFile>(&opened);
  if (file == nullptr) return false;
  char magic[2] = {};
  ssize_t got = 0;
  do {
    got = ::read(file->fd.get(), magic, sizeof magic);
  } while (got < 0 && errno == EINTR);
  // Windows executables begin with "MZ"; a shorter or unreadable file counts as no.
  return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace noxar::platform

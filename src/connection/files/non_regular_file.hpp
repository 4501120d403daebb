#pragma once
// Pipes, sockets and devices where a file was expected, told apart before anything opens them.

#include <filesystem>
#include <optional>
#include <string>

namespace noxar::connection {

// "{path}: Not a regular file" when `path` (links followed) is a pipe, a socket or a device;
// nothing for a regular file, a folder or a path that cannot be examined. Looked at before
// opening: a socket cannot be opened at all, and its open failure would not say what it is.
std::optional<std::string> non_regular_file_text(const std::filesystem::path& path);

}  // namespace noxar::connection

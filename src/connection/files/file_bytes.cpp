/*
 * Turns the platform reader's outcome into a Result: the bytes moved out, or the error's
 * description with no path added.
 */
#include "connection/files/file_bytes.hpp"

#include "platform/file_read.hpp"

namespace noxar::connection {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  auto read = platform::read_whole_file(path, {.cap = kMaxTakenOverFileBytes});
  if (!read.ok()) return fail(read.error->description());
  return std::move(read.bytes);
}

}  // namespace noxar::connection

/*
 * Turns the exclusive limit into an inclusive cap for the platform reader and folds its failures
 * into an empty result.
 */
#include "crash_reports/file_read.hpp"

#include "platform/file_read.hpp"

namespace noxar::crash_reports {

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::optional<std::size_t> below) {
  const std::size_t limit = below.value_or(kDefaultReadBelow);
  // Zero would wrap limit - 1 round to the largest size.
  if (limit == 0) return std::nullopt;
  auto read = platform::read_whole_file(path, {.cap = limit - 1});
  if (!read.ok()) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace noxar::crash_reports

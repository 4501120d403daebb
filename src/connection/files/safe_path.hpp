#pragma once
// Paths under the game and profile folders: every relative path from a server, a package or the
// launcher's own layout becomes a full path here, and links on the way are refused.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/result.hpp"

namespace noxar::connection {

// "{context}: {description of the error}".
Error io_error_with_context(std::string_view context, std::error_code error);

// `root` joined with the checked relative `text`. Every entry from the full path up to the top of
// the path (the root and the folders above it included) is examined without following links;
// a link fails with "Links/junctions are not allowed: {path}". Missing entries are skipped; an
// entry that cannot be examined for another reason fails, it is never taken as "no link".
// The check alone cannot hold off a link swapped in later; the writing steps of atomic_write
// open the folders again without following links and work through their descriptors.
Result<std::filesystem::path> join_without_links(const std::filesystem::path& root,
                                                 std::string_view text);

// Metadata of `path` (links followed when `follow_links`), none when it does not exist. Any other
// failure to look is an error, so an unreadable entry is never taken as absent.
Result<std::optional<struct stat>> stat_if_present(const std::filesystem::path& path,
                                                   bool follow_links = true);

// Text form of a path for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace noxar::connection

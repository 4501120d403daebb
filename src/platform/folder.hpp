#pragma once
// Folders opened as descriptors without following a link anywhere on the way, so that a link
// swapped in after a path was checked is met, never followed. Changes inside such a folder then
// go through its descriptor (openat, mkdirat, renameat, unlinkat) and look nothing up again.

#include <filesystem>
#include <variant>

#include "platform/file_ops.hpp"

namespace noxar::platform {

struct FolderError {
  int error_number = 0;        // errno of the failing step; ELOOP when a link was met
  std::filesystem::path link;  // the entry that is a link, when one was met
};

// Opens `folder` (made absolute) for reading as a folder, resolving every component without
// following a link: openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH beneath "/" where the
// kernel has it, else one openat(O_NOFOLLOW) per component. With `create`, missing folders are
// made on the way, each new entry flushed in its parent, `before_create` called before each.
std::variant<UniqueFd, FolderError> open_folder_without_links(const std::filesystem::path& folder,
                                                              bool create = false,
                                                              void (*before_create)() = nullptr);

// Tests: take the component walk even where openat2 exists.
void force_component_walk(bool on);

}  // namespace noxar::platform

#pragma once
// Paths between this machine and the game's Windows world. Wine shows this machine's root as
// drive Z:, and each drive of a prefix is a link in its "dosdevices" folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace noxar::game_world {

// "/games/Skyrim" as "Z:\games\Skyrim".
std::string windows_path(const std::filesystem::path& path);

// A drive path of the world as a path here, through `prefix`'s dosdevices links ("Z:" without
// a prefix); none for a path without a drive letter.
std::optional<std::filesystem::path> local_path(std::string_view windows,
                                                const std::optional<std::filesystem::path>& prefix);

}  // namespace noxar::game_world


#pragma once
// Finding the Skyrim folder and the profile folder, and whether the game is running.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/result.hpp"
#include "platform/path_kind.hpp"
#include "platform/process_list.hpp"
#include "platform/windows_world/windows_world.hpp"

namespace noxar::game {

inline constexpr const char* kGameExecutable = "SkyrimSE.exe";
inline constexpr const char* kSkseLoader = "skse64_loader.exe";
inline constexpr const char* kGameFolderName = "Skyrim Special Edition";
inline constexpr const char* kClientSettingsFile = "noxar5-client-settings.txt";
inline constexpr const char* kSkyrimAppId = "489830";

// The system's process list tool, replaceable in tests.
using ProcessListTool =
    std::function<Result<platform::ToolOutput>(const std::vector<std::string>& args)>;

// Arguments that list the game's processes as CSV lines without a header.
const std::vector<std::string>& game_process_list_args();

using platform::is_file;
using platform::is_folder;

// Data/Platform/Plugins under the game folder.
std::filesystem::path client_plugins_dir(const std::filesystem::path& game_dir);

// Where the game may be installed, in search order: the folder Steam's own files name for it
// (its app manifest in one of their libraries), then the Steam folders of drives C: to H:.
std::vector<std::filesystem::path> skyrim_dir_candidates(
    const Environment& environment = process_environment());

// The first candidate that holds the game executable.
std::optional<std::filesystem::path> detect_skyrim_dir(
    const Environment& environment = process_environment());

// A configured folder (trimmed) must hold the game; without one, the detected folder.
Result<std::filesystem::path> resolve_skyrim_dir(
    const std::optional<std::string>& configured,
    const Environment& environment = process_environment());

// The Windows world of the game at `game_dir` (windows_world.hpp), none outside any prefix.
Result<std::optional<platform::WindowsWorld>> skyrim_world(
    const std::filesystem::path& game_dir, const Environment& environment = process_environment());

// The folder of the game's plugin load order, under the local application data folder: that of
// $LOCALAPPDATA when set, else that of the game's world.
Result<std::filesystem::path> skyrim_profile_dir(
    const std::filesystem::path& game_dir, const Environment& environment = process_environment());

// Fails while any process of the game is listed.
Status ensure_skyrim_not_running(const ProcessListTool& list = platform::run_process_list);

}  // namespace noxar::game

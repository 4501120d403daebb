#pragma once
// Finding the game's process in the system's process list.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "game/skyrim_paths.hpp"

namespace noxar::game {

// The pid of the first "SkyrimSE.exe" line of the tool's CSV output, or none.
Result<std::optional<std::uint32_t>> parse_game_process_list(std::string_view output);

// Runs the process list tool for the game's image name and reads its answer.
Result<std::optional<std::uint32_t>> find_game_process(
    const ProcessListTool& list = platform::run_process_list);

}  // namespace noxar::game

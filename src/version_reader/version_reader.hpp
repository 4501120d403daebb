#pragma once
// Reads the file version of a Windows executable straight from its bytes.

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "version_reader/game_version.hpp"

namespace noxar::version_reader {

// Larger files are refused before any reading.
inline constexpr std::uintmax_t kVersionInspectionLimit = 536'870'912;

Result<GameVersion> read_file_version(const std::filesystem::path& path);

}  // namespace noxar::version_reader

#pragma once
// Whole reads of the small files the launcher takes over from a game or server folder.

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace noxar::connection {

// The file's bytes (links followed). Fails with the system's description alone.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace noxar::connection

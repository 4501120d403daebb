#pragma once

#include <filesystem>
#include <string>

namespace noxar::session {

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace noxar::session

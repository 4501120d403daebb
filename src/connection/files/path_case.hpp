#pragma once
// One key per file name as a case-insensitive file system would see it.

#include <string>
#include <string_view>

#include "connection/files/install_root.hpp"

namespace noxar::connection {

// Simple Unicode case folding, one code point at a time, as Windows file systems compare names:
// "Ä" and "ä" are one name, "ß" and "ss" are two (a fold that changes a name's length never
// applies). Invalid UTF-8 is folded as its replacement characters, the names Windows would see.
std::string fold_case(std::string_view text);

// The file an installation target names: its root and its folded path. Two targets with one key
// are one file.
std::string target_key(InstallRoot root, std::string_view path);

}  // namespace noxar::connection

#pragma once
// One key per file name as a case-insensitive file system would see it.

#include <string>
#include <string_view>

namespace noxar::connection {

// Full Unicode case folding (not only ASCII), so two names that one folder could not hold side by
// side get the same key. Invalid UTF-8 is folded as its replacement characters.
std::string fold_case(std::string_view text);

}  // namespace noxar::connection

#pragma once
// Finding a program as a shell would: a name without a slash on the PATH.

#include <filesystem>
#include <optional>
#include <string>

#include "common/environment.hpp"

namespace noxar::platform {

// A name with a slash is taken as it is when it is an executable file; a bare name is searched
// in the folders of $PATH in order (an empty entry is the working folder). None when not found.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& program,
                                                  const Environment& environment);

// Why find_program found nothing: "\"wine\" was not found on the PATH", or for a path, that it
// is no executable file.
std::string program_not_found_text(const std::filesystem::path& program);

// The file begins like a Windows executable ("MZ").
bool is_windows_program(const std::filesystem::path& program);

}  // namespace noxar::platform

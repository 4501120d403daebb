#pragma once
// Windows drive letters. On this platform a drive "X:" is the folder where Windows file systems
// are mounted, /mnt/x; the environment variable NOXAR_DRIVES_ROOT moves that base (tests).

#include <filesystem>

#include "common/environment.hpp"

namespace noxar::platform {

inline constexpr const char* kDrivesRootVariable = "NOXAR_DRIVES_ROOT";

// The root folder of drive `letter` ("C:\" on Windows); the letter is taken without regard to case.
std::filesystem::path drive_root(char letter,
                                 const Environment& environment = process_environment());

}  // namespace noxar::platform

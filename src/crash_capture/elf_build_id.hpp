#pragma once
// The build ID of a loaded ELF module (its NT_GNU_BUILD_ID note), by which debuggers match a dump's
// module to the file with its symbols.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace noxar::crash_capture {

// Reads up to `size` bytes of the loaded image at `offset` from its first byte (the ELF header);
// gives fewer, or none, where the image cannot be read.
using ImageRead = std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::size_t size)>;

// Nothing when the image is no little-endian 64-bit ELF image or carries no build ID.
std::optional<std::vector<std::uint8_t>> elf_build_id(const ImageRead& read);

}  // namespace noxar::crash_capture

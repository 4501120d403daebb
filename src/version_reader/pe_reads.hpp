#pragma once
// Bounded little-endian reads over the bytes of a Portable Executable. Every structure the
// version reader touches goes through these, so hostile offsets end in an error, never a stray
// read.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "version_reader/game_version.hpp"

namespace noxar::version_reader {

using Bytes = std::span<const std::uint8_t>;

inline constexpr const char* kTruncated = "Truncated PE version resource";
inline constexpr const char* kInvalidOffset = "Invalid PE offset";

Result<std::uint16_t> read_u16_at(Bytes data, std::size_t offset);
Result<std::uint32_t> read_u32_at(Bytes data, std::size_t offset);
Result<Bytes> slice_at(Bytes data, std::size_t offset, std::size_t length);

// Maps a relative virtual address range to a file offset through the first section whose raw data
// holds the whole range.
Result<std::size_t> rva_to_file_offset(Bytes section_table, std::uint32_t address,
                                       std::uint32_t size, std::size_t file_length);

// The offset field of the chosen entry of a resource directory: at the root the first entry with
// id 16 (the version resource type), below it simply the first entry.
Result<std::uint32_t> find_version_resource_entry(Bytes resource_table, std::size_t directory,
                                                  bool root);

// Parses the file version out of an executable image held in memory.
Result<GameVersion> parse_file_version(Bytes image);

}  // namespace noxar::version_reader

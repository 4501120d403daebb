/*
 * Finds the debug identity of a PE image by walking its bytes from the DOS header to the optional
 * header, then to the debug directory and its CodeView entries. The directory is given as a memory
 * address, so it passes through the section table to become a file offset, while each entry
 * already points at its data by file offset. A read that falls outside the file ends the search
 * with no identity.
 */
#include "crash_capture/pe_debug_info.hpp"

#include <algorithm>
#include <cstring>

#include "common/hex.hpp"
#include "crash_capture/byte_reads.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_capture {

namespace {

constexpr std::size_t kDebugEntrySize = 28;
constexpr std::size_t kMaxDebugEntries = 128;
constexpr std::size_t kMaxSections = 96;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kCodeView = 2;

}  // namespace

// A section at address 0x2000 with 0x400 raw bytes stored at file offset 0x600 maps address 0x2010
// to 0x610. The result is not checked against the file's size, so callers must still bound what
// they read there.
std::optional<std::size_t> file_offset_of_rva(Bytes file, std::size_t pe_offset,
                                              std::size_t section_table, std::uint32_t rva) {
  const auto count = u16_at(file, std::uint64_t{pe_offset} + 6);
  if (!count || *count == 0) return std::nullopt;
  const std::size_t examined = std::min<std::size_t>(*count, kMaxSections);
  for (std::size_t i = 0; i < examined; ++i) {
    const std::uint64_t header = std::uint64_t{section_table} + i * kSectionHeaderSize;
    const auto virtual_address = u32_at(file, header + 12);
    const auto raw_size = u32_at(file, header + 16);
    if (!virtual_address || !raw_size) return std::nullopt;
    // The first test keeps the subtraction from wrapping. The raw size is the limit, not the
    // virtual one, because a section's zero-filled tail has no bytes in the file.
    if (*virtual_address <= rva && rva - *virtual_address < *raw_size) {
      const auto raw_pointer = u32_at(file, header + 20);
      if (!raw_pointer) return std::nullopt;
      return static_cast<std::size_t>(std::uint64_t{*raw_pointer} + (rva - *virtual_address));
    }
  }
  return std::nullopt;
}

std::optional<PdbIdentity> pdb_identity_from_bytes(Bytes file) {
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  // The 64-byte minimum above covers bytes 60 to 63, so this read has a value.
  const std::uint64_t pe = *u32_at(file, 60);
  if (!inside(file, pe, 4) || std::memcmp(&file[pe], "PE\0\0", 4) != 0) return std::nullopt;
  if (!inside(file, pe, 26)) return std::nullopt;
  const std::uint64_t optional = pe + 24;
  const auto magic = u16_at(file, optional);
  std::uint64_t directories = 0;
  if (magic == 0x10B) {
    directories = optional + 96;
  } else if (magic == 0x20B) {
    directories = optional + 112;
  } else {
    return std::nullopt;
  }
  // Each data directory is an address and a size of 4 bytes each, and the debug one has index 6: 6
  // * 8 = 48, with its size at 52.
  const auto debug_rva = u32_at(file, directories + 48);
  const auto debug_size = u32_at(file, directories + 52);
  if (!debug_rva || !debug_size) return std::nullopt;
  const auto optional_size = u16_at(file, pe + 20);
  if (!optional_size) return std::nullopt;
  const std::uint64_t section_table = optional + *optional_size;
  const auto offset = file_offset_of_rva(file, static_cast<std::size_t>(pe),
                                         static_cast<std::size_t>(section_table), *debug_rva);
  if (!offset || *debug_size < kDebugEntrySize) return std::nullopt;
  // A trailing partial entry is dropped: 60 bytes hold two entries of 28.
  const std::size_t entries =
      std::min<std::size_t>(*debug_size / kDebugEntrySize, kMaxDebugEntries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = std::uint64_t{*offset} + i * kDebugEntrySize;
    const auto type = u32_at(file, entry + 12);
    if (!type) return std::nullopt;
    if (*type != kCodeView) continue;
    const auto raw = u32_at(file, entry + 24);
    if (!raw || !inside(file, *raw, 4)) return std::nullopt;
    if (std::memcmp(&file[*raw], "RSDS", 4) != 0) continue;
    // The 20 bytes after the signature are the GUID (16) and the age (4), which makes the age read
    // below certain to have a value.
    if (!inside(file, std::uint64_t{*raw} + 4, 20)) return std::nullopt;
    PdbIdentity identity;
    identity.guid = to_hex(file.subspan(*raw + 4, 16));
    identity.age = *u32_at(file, std::uint64_t{*raw} + 20);
    return identity;
  }
  return std::nullopt;
}

std::optional<PdbIdentity> read_pdb_identity(const std::filesystem::path& path) {
  const auto read = platform::read_whole_file(path, {.cap = kModuleReadLimit});
  if (!read.ok()) return std::nullopt;
  return pdb_identity_from_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size()));
}

}  // namespace noxar::crash_capture

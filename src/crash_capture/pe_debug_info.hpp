#pragma once
// The debug-symbol identity of a Windows module: the GUID and age of its CodeView "RSDS" record.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "crash_capture/exception_record.hpp"

namespace noxar::crash_capture {

// Module files above this are neither hashed nor searched for their debug record.
inline constexpr std::uint64_t kModuleReadLimit = 134'217'728;

// Nothing when the file is larger than the limit, unreadable, not a PE file, or has no RSDS record.
std::optional<PdbIdentity> read_pdb_identity(const std::filesystem::path& path);

// The same over the file's bytes.
std::optional<PdbIdentity> pdb_identity_from_bytes(std::span<const std::uint8_t> file);

// Maps `rva` to a file offset through the first section whose raw data holds it.
std::optional<std::size_t> file_offset_of_rva(std::span<const std::uint8_t> file,
                                              std::size_t pe_offset, std::size_t section_table,
                                              std::uint32_t rva);

}  // namespace noxar::crash_capture

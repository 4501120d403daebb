#pragma once
// Every published file reaches the game through the server cache: looked up there by its
// SHA-256, else downloaded, measured and hashed while it streams, and given its content name
// only once size and hash match. Also the checks of the player's own game files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "connection/files/journal.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/downloads/size_limits.hpp"
#include "connection/manifests/server_manifest.hpp"

namespace noxar::connection {

inline constexpr std::size_t kDownloadPieceSize = 131072;
// Pieces received ahead of their writes and hashes (4 MiB): a few milliseconds of a loopback
// stream, enough to ride out the workers' late wake-ups.
inline constexpr std::size_t kHashedPieces = 32;
// A shorter download alone hashes on the receiving thread: threads would cost more than they
// save.
inline constexpr std::uint64_t kThreadedHashFrom = 4ULL << 20;
inline constexpr std::uint64_t kMaxRepairableTextBytes = 16777216;
inline constexpr std::chrono::milliseconds kDownloadTimeout = std::chrono::seconds(600);
inline constexpr std::chrono::milliseconds kProgressInterval(120);

// The verified file in the server cache. Raises the context's counters and running total and
// emits "cached", or "downloading" ... "downloaded". Text repair undoes a host's line-ending
// conversion of a small text file.
Result<std::filesystem::path> download_resource(PreparationContext& context, std::string_view url,
                                                std::uint64_t size, std::string_view sha256,
                                                std::string_view display_name,
                                                bool allow_text_repair);

// Same, with the request's inactivity bound given (download_resource uses 600 s).
Result<std::filesystem::path> download_resource(PreparationContext& context, std::string_view url,
                                                std::uint64_t size, std::string_view sha256,
                                                std::string_view display_name,
                                                bool allow_text_repair,
                                                std::chrono::milliseconds timeout);

// Size and CRC-32 of a file that must already be in the player's installation.
Status verify_game_file(const std::filesystem::path& path, const GameMod& mod);

// Where the untouched original of a game file is: its backup when an activation replaced it,
// none when an activation added it, else the file in the game folder if there is one.
Result<std::optional<std::filesystem::path>> original_file_path(
    const std::vector<JournalEntry>& entries, const std::filesystem::path& state_dir,
    const std::filesystem::path& skyrim_dir, std::string_view relative);

bool is_text_file(std::string_view name);

// The bytes the manifest meant, when a host converted line endings; none otherwise.
std::optional<std::string> repair_text_download(std::string_view received,
                                                std::uint64_t declared_size,
                                                std::string_view sha256);

}  // namespace noxar::connection

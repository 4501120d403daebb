#pragma once
// The load order a server publishes, and the files the preparation generates itself: the client
// settings file, the profile's "plugins.txt" and "loadorder.txt", "Skyrim.ccc" and the two
// "auth-data-no-load" markers. Everything is staged into the server cache; the activation
// installs it later like any download.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "connection/files/journal.hpp"
#include "connection/request/request.hpp"
#include "connection/files/staging.hpp"

namespace noxar::connection {

inline constexpr std::size_t kMaxLoadOrderEntries = 4096;
inline constexpr std::string_view kManagedHeader = "# Managed by Noxar Launcher";
inline constexpr std::string_view kPluginsFile = "plugins.txt";
inline constexpr std::string_view kLoadOrderFile = "loadorder.txt";
inline constexpr std::string_view kCreationClubFile = "Skyrim.ccc";
inline constexpr std::string_view kAuthMarkerJs = "Data/Platform/Plugins/auth-data-no-load.js";
inline constexpr std::string_view kAuthMarkerTxt = "Data/Platform/Plugins/auth-data-no-load.txt";
inline constexpr std::string_view kAuthMarkerContent = "//null";

// 1 to 4096 plain file names ending in .esm, .esp or .esl, none twice (ASCII case ignored).
// Gives every entry in ASCII lower case.
Result<std::set<std::string>> check_load_order(const std::vector<std::string>& entries);

// CR LF line ends, UTF-8 without byte-order mark, entries as the server published them.
std::string plugins_txt_content(const std::vector<std::string>& load_order);
std::string loadorder_txt_content(const std::vector<std::string>& load_order);
// The entries beginning with "cc", joined by CR LF, without a line end after the last one.
std::string skyrim_ccc_content(const std::vector<std::string>& load_order);

// The client settings file as it was before any activation: the backup the journal holds, none
// when the launcher had added the file, else the file in the game folder when it exists.
Result<std::optional<std::string>> client_settings_base(const Journal& journal,
                                                        const std::filesystem::path& state_dir,
                                                        const std::filesystem::path& skyrim_dir);

struct GeneratedFilesInput {
  const Journal& journal;
  const std::filesystem::path& state_dir;
  const std::filesystem::path& skyrim_dir;
  const ConnectRequest& request;  // the preparation's working copy
  std::string_view host;          // as validate_server_address gave it
  const std::vector<std::string>& load_order;
  const std::filesystem::path& cache_dir;
};

// Stages the client settings file, "plugins.txt", "loadorder.txt", "Skyrim.ccc" (when the game
// has one or the load order names a "cc" plugin) and the two markers, appending them to `staged`
// in that order.
Status stage_generated_files(const GeneratedFilesInput& input, std::vector<StagedFile>& staged);

}  // namespace noxar::connection

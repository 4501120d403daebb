#pragma once
// The client runtime package: its manifest, the path rules for runtime files, the completeness
// of a package built for one game version, and the check that its SKSE files and Address
// Library file really fit the installed game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"
#include "common/result.hpp"
#include "connection/files/staging.hpp"
#include "version_reader/game_version.hpp"

namespace noxar::connection {

inline constexpr std::string_view kRuntimeManifestName = "runtime-manifest.json";
inline constexpr std::size_t kMaxRuntimeFiles = 10000;
inline constexpr int kMaxRuntimeScanDepth = 16;

struct RuntimeFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> download_path;
};

struct RuntimeManifest {
  std::uint32_t version = 0;
  std::vector<RuntimeFile> files;
  std::optional<std::string> game_version;
  std::optional<std::string> skse_version;
  // Lower-case hex SHA-256 of the exact bytes the manifest was read from; not part of the JSON.
  std::string sha256;
};

// The six files every prepared installation needs, in this order.
inline constexpr std::string_view kRequiredRuntimeFiles[] = {
    "Data/SKSE/Plugins/Tessarin.dll",
    "Data/SKSE/Plugins/Korvane.dll",
    "Data/Platform/Plugins/noxar5-client.js",
    "Data/Platform/Distribution/RuntimeDependencies/TessarinImpl.dll",
    "Data/Platform/UI/index.html",
    "Data/Platform/UI/build.js",
};

// From a document's bytes; the error is the JSON reader's. `sha256` is left empty.
Result<RuntimeManifest> read_runtime_manifest(std::string_view bytes);

// "skse64_1_6_1170.dll" for 1.6.1170.x.
std::string skse_dll_name(const version_reader::GameVersion& game);
// "Data/SKSE/Plugins/versionlib-1-6-1170-0.bin" ("version-" up to minor 5).
std::string address_library_path(const version_reader::GameVersion& game);
// 1 up to minor 5, 2 for minor 6, 5 from minor 7.
std::int32_t address_library_format(const version_reader::GameVersion& game);

Status check_runtime_path(std::string_view path);
Result<version_reader::GameVersion> parse_skse_version(std::string_view text);
Result<version_reader::GameVersion> read_installed_game_version(const std::filesystem::path& game_dir);

// Every rule a package must meet before any of its files is fetched or copied.
Status validate_client_package(const RuntimeManifest& manifest,
                               const std::filesystem::path& game_dir);

// Relative paths ("/"-separated) of the installable files of a client folder without manifest,
// in the order met. Links anywhere in a listed folder fail the scan.
Result<std::vector<std::string>> scan_runtime_folder(const std::filesystem::path& client_dir);

// After staging: the SKSE loader and DLL carry the manifest's SKSE version, and the Address
// Library file has the game's format number.
Status check_skse_and_address_library(const RuntimeManifest& manifest,
                                      const std::vector<StagedFile>& runtime);

}  // namespace noxar::connection

template <>
struct noxar::json::RecordTraits<noxar::connection::RuntimeFile> {
  using T = noxar::connection::RuntimeFile;
  static constexpr std::string_view name = "RuntimeFile";
  static constexpr auto fields =
      std::make_tuple(field("path", &T::path), field("size", &T::size), field("sha256", &T::sha256),
                      field("downloadPath", &T::download_path));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::RuntimeManifest> {
  using T = noxar::connection::RuntimeManifest;
  static constexpr std::string_view name = "RuntimeManifest";
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("files", &T::files),
      field("gameVersion", &T::game_version), field("skseVersion", &T::skse_version));
};

#pragma once
// The three documents a game server publishes about what its clients need, and the rules that
// map each published resource to its place in the game folder and to its download address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"
#include "common/result.hpp"

namespace noxar::connection {

inline constexpr std::string_view kLauncherManifestPath = "api/launcher/manifest";
inline constexpr std::string_view kLegacyManifestPath = "api/resources/manifest";
inline constexpr std::string_view kGameManifestPath = "manifest.json";
inline constexpr std::string_view kLauncherFilesPrefix = "api/launcher/files/";
inline constexpr std::string_view kLegacyDownloadPrefix = "api/resources/download/";

// A base-game file that must already be in the player's installation.
struct GameMod {
  std::string filename;  // relative to the game's "Data" folder
  std::uint64_t size = 0;
  // Only the low 32 bits count: -1 and 4294967295 name the same checksum.
  std::int64_t crc32 = 0;

  std::uint32_t crc32_bits() const { return static_cast<std::uint32_t>(crc32); }
};

struct Resource {
  std::string name;
  std::string kind;
  std::uint64_t size = 0;
  std::string hash;  // SHA-256 text form, checked by the package checks
  std::optional<std::string> path;
  std::optional<std::string> download_path;

  // What progress events show for this resource: its path, else its name.
  const std::string& display_name() const { return path ? *path : name; }
};

struct ResourceManifest {
  std::string version;
  std::vector<Resource> resources;
  std::optional<std::vector<std::string>> load_order;
  std::optional<std::vector<GameMod>> required_local_files;  // absent: none
  std::optional<std::uint64_t> total_size;
  std::optional<std::string> runtime_source;

  const std::vector<GameMod>& required_files() const;
};

struct GameManifest {
  std::uint32_t version_major = 0;
  std::vector<GameMod> mods;
  std::vector<std::string> load_order;
};

enum class ManifestMode { Legacy, Launcher };

// From the exact bytes of a fetched document; the error is the JSON reader's text.
Result<ResourceManifest> read_resource_manifest(std::string_view bytes);
Result<GameManifest> read_game_manifest(std::string_view bytes);

// Where the resource goes, relative to the Skyrim folder with "/" separators.
Result<std::string> resource_destination(const Resource& resource, ManifestMode mode);

// The absolute address the resource is downloaded from, joined onto the resource URL.
Result<std::string> resource_download_url(std::string_view resource_url, const Resource& resource,
                                          ManifestMode mode);

// The base game's masters and archives, its add-ons' and official content ("cc") files; takes a
// name without folders.
bool is_base_game_file(std::string_view name);

}  // namespace noxar::connection

template <>
struct noxar::json::RecordTraits<noxar::connection::GameMod> {
  using T = noxar::connection::GameMod;
  static constexpr std::string_view name = "GameMod";
  static constexpr auto fields = std::make_tuple(
      field("filename", &T::filename), field("size", &T::size), field("crc32", &T::crc32));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::Resource> {
  using T = noxar::connection::Resource;
  static constexpr std::string_view name = "Resource";
  static constexpr auto fields = std::make_tuple(
      field("name", &T::name), field("kind", &T::kind), field("size", &T::size),
      field("hash", &T::hash), field("path", &T::path), field("downloadPath", &T::download_path));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::ResourceManifest> {
  using T = noxar::connection::ResourceManifest;
  static constexpr std::string_view name = "ResourceManifest";
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("resources", &T::resources),
      field("loadOrder", &T::load_order), field("requiredLocalFiles", &T::required_local_files),
      field("totalSize", &T::total_size), field("runtimeSource", &T::runtime_source));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::GameManifest> {
  using T = noxar::connection::GameManifest;
  static constexpr std::string_view name = "GameManifest";
  static constexpr auto fields =
      std::make_tuple(field("versionMajor", &T::version_major), field("mods", &T::mods),
                      field("loadOrder", &T::load_order));
};

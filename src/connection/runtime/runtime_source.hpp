#pragma once
// Where the client runtime comes from: a local client folder (with or without its
// "runtime-manifest.json"), a runtime manifest at an http(s) address, or a catalog there that
// names one manifest per game version. Every runtime file ends up verified in the server cache
// and staged for the game folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"
#include "common/result.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/files/staging.hpp"

namespace noxar::connection {

inline constexpr std::size_t kMaxCatalogPackages = 512;

struct RuntimePackage {
  std::string game_version;
  std::string manifest;  // relative to the catalog's folder
  std::string sha256;    // of the manifest's exact bytes
};

struct RuntimeCatalog {
  std::uint32_t version = 0;
  std::vector<RuntimePackage> packages;
};

// Appends one staged file per runtime file to `runtime` and records the manifest's hash in the
// context. Without a runtime source nothing is staged.
Status resolve_client_runtime(PreparationContext& context, std::vector<StagedFile>& runtime,
                              const std::filesystem::path& game_dir);

// `relative` beside the document at `base`: the base's folder, then each part of the path as
// one percent-encoded segment (a "%" is encoded, never taken as an escape).
Result<std::string> join_runtime_url(std::string_view base, std::string_view relative);

}  // namespace noxar::connection

template <>
struct noxar::json::RecordTraits<noxar::connection::RuntimePackage> {
  using T = noxar::connection::RuntimePackage;
  static constexpr std::string_view name = "RuntimePackage";
  static constexpr auto fields =
      std::make_tuple(field("gameVersion", &T::game_version), field("manifest", &T::manifest),
                      field("sha256", &T::sha256));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::RuntimeCatalog> {
  using T = noxar::connection::RuntimeCatalog;
  static constexpr std::string_view name = "RuntimeCatalog";
  static constexpr auto fields =
      std::make_tuple(field("version", &T::version), field("packages", &T::packages));
};

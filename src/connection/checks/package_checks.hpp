#pragma once
// The rules with which a preparation decides what a server requires before anything is
// installed: the manifests' form and limits, the runtime source a manifest may name, the index
// of resources by installation path, and the checks that every plugin of the load order and
// every required client runtime file will be present.
//
// They work on plain values, so the preparation calls them with what it read from the manifests
// and with its own way of finding a game file's original (the file as it was before the
// launcher's activation).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "connection/downloads/size_limits.hpp"
#include "connection/files/staging.hpp"

namespace noxar::connection {

inline constexpr std::size_t kMaxManifestResources = 10000;
inline constexpr std::size_t kMaxGameManifestMods = 10000;

// The original of a game-relative path: none when there was no file before the launcher's
// activation.
using OriginalLookup =
    std::function<Result<std::optional<std::filesystem::path>>(std::string_view relative_path)>;

// Version "2" for the launcher manifest, "1" for the older one, at most 10,000 resources.
Status check_resource_manifest_form(bool launcher_mode, std::string_view version,
                                    std::size_t resource_count);
// Version 1, at most 10,000 mods.
Status check_game_manifest_form(std::uint32_t version_major, std::size_t mod_count);

// The runtime source of the working request: the player's own when given (not blank), else the
// launcher manifest's, which must be an http(s) address. Gives the value to store.
Result<std::optional<std::string>> runtime_source_for(const std::optional<std::string>& requested,
                                                      const std::optional<std::string>& published);

// The load order in use: the game manifest's whenever there is one (even an empty one), else the
// resource manifest's.
Result<std::vector<std::string>> published_load_order(
    const std::vector<std::string>* game_manifest_order,
    const std::optional<std::vector<std::string>>& resource_manifest_order);

// Sum of a launcher manifest's resource sizes, within the per-file and per-package limits.
class PackageSize {
 public:
  // `name` is the resource's, told when it crosses a limit.
  Status add(std::uint64_t size, std::string_view name);
  std::uint64_t total() const { return total_; }
  // The manifest's declared total must be present and equal the sum.
  Status check_declared(const std::optional<std::uint64_t>& declared) const;

 private:
  std::uint64_t total_ = 0;
};

// Older manifests: the name's extension must suit the resource kind.
Status check_legacy_resource_type(std::string_view kind, std::string_view name);

// Resources by installation destination, folded as every installation target is (fold_case), kept
// in manifest order so that downloads, staging and backups are the same from run to run.
class ResourceIndex {
 public:
  struct Entry {
    std::string destination;  // as the resource gave it
    std::size_t position;     // the resource's place in the manifest
    std::string hash;         // as published
    std::uint64_t size;
  };

  // False when an older manifest repeats an equal resource (same hash text and size), which is
  // skipped. Any other repeat is ambiguous.
  Result<bool> insert(Entry entry, bool launcher_mode);
  const Entry* find(std::string_view path) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> by_key_;
};

// A base-game plugin of the load order whose original the game manifest does not describe: it
// must match the resource the server publishes for "Data/{entry}" when there is one; without
// one, only an older manifest accepts whatever regular file the player has.
Status check_local_plugin(std::string_view entry, const std::filesystem::path& original,
                          const ResourceIndex::Entry* published, bool launcher_mode);

// The first staged file whose target equals `target`, ASCII case ignored.
const StagedFile* find_staged(const std::vector<StagedFile>& staged, std::string_view target);

// Every load-order plugin has a published checksum and will be there after the activation: a
// staged download or its original.
Status check_load_order_available(const std::vector<std::string>& load_order,
                                  const std::function<bool(std::string_view)>& has_checksum,
                                  const std::vector<StagedFile>& staged,
                                  const OriginalLookup& original);

// Every file of `required` (the client runtime's required files, in their order) is staged or
// has an original.
Status check_required_runtime_files(std::span<const std::string_view> required,
                                    const std::vector<StagedFile>& staged,
                                    const OriginalLookup& original);

}  // namespace noxar::connection

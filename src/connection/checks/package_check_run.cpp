/*
 * Works out from a server's manifests which files a player needs, checks those already on disk,
 * then downloads and stages the rest. run_package_checks drives the steps in a fixed order:
 * resource manifest, game manifest, load order, index of resources by destination, base-game
 * plugins, downloads, and checks of the staged result. The first failing step ends the run with
 * its error. Older servers publish separate manifests instead of one launcher manifest, and
 * launcher_mode carries that difference through the steps. check_required_runtime is a separate
 * entry that looks for the runtime files with the same kind of lookup.
 */
#include "connection/checks/package_check_run.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "common/url.hpp"
#include "common/text.hpp"
#include "connection/downloads/cache_check_ahead.hpp"
#include "connection/downloads/download.hpp"
#include "connection/downloads/download_queue.hpp"
#include "connection/generated/load_order.hpp"
#include "connection/manifests/manifest_fetch.hpp"
#include "connection/checks/package_checks.hpp"
#include "connection/request/request_paths.hpp"
#include "connection/runtime/runtime_manifest.hpp"
#include "connection/manifests/server_manifest.hpp"
#include "connection/files/sha256_text.hpp"

namespace noxar::connection {
namespace {

Result<std::string> manifest_address(std::string_view resource_url, std::string_view relative) {
  auto base = common::Url::parse(resource_url);
  if (!base) return std::move(base).take_error();
  // `relative` is resolved by URL rules, so a trailing '/' in the base matters: the base path
  // "/a/b" joined with "c" gives "/a/c", while "/a/b/" gives "/a/b/c".
  auto joined = base->join(relative);
  if (!joined) return std::move(joined).take_error();
  return joined->href();
}

// The body, none for a 404.
Result<std::optional<std::string>> fetch_optional(const http::HttpClient& http,
                                                  std::string_view resource_url,
                                                  std::string_view relative, std::string& address) {
  auto url = manifest_address(resource_url, relative);
  if (!url) return std::move(url).take_error();
  // Set before the request, so callers can name the address both when it answered 404 and when its
  // body cannot be read as a manifest.
  address = *url;
  return fetch_manifest(http, address, true);
}

Error invalid_manifest(std::string_view address, std::string_view error) {
  return fail("Invalid manifest from " + std::string(address) + ": " + std::string(error));
}

// The match ignores ASCII case. The result points into `game` and is valid only while that
// manifest lives; null means no manifest or no such entry.
const GameMod* game_manifest_entry(const std::optional<GameManifest>& game, std::string_view name) {
  if (!game) return nullptr;
  for (const auto& mod : game->mods) {
    if (text::ascii_iequals(mod.filename, name)) return &mod;
  }
  return nullptr;
}

// The returned function holds references to all three arguments, so they must outlive it. Its
// callers tell two cases apart: a failed lookup is an error in the outer result, an absent file is
// an empty optional inside it.
OriginalLookup original_lookup(const Journal& journal, const std::filesystem::path& state_dir,
                               const std::filesystem::path& game_dir) {
  return [&journal, &state_dir, &game_dir](std::string_view path) {
    return original_file_path(journal.entries, state_dir, game_dir, path);
  };
}

// The resource manifest the server publishes, and the addresses tried that answered 404.
struct ChosenManifest {
  ResourceManifest manifest;
  bool launcher_mode = false;
  std::vector<std::string> not_found;
};

// A failure other than "not there" never falls back to an older manifest.
Result<ChosenManifest> choose_resource_manifest(const http::HttpClient& http,
                                                const std::string& resource_url) {
  ChosenManifest chosen;
  std::string address;
  for (std::string_view path : {kLauncherManifestPath, kLegacyManifestPath}) {
    auto body = fetch_optional(http, resource_url, path, address);
    if (!body) return std::move(body).take_error();
    if (!*body) {
      chosen.not_found.push_back(address);
      continue;
    }
    auto read = read_resource_manifest(**body);
    if (!read) return invalid_manifest(address, read.error());
    chosen.manifest = std::move(*read);
    chosen.launcher_mode = path == kLauncherManifestPath;
    break;
  }
  // With both addresses missing, the manifest is still the default one, and the version set here
  // is what the form check sees. The addresses stay in not_found for load_order_of to report.
  if (!chosen.launcher_mode && chosen.not_found.size() == 2) chosen.manifest.version = "1";
  NOXAR_TRY(check_resource_manifest_form(chosen.launcher_mode, chosen.manifest.version,
                                         chosen.manifest.resources.size()));
  return chosen;
}

// The game files: the launcher manifest's own required files, or an older server's game
// manifest. Takes the launcher manifest's runtime source into the request.
Result<std::optional<GameManifest>> game_manifest_for(ChosenManifest& chosen,
                                                      PreparationContext& context,
                                                      const std::string& resource_url) {
  const ResourceManifest& manifest = chosen.manifest;
  std::optional<GameManifest> game;
  if (chosen.launcher_mode) {
    auto source = runtime_source_for(context.request.runtime_source, manifest.runtime_source);
    if (!source) return std::move(source).take_error();
    context.request.runtime_source = std::move(*source);
    for (const auto& mod : manifest.required_files()) {
      if (!is_base_game_file(mod.filename)) {
        return fail("Only base-game files may be declared as local requirements");
      }
    }
    if (!manifest.load_order) return fail("Launcher manifest has no loadOrder");
    // The launcher manifest's data is put into a GameManifest, so that later steps can treat both
    // kinds of server alike.
    game = GameManifest{1, manifest.required_files(), *manifest.load_order};
  } else {
    std::string address;
    auto body = fetch_optional(context.http, resource_url, kGameManifestPath, address);
    if (!body) return std::move(body).take_error();
    // A 404 is no error here: `game` stays empty, and the load order may still come from the
    // resource manifest.
    if (!*body) chosen.not_found.push_back(address);
    if (*body) {
      auto read = read_game_manifest(**body);
      if (!read) return invalid_manifest(address, read.error());
      game = std::move(*read);
    }
  }
  if (game) NOXAR_TRY(check_game_manifest_form(game->version_major, game->mods.size()));
  return game;
}

// The load order; when none is published, the text names the manifest addresses tried, since
// its paths are relative to the address the player gave.
Result<std::vector<std::string>> load_order_of(const std::optional<GameManifest>& game,
                                               const ChosenManifest& chosen) {
  auto load_order =
      published_load_order(game ? &game->load_order : nullptr, chosen.manifest.load_order);
  if (load_order) return load_order;
  // In launcher mode not_found is empty, so the error goes out unchanged. With older manifests the
  // text can list up to three addresses, joined by commas.
  std::string tried;
  for (const std::string& missing : chosen.not_found) {
    tried += (tried.empty() ? "" : ", ") + missing;
  }
  if (tried.empty()) return std::move(load_order).take_error();
  return fail(load_order.error() + ". Not found (HTTP 404): " + tried);
}

// Every resource by its destination, in manifest order.
Result<ResourceIndex> index_resources(const ChosenManifest& chosen, const std::string& resource_url,
                                      const std::set<std::string>& names) {
  const ResourceManifest& manifest = chosen.manifest;
  const bool launcher_mode = chosen.launcher_mode;
  const ManifestMode mode = launcher_mode ? ManifestMode::Launcher : ManifestMode::Legacy;
  ResourceIndex index;
  PackageSize package;
  for (std::size_t i = 0; i < manifest.resources.size(); ++i) {
    const Resource& resource = manifest.resources[i];
    auto destination = resource_destination(resource, mode);
    if (!destination) return std::move(destination).take_error();
    if (launcher_mode) {
      // Only success or failure matters here; the address is built again for the download. Doing
      // this for the whole manifest first refuses a bad entry before any resource is fetched.
      NOXAR_TRY(resource_download_url(resource_url, resource, mode));
      if (resource.kind == "mod" && !names.contains(text::ascii_lower(resource.name))) {
        return fail("Downloaded plugin is not in server loadOrder: " + resource.name);
      }
      NOXAR_TRY(package.add(resource.size, resource.display_name()));
    } else if (resource.size == 0 && resource.hash.empty()) {
      // An older manifest's entry with neither size nor hash gives nothing to check a file
      // against, so it gets no index entry and is not downloaded.
      continue;
    }
    NOXAR_TRY(parse_sha256_text(resource.hash));
    if (!launcher_mode) NOXAR_TRY(check_legacy_resource_type(resource.kind, resource.name));
    // The position `i` is stored because skipped entries can make the index shorter than the
    // manifest; download_resources uses it to get back to the Resource.
    NOXAR_TRY(index.insert({*destination, i, resource.hash, resource.size}, launcher_mode));
  }
  if (launcher_mode) NOXAR_TRY(package.check_declared(manifest.total_size));
  return index;
}

// The player's own base-game plugins.
Status check_base_game_plugins(PreparationContext& context,
                               const std::vector<std::string>& load_order,
                               const std::optional<GameManifest>& game, const ResourceIndex& index,
                               const OriginalLookup& original, bool launcher_mode) {
  for (const auto& entry : load_order) {
    if (!is_base_game_file(entry)) continue;
    emit_preparation_progress(context, stage::kVerifying, entry, 0, 0);
    auto found = original("Data/" + entry);
    if (!found) return std::move(found).take_error();
    if (!*found) return fail("Required local Skyrim file missing: " + entry);
    // An entry in the game manifest decides which check is made. Without one, check_local_plugin
    // is given what the index finds under the same path.
    if (const GameMod* mod = game_manifest_entry(game, entry)) {
      NOXAR_TRY(verify_game_file(**found, *mod));
    } else {
      NOXAR_TRY(check_local_plugin(entry, **found, index.find("Data/" + entry), launcher_mode));
    }
  }
  return {};
}

// Downloads into the cache and stages every file the server serves, in manifest order so that
// staging and backups repeat from run to run.
Status download_resources(PreparationContext& context, const ChosenManifest& chosen,
                          const ResourceIndex& index, const std::set<std::string>& names,
                          const std::string& resource_url, std::vector<StagedFile>& staged) {
  const ResourceManifest& manifest = chosen.manifest;
  const ManifestMode mode = chosen.launcher_mode ? ManifestMode::Launcher : ManifestMode::Legacy;
  // Applied in both passes below, so the sizes counted are those of the files fetched. Base-game
  // files are never downloaded. A resource of kind "mod" is fetched when the load order names it
  // or it ends in ".bsa"; other kinds are fetched regardless.
  auto is_downloaded = [&](const Resource& resource) {
    if (is_base_game_file(resource.name)) return false;
    if (resource.kind != "mod") return true;
    const std::string lower = text::ascii_lower(resource.name);
    return lower.ends_with(".bsa") || names.contains(lower);
  };
  std::vector<CachedFileWanted> wanted;
  std::uint64_t download_total = 0;
  for (const auto& entry : index.entries()) {
    const Resource& resource = manifest.resources[entry.position];
    if (!is_downloaded(resource)) continue;
    // An older manifest declares no total: a file over the limits is refused here, before the
    // files ahead of it are fetched for nothing.
    download_total += std::min(resource.size, kMaxPackageBytes + 1);
    // Each size is capped at one past the package limit before it is added, and the loop returns
    // once the limit is passed, so the sum cannot wrap. Uncapped, 10 + (2^64 - 1) would give 9.
    if (resource.size > kMaxFileBytes || download_total > kMaxPackageBytes) {
      return fail("Download exceeds the file/package size limit: " + resource.display_name());
    }
    // A hash that cannot be read is only left out of this early list; the second pass returns it
    // as an error.
    if (auto hash = parse_sha256_text(resource.hash)) wanted.push_back({*hash, resource.size});
  }
  check_cache_ahead(context, wanted);

  DownloadQueue downloads(context, download_layout());
  for (const auto& entry : index.entries()) {
    const Resource& resource = manifest.resources[entry.position];
    if (!is_downloaded(resource)) continue;
    auto hash = parse_sha256_text(resource.hash);
    if (!hash) return std::move(hash).take_error();
    auto url = resource_download_url(resource_url, resource, mode);
    if (!url) return std::move(url).take_error();
    auto file = downloads.start(*url, resource.size, *hash, resource.display_name(), false,
                                kDownloadTimeout);
    if (!file) return std::move(file).take_error();
    auto destination = resource_destination(resource, mode);
    if (!destination) return std::move(destination).take_error();
    // The path is staged before finish() has reported on the downloads, so the entries count only
    // if this function succeeds. After a failure, those added so far remain in `staged`.
    staged.push_back({std::move(*destination), std::move(*file), *hash, InstallRoot::Game});
  }
  return downloads.finish();
}

// Every file the game manifest lists, checked against what will be installed.
Status check_game_manifest_files(PreparationContext& context, const GameManifest& game,
                                 const std::vector<StagedFile>& staged,
                                 const OriginalLookup& original) {
  std::set<std::string> seen;
  for (const auto& mod : game.mods) {
    NOXAR_TRY(validate_file_name(mod.filename));
    // Names that differ only in ASCII case count as one file: "A.esp" and "a.esp" together are
    // refused.
    if (!seen.insert(text::ascii_lower(mod.filename)).second) {
      return fail("Duplicate file in game manifest");
    }
    const std::string path = "Data/" + mod.filename;
    const StagedFile* candidate = find_staged(staged, path);
    auto found = original(path);
    if (!found) return std::move(found).take_error();
    if (!candidate && !*found) {
      return fail(mod.filename +
                  " is missing from the verified server package; check the server's "
                  "published mod files");
    }
    emit_preparation_progress(context, stage::kVerifying, mod.filename, 0, 0);
    // A staged file goes before the player's original, since it is the one to be installed; the
    // original is checked only when nothing is staged for that path.
    auto verified = verify_game_file(candidate ? candidate->source : **found, mod);
    if (!verified) {
      return fail(verified.error() +
                  ". If this is a custom mod/archive, the server must expose it in "
                  "/api/resources/manifest and /api/resources/download/:name.");
    }
  }
  return {};
}

}  // namespace

Result<PackageCheckOutcome> run_package_checks(PackageCheckInput input,
                                               std::vector<StagedFile>& staged) {
  const std::string resource_url(input.resource_url);
  auto chosen = choose_resource_manifest(input.http, resource_url);
  if (!chosen) return std::move(chosen).take_error();

  // The HTTP client moves into the context here, after its last direct use in choosing the
  // manifest. From this point on, requests must go through the context.
  auto context = std::make_unique<PreparationContext>(input.request, std::move(input.app),
                                                      input.cache_dir, std::move(input.http));
  context->stop = input.stop;
  context->hashed = input.hashed;
  auto game = game_manifest_for(*chosen, *context, resource_url);
  if (!game) return std::move(game).take_error();
  auto load_order = load_order_of(*game, *chosen);
  if (!load_order) return std::move(load_order).take_error();
  auto names = check_load_order(*load_order);
  if (!names) return std::move(names).take_error();
  // Needs the names from the load order, because a launcher manifest's plugin outside it is
  // refused while indexing.
  auto index = index_resources(*chosen, resource_url, *names);
  if (!index) return std::move(index).take_error();

  const OriginalLookup original = original_lookup(input.journal, input.state_dir, input.game_dir);
  // The local checks come before the downloads, so a missing base-game plugin is reported without
  // fetching the package first.
  NOXAR_TRY(check_base_game_plugins(*context, *load_order, *game, *index, original,
                                    chosen->launcher_mode));
  NOXAR_TRY(download_resources(*context, *chosen, *index, *names, resource_url, staged));
  if (*game) NOXAR_TRY(check_game_manifest_files(*context, **game, staged, original));

  // An entry counts as having a checksum when the index or the game manifest lists it. Base-game
  // files pass without one, since check_base_game_plugins has already dealt with them above.
  auto has_checksum = [&](std::string_view entry) {
    return index->find("Data/" + std::string(entry)) != nullptr ||
           game_manifest_entry(*game, entry) != nullptr || is_base_game_file(entry);
  };
  NOXAR_TRY(check_load_order_available(*load_order, has_checksum, staged, original));
  return PackageCheckOutcome{std::move(context), std::move(*load_order)};
}

// The lookup is a temporary that lives until the call returns, and the journal and paths it refers
// to belong to the caller. `staged` should already hold the files to be installed, as they are
// examined together with the originals.
Status check_required_runtime(const std::vector<StagedFile>& staged, const Journal& journal,
                              const std::filesystem::path& state_dir,
                              const std::filesystem::path& game_dir) {
  return check_required_runtime_files(std::span<const std::string_view>(kRequiredRuntimeFiles),
                                      staged, original_lookup(journal, state_dir, game_dir));
}

}  // namespace noxar::connection

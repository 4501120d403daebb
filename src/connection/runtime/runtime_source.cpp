/*
 * Turns the request's runtime source into staged files, each with its install path, a cached copy
 * and its hash. An http(s) address leads to a manifest, or to a catalog from which the package for
 * the installed game is picked; other text is taken as a local folder, with or without a manifest.
 * A manifest is validated before the first file is handled, and the SKSE and Address Library files
 * are checked after the last. The context is shared state: it receives the manifest's hash, and
 * local files add to its running total.
 */
#include "connection/runtime/runtime_source.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/downloads/download.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/manifests/manifest_fetch.hpp"
#include "connection/request/request_paths.hpp"
#include "connection/runtime/runtime_manifest.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/request/server_address.hpp"
#include "connection/files/sha256_text.hpp"
#include "version_reader/game_version.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

// Non-ASCII text is encoded byte by byte: "é" is C3 A9 and becomes "%C3%A9". "%" is in the set so
// that a name holding "%20" keeps it literally, as "%2520". "/" is too, but join_runtime_url
// handles its separators before asking.
bool must_encode(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x7f) return true;
  return std::string_view(" \"#%<>?`{}/\\").find(static_cast<char>(byte)) != std::string_view::npos;
}

// The total lives in the context and carries on from call to call, so the package limit applies to
// the sum and not just to one file. The size is added before the limits are tested, so a refused
// file stays counted; the caller has to stop on the error.
Status add_runtime_size(PreparationContext& context, std::uint64_t size) {
  if (size > UINT64_MAX - context.running_total) return fail("Runtime size overflow");
  context.running_total += size;
  if (size > kMaxFileBytes || context.running_total > kMaxPackageBytes) {
    return fail("Runtime exceeds size limit");
  }
  return {};
}

Status resolve_local(PreparationContext& context, std::vector<StagedFile>& runtime,
                     const fs::path& game_dir, const fs::path& folder) {
  // The joined path is not used again. The step makes a folder whose "Data" entry fails the join
  // stop here, before anything is read from it.
  auto data = join_without_links(folder, "Data");
  if (!data.ok()) return std::move(data).take_error();
  auto manifest_path = join_without_links(folder, kRuntimeManifestName);
  if (!manifest_path.ok()) return std::move(manifest_path).take_error();

  std::optional<RuntimeManifest> manifest;
  std::vector<std::string> work;
  struct stat info {};
  // With no manifest, or something other than a regular file under its name, the folder is scanned
  // instead. Scanned files have no declared size or hash to meet.
  if (::stat(manifest_path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    auto bytes = platform::read_whole_file(*manifest_path, {.cap = kMaxManifestBytes});
    if (bytes.error && bytes.error->failure == platform::ReadFailure::kTooLarge) {
      return fail("Runtime manifest exceeds 8 MiB");
    }
    if (!bytes.ok()) return fail("Read local runtime manifest: " + bytes.error->description());
    auto read = read_runtime_manifest(bytes.bytes);
    if (!read.ok()) return fail("Local runtime manifest: " + read.error());
    manifest = std::move(read).value();
    manifest->sha256 = common::sha256_hex(bytes.bytes);
    context.runtime_manifest_sha256 = manifest->sha256;
    NOXAR_TRY(validate_client_package(*manifest, game_dir));
    // Filled in manifest order with nothing left out, so work[i] and manifest->files[i] are the
    // same file. The loop below depends on that.
    for (const RuntimeFile& file : manifest->files) work.push_back(file.path);
  } else {
    auto scanned = scan_runtime_folder(folder);
    if (!scanned.ok()) return std::move(scanned).take_error();
    if (scanned->empty()) return fail("Client runtime folder contains no installable files");
    work = std::move(scanned).value();
  }

  for (std::size_t i = 0; i < work.size(); ++i) {
    NOXAR_TRY(stop_point(*context.stop));
    const std::string& entry = work[i];
    emit_preparation_progress(context, stage::kRuntime, entry, 0, 0);
    // Validation refused repeated paths, so the entry's manifest file is the one at its place.
    const RuntimeFile* declared = manifest ? &manifest->files[i] : nullptr;
    // The bytes may lie under the download path, while `entry` stays the path they are installed
    // to.
    auto source = join_without_links(
        folder, declared && declared->download_path ? *declared->download_path : entry);
    if (!source.ok()) return std::move(source).take_error();
    // A pipe or device in place of a file would hold the hashing forever.
    if (struct stat kind{}; ::stat(source->c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
      return fail("Local runtime file failed size/SHA-256 verification: " + entry);
    }
    auto hash = hash_file(*source);
    if (!hash.ok()) return std::move(hash).take_error();
    struct stat source_info {};
    if (::stat(source->c_str(), &source_info) != 0) return fail(platform::system_error_text(errno));
    const auto size = static_cast<std::uint64_t>(source_info.st_size);
    if (declared) {
      auto expected = parse_sha256_text(declared->sha256);
      if (!expected.ok()) return std::move(expected).take_error();
      // The file was just hashed whole: its size and that hash decide, without a second read.
      if (!S_ISREG(source_info.st_mode) || size != declared->size || *hash != *expected) {
        return fail("Local runtime file failed size/SHA-256 verification: " + entry);
      }
    }
    // Cached files are named by their content hash, so equal content shares one file, and one
    // already there with the right size and hash is not copied again.
    auto cache_file = join_without_links(context.cache_dir, *hash);
    if (!cache_file.ok()) return std::move(cache_file).take_error();
    NOXAR_TRY(add_runtime_size(context, size));
    if (!verify_file(*cache_file, size, *hash)) {
      NOXAR_TRY(write_file_atomic(*source, *cache_file));
      // The source may have changed between its hashing and the copy, so the copy is hashed as
      // well. Only bytes that match the first hash are staged.
      auto copied = hash_file(*cache_file);
      if (!copied.ok()) return std::move(copied).take_error();
      if (*copied != *hash) return fail("Runtime changed while staging " + entry + "; retry.");
    }
    runtime.push_back(StagedFile{entry, std::move(cache_file).value(), std::move(hash).value(),
                                 InstallRoot::Game});
  }
  if (manifest) NOXAR_TRY(check_skse_and_address_library(*manifest, runtime));
  return {};
}

Result<std::string> fetch_required(const PreparationContext& context, const std::string& url) {
  auto fetched = fetch_manifest(context.http, url, false);
  if (!fetched.ok()) return std::move(fetched).take_error();
  // The inner value is taken without a test, so this relies on fetch_manifest, when given false,
  // putting one into every successful result.
  return std::move(**fetched);
}

struct ChosenPackage {
  std::string bytes;
  std::string address;
};

Result<ChosenPackage> choose_package(const PreparationContext& context, const json::Value& value,
                                     const std::string& catalog_address, const fs::path& game_dir) {
  auto catalog = json::read_value<RuntimeCatalog>(value);
  if (!catalog.ok()) return fail("Runtime catalog: " + catalog.error());
  if (catalog->packages.empty() || catalog->packages.size() > kMaxCatalogPackages) {
    return fail("Runtime catalog must contain 1 to 512 packages");
  }
  auto installed = read_installed_game_version(game_dir);
  if (!installed.ok()) return std::move(installed).take_error();
  std::vector<version_reader::GameVersion> seen;
  std::optional<std::pair<std::string, std::string>> chosen;  // address, hash
  // The loop goes on after a match, so a bad version, address or hash, or a repeated version,
  // fails the catalog as a whole, whichever game is installed.
  for (const RuntimePackage& package : catalog->packages) {
    auto version = version_reader::parse_game_version(package.game_version);
    if (!version.ok()) return std::move(version).take_error();
    auto address = join_runtime_url(catalog_address, package.manifest);
    if (!address.ok()) return std::move(address).take_error();
    auto hash = parse_sha256_text(package.sha256);
    if (!hash.ok()) return std::move(hash).take_error();
    if (std::find(seen.begin(), seen.end(), *version) != seen.end()) {
      return fail("Duplicate runtime catalog version: " + package.game_version);
    }
    seen.push_back(*version);
    if (*version == *installed) chosen.emplace(std::move(*address), std::move(*hash));
  }
  if (!chosen) {
    return fail("No compatible client package for Skyrim " +
                version_reader::format_game_version(*installed) +
                " is published. The game was not started.");
  }
  auto bytes = fetch_required(context, chosen->first);
  if (!bytes.ok()) return std::move(bytes).take_error();
  // The catalog's hash covers the manifest's exact bytes. Comparing before they are parsed stops a
  // manifest that was replaced after the catalog was written.
  if (common::sha256_hex(*bytes) != chosen->second) {
    return fail(
        "Selected runtime manifest changed or failed SHA-256 verification; refresh the catalog");
  }
  return ChosenPackage{std::move(bytes).value(), std::move(chosen->first)};
}

Status resolve_remote(PreparationContext& context, std::vector<StagedFile>& runtime,
                      const fs::path& game_dir, std::string_view source) {
  auto parsed = common::Url::parse(source);
  if (!parsed.ok()) return fail("Runtime manifest URL: " + parsed.error());
  // Only the verdict is used. The address this check returns ends in "/", which would turn
  // "/rt/manifest.json" into "/rt/manifest.json/", so the fetch takes the one parsed above.
  auto checked = validate_http_url(source);
  if (!checked.ok()) return std::move(checked).take_error();
  std::string address = parsed->href();

  auto bytes = fetch_required(context, address);
  if (!bytes.ok()) return std::move(bytes).take_error();
  auto value = json::parse(*bytes);
  if (!value.ok()) return fail("Runtime manifest: " + value.error());

  bool from_catalog = false;
  std::string manifest_bytes;
  std::string manifest_address;
  // Version 2 marks a catalog; anything else is read as the manifest itself. The type is tested
  // first because the version may be missing, text or negative. A catalog cannot lead to a second
  // one, as validate_client_package accepts only version 1.
  if (value->is_object() && value->contains("version") &&
      (*value)["version"].is_number_unsigned() && (*value)["version"].get<std::uint64_t>() == 2) {
    auto chosen = choose_package(context, *value, address, game_dir);
    if (!chosen.ok()) return std::move(chosen).take_error();
    manifest_bytes = std::move(chosen->bytes);
    manifest_address = std::move(chosen->address);
    from_catalog = true;
  } else {
    manifest_bytes = std::move(bytes).value();
    manifest_address = address;
  }

  auto manifest = read_runtime_manifest(manifest_bytes);
  if (!manifest.ok()) return fail("Runtime package manifest: " + manifest.error());
  manifest->sha256 = common::sha256_hex(manifest_bytes);
  // Without gameVersion, both the validation and the final check would skip the versions, and
  // nothing would confirm that the picked package fits the game.
  if (from_catalog && !manifest->game_version) {
    return fail("Catalog packages must declare gameVersion");
  }
  NOXAR_TRY(validate_client_package(*manifest, game_dir));
  context.runtime_manifest_sha256 = manifest->sha256;

  for (const RuntimeFile& file : manifest->files) {
    // Files are looked up beside the manifest, which for a catalog package may lie in another
    // folder than the catalog.
    auto url = join_runtime_url(manifest_address, file.download_path.value_or(file.path));
    if (!url.ok()) return std::move(url).take_error();
    auto hash = parse_sha256_text(file.sha256);
    if (!hash.ok()) return std::move(hash).take_error();
    auto cached = download_resource(context, *url, file.size, *hash, file.path, true);
    if (!cached.ok()) return std::move(cached).take_error();
    runtime.push_back(StagedFile{file.path, std::move(cached).value(), std::move(hash).value(),
                                 InstallRoot::Game});
  }
  return check_skse_and_address_library(*manifest, runtime);
}

}  // namespace

// Finds `relative` beside the document at `base`. Joining "." drops the last segment, so the base
// path "/rt/manifest.json" and "Data/a b.txt" give "/rt/Data/a%20b.txt". The name is encoded here
// by hand, so that a character such as "#" cannot act as URL syntax. Validation has already
// refused "..", which keeps the result below the folder.
Result<std::string> join_runtime_url(std::string_view base, std::string_view relative) {
  NOXAR_TRY(validate_relative_path(relative));
  auto parsed = common::Url::parse(base);
  if (!parsed.ok()) return std::move(parsed).take_error();
  auto folder = parsed->join(".");
  if (!folder.ok()) return std::move(folder).take_error();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string joined = folder->href();
  for (char c : relative) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '/') {
      joined.push_back('/');
    } else if (must_encode(byte)) {
      joined += '%';
      // The high half comes first: a space is 0x20 and gives "2", then "0".
      joined += kHex[byte >> 4];
      joined += kHex[byte & 15];
    } else {
      joined.push_back(c);
    }
  }
  auto result = common::Url::parse(joined);
  if (!result.ok()) return std::move(result).take_error();
  return result->href();
}

Status resolve_client_runtime(PreparationContext& context, std::vector<StagedFile>& runtime,
                              const fs::path& game_dir) {
  // A missing or blank source is no error: the list stays as it was and the call succeeds.
  if (!context.request.runtime_source) return {};
  const std::string source = *context.request.runtime_source;
  std::string_view trimmed = text::trim_white_space(source);
  if (trimmed.empty()) return {};
  if (source.starts_with("http://") || source.starts_with("https://")) {
    return resolve_remote(context, runtime, game_dir, source);
  }
  return resolve_local(context, runtime, game_dir, fs::path(std::string(trimmed)));
}

}  // namespace noxar::connection

/*
 * Holds the rules that decide whether what a server published can be installed, and whether the
 * required files will be there. PackageSize keeps a running sum, so check_declared means something
 * only after add has taken the resources. ResourceIndex keeps its entries in a vector and maps
 * each folded destination to a place in it; an entry found there can serve check_local_plugin as
 * the published resource. The load-order and runtime checks take the same path: they look among
 * the staged files first, then ask the OriginalLookup, and pass its error on instead of counting
 * the file as absent.
 */
#include "connection/checks/package_checks.hpp"

#include <sys/stat.h>

#include "common/text.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/generated/load_order.hpp"
#include "connection/files/path_case.hpp"
#include "connection/request/server_address.hpp"
#include "connection/files/sha256_text.hpp"

namespace noxar::connection {
namespace {

bool is_blank(const std::optional<std::string>& value) {
  return !value || text::trim_white_space(*value).empty();
}

// The text after the last ".", none without one or when the only "." starts the name.
std::string lower_extension(std::string_view name) {
  // Only the last dot counts: "My.Mod.ESP" gives "esp", while "name." gives an empty text, which
  // suits no resource kind.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return text::ascii_lower(name.substr(dot + 1));
}

Result<bool> has_original(const OriginalLookup& original, std::string_view path) {
  auto found = original(path);
  if (!found) return std::move(found).take_error();
  return found->has_value();
}

}  // namespace

Status check_resource_manifest_form(bool launcher_mode, std::string_view version,
                                    std::size_t resource_count) {
  // The version is compared as text, so "2.0" does not pass for "2". A count equal to the limit is
  // still accepted.
  if (version != (launcher_mode ? "2" : "1") || resource_count > kMaxManifestResources)
    return fail("Unsupported/oversized resource manifest");
  return {};
}

Status check_game_manifest_form(std::uint32_t version_major, std::size_t mod_count) {
  if (version_major != 1 || mod_count > kMaxGameManifestMods)
    return fail("Unsupported game manifest");
  return {};
}

Result<std::optional<std::string>> runtime_source_for(const std::optional<std::string>& requested,
                                                      const std::optional<std::string>& published) {
  // The published address is validated only when it is about to be used, so a malformed one cannot
  // stop a player who gave a source. With both blank, the requested value goes back unchanged.
  if (!is_blank(requested) || is_blank(published)) return requested;
  NOXAR_TRY(validate_http_url(*published));
  return published;
}

Result<std::vector<std::string>> published_load_order(
    const std::vector<std::string>* game_manifest_order,
    const std::optional<std::vector<std::string>>& resource_manifest_order) {
  if (game_manifest_order) return *game_manifest_order;
  if (resource_manifest_order) return *resource_manifest_order;
  return fail(
      "Server must publish /manifest.json with loadOrder (or loadOrder in the resource manifest)");
}

Status PackageSize::add(std::uint64_t size, std::string_view name) {
  // Compared by subtraction because total_ + size could wrap round to a small number: with a total
  // of 10, a size of UINT64_MAX - 9 is refused here.
  if (size > UINT64_MAX - total_) return fail("Package size overflow");
  // The sum grows before the limits are tested, so after a limit error it still includes the
  // refused size.
  total_ += size;
  if (size > kMaxFileBytes) {
    return fail("Mod package exceeds size limits: " + std::string(name) + " declares " +
                std::to_string(size) + " bytes, more than the 8 GiB a file may have");
  }
  if (total_ > kMaxPackageBytes) {
    return fail("Mod package exceeds size limits: with " + std::string(name) +
                " the files declare more than the 64 GiB a package may have");
  }
  return {};
}

Status PackageSize::check_declared(const std::optional<std::uint64_t>& declared) const {
  if (!declared || *declared != total_)
    return fail("Launcher manifest totalSize does not match its resources");
  return {};
}

Status check_legacy_resource_type(std::string_view kind, std::string_view name) {
  const std::string extension = lower_extension(name);
  bool suits = false;
  // A "mod" may also be a bsa, as an "archive" is. An unknown kind leaves suits false and is
  // refused with the same error.
  if (kind == "mod") {
    suits = extension == "esm" || extension == "esp" || extension == "esl" || extension == "bsa";
  } else if (kind == "script") {
    suits = extension == "pex";
  } else if (kind == "archive") {
    suits = extension == "bsa";
  }
  if (!suits) return fail("Unsupported resource type: " + std::string(name));
  return {};
}

Result<bool> ResourceIndex::insert(Entry entry, bool launcher_mode) {
  std::string key = fold_case(entry.destination);
  const auto found = by_key_.find(key);
  if (found != by_key_.end()) {
    const Entry& held = entries_[found->second];
    // The hashes are compared as published text, so the same digest written in another letter case
    // counts as a different resource.
    if (!launcher_mode && held.hash == entry.hash && held.size == entry.size) return false;
    return fail("Ambiguous resource destination on server: " + entry.destination);
  }
  // The size before push_back is the index the new entry will get: the third entry is stored under
  // 2. Swapping the two lines would make each key point one place too far.
  by_key_.emplace(std::move(key), entries_.size());
  entries_.push_back(std::move(entry));
  return true;
}

// The pointer leads into the vector, so a later insert may invalidate it.
const ResourceIndex::Entry* ResourceIndex::find(std::string_view path) const {
  const auto found = by_key_.find(fold_case(path));
  return found == by_key_.end() ? nullptr : &entries_[found->second];
}

Status check_local_plugin(std::string_view entry, const std::filesystem::path& original,
                          const ResourceIndex::Entry* published, bool launcher_mode) {
  // With a published resource the manifest mode plays no part: size and hash decide alone.
  if (published) {
    auto hash = parse_sha256_text(published->hash);
    if (!hash) return std::move(hash).take_error();
    if (!verify_file(original, published->size, *hash))
      return fail("Required local game file missing/different: " + std::string(entry));
    return {};
  }
  struct stat info {};
  if (launcher_mode || ::stat(original.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail("Required local Skyrim file missing: " + std::string(entry));
  return {};
}

const StagedFile* find_staged(const std::vector<StagedFile>& staged, std::string_view target) {
  for (const auto& file : staged) {
    if (text::ascii_iequals(file.target, target)) return &file;
  }
  return nullptr;
}

Status check_load_order_available(const std::vector<std::string>& load_order,
                                  const std::function<bool(std::string_view)>& has_checksum,
                                  const std::vector<StagedFile>& staged,
                                  const OriginalLookup& original) {
  for (const auto& entry : load_order) {
    // Comes before the search for the file, so a plugin that is staged or installed is still
    // refused without a checksum.
    if (!has_checksum(entry))
      return fail("Server does not publish a checksum for required plugin " + entry);
    // The load order holds bare plugin names while targets are relative to the game folder:
    // "A.esp" is looked up as "Data/A.esp".
    const std::string path = "Data/" + entry;
    if (find_staged(staged, path)) continue;
    auto present = has_original(original, path);
    if (!present) return std::move(present).take_error();
    if (!*present) {
      return fail("Server load order requires " + entry +
                  ", but no verified download/local file is available");
    }
  }
  return {};
}

Status check_required_runtime_files(std::span<const std::string_view> required,
                                    const std::vector<StagedFile>& staged,
                                    const OriginalLookup& original) {
  // These paths are used as given, without a "Data/" prefix, and the first one missing ends the
  // check.
  for (const std::string_view path : required) {
    if (find_staged(staged, path)) continue;
    auto present = has_original(original, path);
    if (!present) return std::move(present).take_error();
    if (!*present) {
      return fail("Noxar client runtime missing: " + std::string(path) +
                  ". Select a client package folder (build/dist/client) or its "
                  "runtime-manifest.json URL.");
    }
  }
  return {};
}

}  // namespace noxar::connection

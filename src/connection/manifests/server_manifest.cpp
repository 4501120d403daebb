/*
 * Reads the server's manifests and maps each resource to a destination and a download address,
 * with rules chosen by ManifestMode. Legacy mode derives both from the file name; Launcher mode
 * takes both from fields the server sends, so it first checks them for layout, reserved places,
 * kind and identifier format. The two mappings are independent calls: neither relies on the other
 * having run.
 */
#include "connection/manifests/server_manifest.hpp"

#include <array>

#include "common/hex.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "connection/request/request_paths.hpp"

namespace noxar::connection {
namespace {

bool in_list(std::string_view value, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}

// Whether kind, component count and extension of a launcher-mode path fit one kind row.
bool fits_kind(std::string_view kind, std::string_view path) {
  // Components are slashes plus one: "Data/a.esp" has two, so a mod or archive must lie directly
  // in its top folder, while the other kinds may lie deeper.
  std::size_t components = 1;
  for (char c : path) components += c == '/' ? 1 : 0;
  // The last dot of the whole path counts. If only a folder has one, as in "Data/a.b/c", the
  // extension becomes "b/c" and matches no kind.
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension = text::ascii_lower(path.substr(dot + 1));
  if (kind == "mod") return components == 2 && in_list(extension, {"esm", "esp", "esl"});
  if (kind == "archive") return components == 2 && extension == "bsa";
  if (kind == "script")
    return text::ascii_lower(path).starts_with("data/scripts/") && extension == "pex";
  if (kind == "config") {
    return in_list(extension, {"json", "toml", "yaml", "ini", "xml", "txt", "yml"});
  }
  if (kind == "asset") {
    return in_list(extension,
                   {"nif", "dds", "hkx", "tri",  "btr",     "bto",       "wav",      "xwm",
                    "fuz", "lip", "swf", "gfx",  "seq",     "ttf",       "otf",      "png",
                    "jpg", "tga", "bmp", "jpeg", "strings", "dlstrings", "ilstrings"});
  }
  // Kinds are compared with case, so "Mod" ends here and is refused like an unknown kind.
  return false;
}

Result<std::string> join_onto(std::string_view base, std::string_view relative) {
  auto parsed = common::Url::parse(base);
  if (!parsed.ok()) return std::move(parsed).take_error();
  auto joined = parsed->join(relative);
  if (!joined.ok()) return std::move(joined).take_error();
  return joined->href();
}

}  // namespace

const std::vector<GameMod>& ResourceManifest::required_files() const {
  // Static, so the returned reference stays valid when the list is absent; otherwise it points
  // into this manifest and must not outlive it.
  static const std::vector<GameMod> kNone;
  return required_local_files ? *required_local_files : kNone;
}

Result<ResourceManifest> read_resource_manifest(std::string_view bytes) {
  return json::read_text<ResourceManifest>(bytes);
}

Result<GameManifest> read_game_manifest(std::string_view bytes) {
  return json::read_text<GameManifest>(bytes);
}

Result<std::string> resource_destination(const Resource& resource, ManifestMode mode) {
  NOXAR_TRY(validate_file_name(resource.name));
  if (mode == ManifestMode::Legacy) {
    // Only "script" has its own folder: "a.pex" becomes "Data/Scripts/a.pex", and any other kind
    // goes directly into "Data/".
    return (resource.kind == "script" ? "Data/Scripts/" : "Data/") + resource.name;
  }
  if (!resource.path) return fail("Resource has no installation path");
  const std::string& path = *resource.path;
  NOXAR_TRY(validate_relative_path(path));

  std::string lower = text::ascii_lower(path);
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is taken as the
  // name.
  std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
  // The "Data/" prefix and the final name must match with exact case, but reserved places are
  // looked up in the lowered copy, so "Data/PLATFORM/x" is still refused.
  bool protected_path =
      path.size() < 5 || !path.starts_with("Data/") || last != resource.name ||
      lower.starts_with("data/platform/") || lower.find("auth-data") != std::string::npos ||
      lower.find(".noxar") != std::string::npos || is_base_game_file(resource.name);
  if (protected_path) return fail("Protected/invalid mod destination: " + path);
  if (!fits_kind(resource.kind, path)) return fail("Unsupported mod file type/path: " + path);
  return path;
}

Result<std::string> resource_download_url(std::string_view resource_url, const Resource& resource,
                                          ManifestMode mode) {
  if (mode == ManifestMode::Legacy) {
    NOXAR_TRY(validate_file_name(resource.name));
    return join_onto(resource_url,
                     std::string(kLegacyDownloadPrefix) + percent_encode_path(resource.name));
  }
  if (!resource.download_path) return fail("Resource has no download path");
  const std::string& download = *resource.download_path;
  if (!download.starts_with(kLauncherFilesPrefix)) return fail("Invalid launcher download path");
  // The prefix has 19 characters, so the path must have exactly 83. The loop below then accepts
  // only lower-case hex digits, which keeps slashes, dots and queries out of the joined address.
  if (download.size() != kLauncherFilesPrefix.size() + 64) {
    return fail("Invalid launcher resource ID");
  }
  for (char c : std::string_view(download).substr(kLauncherFilesPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return fail("Invalid launcher resource ID");
    }
  }
  return join_onto(resource_url, download);
}

bool is_base_game_file(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kStems = {"skyrim", "update", "dawnguard",
                                                             "hearthfires", "dragonborn"};
  std::string lower = text::ascii_lower(name);
  for (std::string_view stem : kStems) {
    std::string s(stem);
    // The " - " form ignores the extension: "Skyrim - Textures0.bsa" matches, whereas
    // "SkyrimX.esm" fits none of the three tests.
    if (lower == s + ".esm" || lower == s + ".bsa" || lower.starts_with(s + " - ")) return true;
  }
  if (lower.size() >= 2 && lower.starts_with("cc")) {
    std::size_t dot = lower.rfind('.');
    if (dot != std::string::npos) {
      std::string_view extension = std::string_view(lower).substr(dot + 1);
      // With the "cc" prefix the last extension decides: "ccabc.esl" counts as a base file,
      // "ccabc.esp" does not.
      return extension == "esm" || extension == "esl" || extension == "bsa";
    }
  }
  return false;
}

}  // namespace noxar::connection

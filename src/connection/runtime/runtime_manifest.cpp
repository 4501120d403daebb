/*
 * Decides which files a client runtime package may hold and whether they fit the installed game.
 * check_runtime_path is the shared rule: in a manifest a refused path fails the package, while
 * scan_runtime_folder just leaves such a file out. validate_client_package works from the manifest
 * and the installed game's version, before files are fetched or copied;
 * check_skse_and_address_library follows once they are staged, since it reads version and format
 * numbers from the files themselves. Without gameVersion the first skips its version and
 * completeness rules and the second passes at once.
 */
#include "connection/runtime/runtime_manifest.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "common/text.hpp"
#include "connection/downloads/download.hpp"
#include "connection/files/path_case.hpp"
#include "connection/request/request_paths.hpp"
#include "connection/manifests/server_manifest.hpp"
#include "connection/files/sha256_text.hpp"
#include "version_reader/version_reader.hpp"
#include "platform/file_ops.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;
using version_reader::GameVersion;

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string dashed(const GameVersion& v) {
  return std::to_string(v.major) + "-" + std::to_string(v.minor) + "-" + std::to_string(v.build) +
         "-" + std::to_string(v.revision);
}

// Owns an open directory stream, so that each return of scan_folder closes it, also when a nested
// call fails. Copying is deleted because two owners would close one stream twice. A null stream is
// allowed and left alone.
class Dir {
 public:
  explicit Dir(DIR* dir) : dir_(dir) {}
  ~Dir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// Walks depth first and appends to one list shared by all levels. The caller's folder is depth 0,
// so a folder at depth 16 is still read and one at 17 fails. `relative` is empty at the top, which
// keeps a leading slash off the names.
Status scan_folder(const fs::path& folder, const std::string& relative, int depth,
                   std::vector<std::string>& list) {
  if (depth > kMaxRuntimeScanDepth || list.size() > kMaxRuntimeFiles) {
    return fail("Runtime package too large/deep");
  }
  // O_NOFOLLOW makes the open fail if the folder itself is a link, so a link put in its place
  // after the parent looked at it is not entered.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("Read client runtime: " + platform::system_error_text(errno));
  Dir dir(::fdopendir(fd));
  if (dir.get() == nullptr) {
    // Closing may overwrite errno, so it is saved first. The descriptor is closed by hand only
    // here; after a successful fdopendir it belongs to the stream and is closed with it.
    int error = errno;
    ::close(fd);
    return fail("Read client runtime: " + platform::system_error_text(error));
  }
  while (true) {
    // readdir returns null both at the end and on failure, and changes errno only on failure.
    // Clearing it before each call tells the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail("Read runtime entry: " + platform::system_error_text(errno));
      return {};
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Describes the entry itself and not what a link points to; otherwise the link test below
    // could never match.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail("Read runtime metadata: " + platform::system_error_text(errno));
    }
    const fs::path full = folder / std::string(name);
    // Comes before the name rules, so a link fails the scan even where a plain file of that name
    // would just be skipped.
    if (S_ISLNK(info.st_mode)) return fail("Runtime contains link: " + full.string());
    std::string child =
        relative.empty() ? text::lossy_utf8(name) : relative + "/" + text::lossy_utf8(name);
    if (S_ISDIR(info.st_mode)) {
      // A folder's own path has no slash at its end, so the excluded names are tested without one,
      // unlike in check_runtime_path: "Data/Platform/Modules" ends in "/modules" and is not
      // entered.
      std::string lower = text::ascii_lower(child);
      if (lower.starts_with("data") && !contains(lower, "/plugin-example") &&
          !contains(lower, "/modules") && !contains(lower, "/source")) {
        NOXAR_TRY(scan_folder(full, child, depth + 1, list));
      }
    } else if (S_ISREG(info.st_mode) && check_runtime_path(child).ok()) {
      // Only regular files: a pipe or device would hang the hashing that follows.
      list.push_back(std::move(child));
    }
  }
}

}  // namespace

Result<RuntimeManifest> read_runtime_manifest(std::string_view bytes) {
  return json::read_text<RuntimeManifest>(bytes);
}

std::string skse_dll_name(const GameVersion& game) {
  return "skse64_" + std::to_string(game.major) + "_" + std::to_string(game.minor) + "_" +
         std::to_string(game.build) + ".dll";
}

std::string address_library_path(const GameVersion& game) {
  return std::string("Data/SKSE/Plugins/") + (game.minor <= 5 ? "version" : "versionlib") + "-" +
         dashed(game) + ".bin";
}

std::int32_t address_library_format(const GameVersion& game) {
  if (game.minor <= 5) return 1;
  return game.minor == 6 ? 2 : 5;
}

// A package may use two places: below Data/, apart from protected names and base game files, and
// the top level, for SKSE loader files only. "Data/SKSE/Plugins/a.dll" and "skse64_1_6_1170.dll"
// pass; "readme.txt" and "Data/a.log" do not. The names are compared in ASCII lower case, and the
// error texts keep the given spelling.
Status check_runtime_path(std::string_view path) {
  NOXAR_TRY(validate_relative_path(path));
  const std::string lower = text::ascii_lower(path);
  if (lower == "data/platform/plugins/noxar5-client-settings.txt" || contains(lower, "auth-data") ||
      contains(lower, ".noxar") || contains(lower, "/plugin-example/") ||
      contains(lower, "/modules/") || contains(lower, "/source/") || lower.ends_with(".log") ||
      lower.ends_with(".zip")) {
    return fail("Runtime package contains a protected/unnecessary path: " + std::string(path));
  }
  if (lower.starts_with("data/")) {
    // The "data/" prefix guarantees a slash, so rfind succeeds and the rest is the bare file name.
    if (is_base_game_file(path.substr(path.rfind('/') + 1))) {
      return fail("Runtime packages must not include Bethesda game files");
    }
    return {};
  }
  bool loader_file =
      !contains(lower, "/") &&
      (lower == "skse64_loader.exe" ||
       (lower.size() >= 7 && lower.starts_with("skse64_") && lower.ends_with(".dll")));
  if (!loader_file) {
    return fail("Runtime files must be under Data/ or be SKSE64 loader files: " +
                std::string(path));
  }
  return {};
}

Result<GameVersion> parse_skse_version(std::string_view text) {
  auto version = version_reader::parse_game_version("0." + std::string(text));
  if (!version.ok()) {
    return fail("Invalid SKSE version (expected e.g. 2.3.1): " + std::string(text));
  }
  return version;
}

Result<GameVersion> read_installed_game_version(const fs::path& game_dir) {
  return version_reader::read_file_version(game_dir / "SkyrimSE.exe");
}

Status validate_client_package(const RuntimeManifest& manifest, const fs::path& game_dir) {
  if (manifest.version != 1 || manifest.files.empty() || manifest.files.size() > kMaxRuntimeFiles) {
    return fail("Unsupported/empty runtime manifest");
  }
  // Two spellings are kept: the fold_case form finds duplicates, the ASCII lower-case form answers
  // the lookup of required files further down.
  std::unordered_set<std::string> folded;
  std::unordered_set<std::string> lowered;
  std::uint64_t total = 0;
  for (const RuntimeFile& file : manifest.files) {
    NOXAR_TRY(check_runtime_path(file.path));
    // This only says where the file is fetched from, so it must be a valid relative path but need
    // not pass the runtime rules, which apply to the install path.
    if (file.download_path) NOXAR_TRY(validate_relative_path(*file.download_path));
    NOXAR_TRY(parse_sha256_text(file.sha256));
    // Names that differ beyond ASCII case still land on one file where the game runs.
    if (!folded.insert(fold_case(file.path)).second) {
      return fail("Duplicate runtime path: " + file.path);
    }
    lowered.insert(text::ascii_lower(file.path));
    // Subtracting from the maximum keeps the test itself from wrapping. Adding first could turn a
    // huge size into a small total that passes the limit.
    if (file.size > UINT64_MAX - total) return fail("Runtime size overflow");
    total += file.size;
    if (file.size > kMaxFileBytes || total > kMaxPackageBytes) {
      return fail("Runtime exceeds size limit");
    }
  }
  if (!manifest.game_version) {
    if (manifest.skse_version) {
      return fail("skseVersion requires gameVersion in the client manifest");
    }
    return {};
  }
  auto declared = version_reader::parse_game_version(*manifest.game_version);
  if (!declared.ok()) return std::move(declared).take_error();
  auto installed = read_installed_game_version(game_dir);
  if (!installed.ok()) return std::move(installed).take_error();
  if (!(*declared == *installed)) {
    return fail("Client package requires Skyrim " + version_reader::format_game_version(*declared) +
                ", but " + version_reader::format_game_version(*installed) +
                " is installed. Select a matching package.");
  }
  // For 1.6.1170.0 the list is the six fixed files plus skse64_loader.exe, skse64_1_6_1170.dll and
  // Data/SKSE/Plugins/versionlib-1-6-1170-0.bin. The manifest may spell them in another letter
  // case.
  std::vector<std::string> required(std::begin(kRequiredRuntimeFiles),
                                    std::end(kRequiredRuntimeFiles));
  required.push_back("skse64_loader.exe");
  required.push_back(skse_dll_name(*declared));
  required.push_back(address_library_path(*declared));
  for (const std::string& path : required) {
    if (!lowered.contains(text::ascii_lower(path))) {
      return fail("Versioned client package is incomplete: " + path);
    }
  }
  if (!manifest.skse_version) return fail("Versioned client package must declare skseVersion");
  auto skse = parse_skse_version(*manifest.skse_version);
  if (!skse.ok()) return std::move(skse).take_error();
  return {};
}

Result<std::vector<std::string>> scan_runtime_folder(const fs::path& client_dir) {
  std::vector<std::string> list;
  NOXAR_TRY(scan_folder(client_dir, "", 0, list));
  return list;
}

Status check_skse_and_address_library(const RuntimeManifest& manifest,
                                      const std::vector<StagedFile>& runtime) {
  if (!manifest.game_version) return {};
  auto game = version_reader::parse_game_version(*manifest.game_version);
  if (!game.ok()) return std::move(game).take_error();
  auto skse = parse_skse_version(manifest.skse_version.value_or(""));
  if (!skse.ok()) return std::move(skse).take_error();
  const std::string dll = text::ascii_lower(skse_dll_name(*game));
  // The leading dash keeps a longer number from matching: for 1.6.1170.0 the ending is
  // "-1-6-1170-0.bin", which "versionlib-11-6-1170-0.bin" does not have.
  const std::string library_end = "-" + dashed(*game) + ".bin";
  const std::int32_t format = address_library_format(*game);
  for (const StagedFile& entry : runtime) {
    // What a file is for is told by its install path; the content is read from the staged source,
    // whose name may be quite different.
    const std::string lower = text::ascii_lower(entry.target);
    if (lower == "skse64_loader.exe" || lower == dll) {
      auto found = version_reader::read_file_version(entry.source);
      if (!found.ok()) return std::move(found).take_error();
      if (!(*found == *skse)) {
        return fail(entry.target + " has SKSE version " +
                    version_reader::format_game_version(*found) + ", expected " +
                    version_reader::format_game_version(*skse));
      }
    } else if (lower.starts_with("data/skse/plugins/version") && lower.ends_with(library_end)) {
      // Without O_NONBLOCK, opening a pipe would wait until someone writes to it.
      platform::UniqueFd fd(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (!fd.valid())
        return fail("Read Address Library format: " + platform::system_error_text(errno));
      unsigned char bytes[4];
      // read may return fewer bytes than asked or be interrupted, so the loop runs until all four
      // are there. A shorter file reaches its end first and fails.
      std::size_t have = 0;
      while (have < sizeof bytes) {
        ssize_t got = ::read(fd.get(), bytes + have, sizeof bytes - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
          return fail("Read Address Library format: " + platform::system_error_text(errno));
        if (got == 0) return fail("Read Address Library format: failed to fill whole buffer");
        have += static_cast<std::size_t>(got);
      }
      // The number is little-endian: 02 00 00 00 gives 2, the format expected for minor 6. The top
      // byte is made unsigned first, because a byte of 0x80 or more shifted by 24 would not fit an
      // int.
      auto number = static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                              (std::uint32_t{bytes[3]} << 24));
      if (number != format) {
        return fail(entry.target + " has an incompatible Address Library format; expected " +
                    std::to_string(format));
      }
    }
  }
  return {};
}

}  // namespace noxar::connection

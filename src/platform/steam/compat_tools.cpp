/*
 * Lists the Proton tools on disk and reads which tool name a root's config.vdf maps an app to.
 * find_compat_tools walks the folders and passes each candidate to add_tool, which keeps folders
 * with a "proton" file and drops one already listed under the same canonical path.
 * mapped_compat_tool yields a name only; answers_to decides whether a listed tool goes by it, and
 * newest_tool ranks the list without any mapping. A tool's required_app is an app id of the kind
 * runtime_entry_point looks up. Nothing is kept between calls, and a file that cannot be read or
 * parsed counts as absent.
 */
#include "platform/steam/compat_tools.hpp"

#include <algorithm>
#include <cctype>

#include "common/text.hpp"
#include "platform/path_kind.hpp"
#include "platform/steam/vdf.hpp"

namespace noxar::platform::steam {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> sub_folders(const fs::path& dir) {
  std::vector<fs::path> folders;
  std::error_code error;
  // With an error_code an absent or unreadable folder ends the loop instead of throwing, and the
  // folders read up to then are returned.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (it->is_directory(kind_error)) folders.push_back(it->path());
  }
  // Directory order differs between file systems; the choice among tools must not.
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::optional<std::string> required_app(const fs::path& tool_dir) {
  auto manifest = read_vdf_file(tool_dir / "toolmanifest.vdf");
  if (!manifest) return std::nullopt;
  const VdfNode* block = manifest->find_block({"manifest"});
  if (block == nullptr) return std::nullopt;
  auto app = block->text("require_tool_appid");
  // An empty id is treated like a missing one, so a required_app that is set always holds text.
  if (!app || app->empty()) return std::nullopt;
  return std::string(*app);
}

void add_tool(std::vector<CompatTool>& tools, std::string name, const fs::path& dir) {
  if (!is_file(dir / "proton")) return;
  std::error_code error;
  // The canonical path makes one tool reached through several roots or links compare equal. The
  // first name found for a folder is the one kept.
  const fs::path real = fs::canonical(dir, error);
  if (error) return;
  for (const CompatTool& known : tools) {
    if (known.dir == real) return;
  }
  tools.push_back({std::move(name), real, required_app(real)});
}

// Letters and digits only, lower case: "Proton - Experimental" and "proton_experimental" meet.
std::string name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    // The cast is needed because std::isalnum is undefined for negative values, which the bytes of
    // a non-ASCII name can be.
    if (std::isalnum(static_cast<unsigned char>(c))) key += text::ascii_lower(c);
  }
  return key;
}

// Each run of digits becomes one number: "Proton 9.0" gives {9, 0} and "GE-Proton9-20" gives {9,
// 20}. A name without digits gives an empty list, which compares lower than any other.
std::vector<unsigned long> version_in(std::string_view name) {
  std::vector<unsigned long> parts;
  for (std::size_t i = 0; i < name.size();) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
      ++i;
      continue;
    }
    unsigned long part = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
      // Capping after every digit keeps the next multiplication by ten small enough for a 64-bit
      // unsigned long, so a very long run of digits stops at one billion instead of wrapping
      // round.
      part = std::min(part * 10 + static_cast<unsigned long>(name[i] - '0'), 1'000'000'000ul);
    }
    parts.push_back(part);
  }
  return parts;
}

// A relative program path without a way out of its folder.
std::optional<fs::path> program_inside(std::string_view command) {
  const std::size_t end = command.find_first_of(" \t");
  // The first blank ends the program and the rest are its arguments: "/run --verb" gives "/run".
  // Without a blank, end is npos and the whole text is taken.
  std::string_view program = command.substr(0, end);
  while (!program.empty() && program.front() == '/') program.remove_prefix(1);
  if (program.empty()) return std::nullopt;
  // The leading slashes had to go first: joining an absolute path to the runtime's folder would
  // replace that folder. "/run" is now "run".
  const fs::path relative(program);
  // Whole parts are compared, so "a/../b" is refused while a file named "a..b" passes.
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return relative;
}

}  // namespace

std::vector<CompatTool> find_compat_tools(const std::vector<fs::path>& roots,
                                          const std::vector<SteamLibrary>& libraries) {
  std::vector<CompatTool> tools;
  // These folders come before steamapps/common, so a tool reachable from both keeps the name its
  // compatibilitytool.vdf gives it.
  for (const fs::path& root : roots) {
    for (const fs::path& folder : sub_folders(root / "compatibilitytools.d")) {
      auto file = read_vdf_file(folder / "compatibilitytool.vdf");
      if (!file) continue;
      const VdfNode* list = file->find_block({"compatibilitytools", "compat_tools"});
      if (list == nullptr) continue;
      for (const VdfNode& entry : list->children) {
        if (!entry.block) continue;
        // Without an "install_path" the tool is the folder of the file itself. A relative path
        // starts from that folder, and add_tool resolves the "." away.
        const fs::path install(std::string(entry.text("install_path").value_or(".")));
        add_tool(tools, entry.key, install.is_absolute() ? install : folder / install);
      }
    }
  }
  for (const SteamLibrary& library : libraries) {
    for (const fs::path& folder : sub_folders(library.library / "steamapps" / "common")) {
      if (!is_file(folder / "toolmanifest.vdf")) continue;
      add_tool(tools, folder.filename().string(), folder);
    }
  }
  return tools;
}

std::optional<std::string> mapped_compat_tool(const fs::path& root, std::string_view app_id) {
  auto config = read_vdf_file(root / "config" / "config.vdf");
  if (!config) return std::nullopt;
  const VdfNode* mapping = config->find_block(
      {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"});
  if (mapping == nullptr) return std::nullopt;
  // The app's own entry is tried first. An entry with no name or an empty one does not end the
  // search but falls through to "0".
  for (std::string_view key : {app_id, std::string_view("0")}) {
    const VdfNode* entry = mapping->find_block({key});
    if (entry == nullptr) continue;
    auto name = entry->text("name");
    if (name && !name->empty()) return std::string(*name);
  }
  return std::nullopt;
}

bool answers_to(const CompatTool& tool, std::string_view mapped_name) {
  if (text::ascii_iequals(tool.name, mapped_name)) return true;
  // For "Proton 9.0" and "proton_9" the keys are "proton90" and "proton9", which meet once "0" is
  // appended. The check for an empty key keeps a mapped name made of punctuation alone from
  // matching a tool whose key is empty or "0".
  const std::string folder = name_key(tool.name);
  const std::string mapped = name_key(mapped_name);
  // "proton_9" is the folder "Proton 9.0".
  return !mapped.empty() && (folder == mapped || folder == mapped + "0");
}

// Versions compare number by number, so {10, 0} beats {9, 0} although "10" sorts before "9" as
// text. On a tie the earlier tool stays. The result points into `tools` and is valid only as long
// as that vector is unchanged; it is null for an empty one.
const CompatTool* newest_tool(const std::vector<CompatTool>& tools) {
  const CompatTool* newest = nullptr;
  for (const CompatTool& tool : tools) {
    if (newest == nullptr || version_in(tool.name) > version_in(newest->name)) newest = &tool;
  }
  return newest;
}

std::optional<fs::path> runtime_entry_point(const std::vector<SteamLibrary>& libraries,
                                            std::string_view app_id) {
  auto runtime = find_installed_app(libraries, app_id);
  if (!runtime) return std::nullopt;
  if (is_file(runtime->dir / "_v2-entry-point")) return runtime->dir / "_v2-entry-point";
  auto manifest = read_vdf_file(runtime->dir / "toolmanifest.vdf");
  if (!manifest) return std::nullopt;
  const VdfNode* block = manifest->find_block({"manifest"});
  if (block == nullptr) return std::nullopt;
  auto command = block->text("commandline");
  if (!command) return std::nullopt;
  auto program = program_inside(*command);
  // A manifest can name a program that is not there, so the file is checked before its path is
  // returned.
  if (!program || !is_file(runtime->dir / *program)) return std::nullopt;
  return runtime->dir / *program;
}

}  // namespace noxar::platform::steam

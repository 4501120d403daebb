/*
 * Finds the Skyrim folder by building an ordered list of guesses and taking the first that holds
 * the game executable. A configured folder gets the same check but is not replaced by a guess when
 * it fails. The profile folder comes from the environment or from the Windows world around the
 * game folder. The running check treats a failed query as an error, so callers go on only with a
 * known answer.
 */
#include "game/skyrim_paths.hpp"

#include "common/text.hpp"
#include "platform/drive.hpp"
#include "platform/steam/steam_libraries.hpp"

namespace noxar::game {

namespace fs = std::filesystem;

namespace {

// Only joins names: root D:/ with {"SteamLibrary"} gives D:/SteamLibrary/steamapps/common/Skyrim
// Special Edition. Whether the folder exists is left to detect_skyrim_dir.
fs::path steam_game_dir(const fs::path& root, std::initializer_list<const char*> steam) {
  fs::path dir = root;
  for (const char* part : steam) dir /= part;
  return dir / "steamapps" / "common" / kGameFolderName;
}

}  // namespace

const std::vector<std::string>& game_process_list_args() {
  // Never destroyed: a game watcher still running while the process ends asks for it.
  static const std::vector<std::string>* const args = new std::vector<std::string>{
      "/FI", std::string("IMAGENAME eq ") + kGameExecutable, "/FO", "CSV", "/NH"};
  return *args;
}

fs::path client_plugins_dir(const fs::path& game_dir) {
  return game_dir / "Data" / "Platform" / "Plugins";
}

// The same folder can appear twice, for example through ProgramFiles(x86) and again through its
// drive; that costs one more file check and does no harm.
std::vector<fs::path> skyrim_dir_candidates(const Environment& environment) {
  std::vector<fs::path> candidates;
  if (auto steam_game = platform::steam::find_installed_app(
          platform::steam::steam_libraries(environment), kSkyrimAppId)) {
    candidates.push_back(steam_game->dir);
  }
  if (auto program_files = environment.get("ProgramFiles(x86)");
      program_files && text::is_valid_utf8(*program_files)) {
    candidates.push_back(steam_game_dir(*program_files, {"Steam"}));
  }
  for (char letter : {'C', 'D', 'E', 'F', 'G', 'H'}) {
    const fs::path root = platform::drive_root(letter, environment);
    candidates.push_back(steam_game_dir(root, {"SteamLibrary"}));
    candidates.push_back(steam_game_dir(root, {"Program Files (x86)", "Steam"}));
  }
  return candidates;
}

std::optional<fs::path> detect_skyrim_dir(const Environment& environment) {
  for (const fs::path& candidate : skyrim_dir_candidates(environment)) {
    if (is_file(candidate / kGameExecutable)) return candidate;
  }
  return std::nullopt;
}

Result<fs::path> resolve_skyrim_dir(const std::optional<std::string>& configured,
                                    const Environment& environment) {
  if (configured) {
    const std::string_view trimmed = text::trim_white_space(*configured);
    // Blank text counts as not configured and falls through to the detection.
    if (!trimmed.empty()) {
      const fs::path dir(trimmed);
      if (is_file(dir / kGameExecutable)) return dir;
      return fail("Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
    }
  }
  if (auto detected = detect_skyrim_dir(environment)) return *detected;
  return fail(
      "Skyrim installation not found automatically. Please configure Skyrim folder in launcher "
      "settings.");
}

Result<std::optional<platform::WindowsWorld>> skyrim_world(const fs::path& game_dir,
                                                           const Environment& environment) {
  return platform::windows_world(game_dir, kSkyrimAppId, "Skyrim", environment);
}

Result<fs::path> skyrim_profile_dir(const fs::path& game_dir, const Environment& environment) {
  // When this variable is set, game_dir is not looked at.
  if (auto local = environment.get("LOCALAPPDATA")) return fs::path(*local) / kGameFolderName;
  auto world = skyrim_world(game_dir, environment);
  // A search that failed passes its own error on, while a search that worked but found no world
  // gets the message below.
  if (!world) return std::move(world).take_error();
  if (!world->has_value()) {
    return fail("LOCALAPPDATA is unavailable; cannot set the Skyrim plugin load order");
  }
  return (*world)->local_app_data() / kGameFolderName;
}

Status ensure_skyrim_not_running(const ProcessListTool& list) {
  auto output = list(game_process_list_args());
  if (!output) return fail("Check running game: " + output.error());
  // Without this check, the empty output of a failed tool would read as "not running".
  if (output->exit_code != 0) return fail("Could not check whether Skyrim is running");
  // The output need not be UTF-8, so it is decoded with losses first. Lower-casing makes the match
  // ignore case, which means the searched name has to stay in lower case.
  const std::string listed = text::ascii_lower(text::lossy_utf8(output->out));
  if (listed.find("skyrimse.exe") != std::string::npos) {
    return fail("Please close Skyrim before preparing or switching servers");
  }
  return {};
}

}  // namespace noxar::game

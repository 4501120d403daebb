/*
 * Checks a game folder for the setup screen and fills a record of flags, a path and a message in
 * the chosen language. Both checks take the folder the player gave and turn to detection only when
 * none was given. The short check only looks for the game and the script extender's loader. The
 * longer one also looks at the client's plug-in folder and, when the game is there, tries a write
 * in it.
 */
#include "game/install_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/text.hpp"
#include "game/language.hpp"
#include "game/skyrim_paths.hpp"
#include "platform/file_ops.hpp"

namespace noxar::game {

namespace fs = std::filesystem;

namespace {

constexpr Messages kInstallFound{"Skyrim found; client files are checked before connecting",
                                 "Skyrim gefunden; Clientdateien werden vor dem Verbinden geprüft",
                                 "Skyrim найден; файлы клиента будут проверены перед подключением"};
constexpr Messages kInstallMissing{"SkyrimSE.exe was not found in the selected game folder",
                                   "SkyrimSE.exe wurde im ausgewählten Spieleordner nicht gefunden",
                                   "SkyrimSE.exe не найден в выбранной папке игры"};
constexpr Messages kInstallDetected{"Skyrim installation detected automatically",
                                    "Skyrim-Installation automatisch erkannt",
                                    "Установка Skyrim обнаружена автоматически"};
constexpr Messages kInstallNone{"No valid Skyrim installation found",
                                "Keine gültige Skyrim-Installation gefunden",
                                "Не найдена корректная установка Skyrim"};

constexpr Messages kEnvironmentNone{"Skyrim not found. Please provide installation path.",
                                    "Skyrim nicht gefunden. Bitte Installationspfad angeben.",
                                    "Skyrim не найден. Укажите путь установки."};
constexpr Messages kEnvironmentMissing{"SkyrimSE.exe is missing in the selected folder",
                                       "SkyrimSE.exe fehlt im gewählten Ordner",
                                       "SkyrimSE.exe отсутствует в выбранной папке"};
constexpr Messages kEnvironmentChecked{"Skyrim environment checked", "Skyrim Umgebung geprueft",
                                       "Окружение Skyrim проверено"};

// A path of nothing but white space counts as not given, so the callers go on to detection.
std::optional<fs::path> configured_dir(const std::optional<std::string>& skyrim_dir) {
  if (!skyrim_dir) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*skyrim_dir);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(trimmed);
}

// Creates the folder and writes and removes a probe file in it. A probe left by a check in the
// same millisecond is overwritten; a link planted under the name is refused, never followed.
bool can_write_in(const fs::path& dir, const Clock& clock) {
  std::error_code error;
  // The error code decides, not the return value, which is also false when the folder already
  // exists.
  fs::create_directories(dir, error);
  if (error) return false;
  const fs::path probe = dir / (".noxar_write_test_" + std::to_string(unix_millis(clock)) + ".tmp");
  platform::UniqueFd file(
      ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return false;
  constexpr char kContent[] = "ok";
  // Two bytes leave out the terminating zero of kContent; a short write, as on a full disk, counts
  // as not writable.
  const ssize_t written = ::write(file.get(), kContent, 2);
  file.reset();
  if (written != 2) return false;
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

SkyrimInstallCheck check_skyrim_install(const std::optional<std::string>& skyrim_dir,
                                        const std::optional<std::string>& language,
                                        const Environment& environment) {
  const Language lang = select_language(language);
  SkyrimInstallCheck check;
  // A folder that was given is final: if the game is not in it, the answer is "missing" with that
  // path, and detection is not tried, so the player sees the fault in their own choice.
  if (auto dir = configured_dir(skyrim_dir)) {
    check.resolved_path = text::path_to_text(*dir);
    check.has_game = is_file(*dir / kGameExecutable);
    // The loader counts only beside the game here, whereas check_skyrim_environment reports the
    // two flags independently.
    check.has_skse = check.has_game && is_file(*dir / kSkseLoader);
    check.message = (check.has_game ? kInstallFound : kInstallMissing).in(lang);
    return check;
  }
  if (auto detected = detect_skyrim_dir(environment)) {
    check.resolved_path = text::path_to_text(*detected);
    // Set without another look at the disk: a detected folder is taken to hold the game.
    check.has_game = true;
    check.has_skse = is_file(*detected / kSkseLoader);
    check.message = kInstallDetected.in(lang);
    return check;
  }
  check.message = kInstallNone.in(lang);
  return check;
}

SkyrimEnvironmentStatus check_skyrim_environment(const std::optional<std::string>& skyrim_dir,
                                                 const std::optional<std::string>& language,
                                                 const Environment& environment,
                                                 const Clock& clock) {
  const Language lang = select_language(language);
  SkyrimEnvironmentStatus status;
  std::optional<fs::path> dir = configured_dir(skyrim_dir);
  if (!dir) dir = detect_skyrim_dir(environment);
  // With no folder at all the flags keep their false defaults and resolved_path stays empty.
  if (!dir) {
    status.message = kEnvironmentNone.in(lang);
    return status;
  }
  const fs::path plugins = client_plugins_dir(*dir);
  status.has_game = is_file(*dir / kGameExecutable);
  status.has_skse = is_file(*dir / kSkseLoader);
  // Has to be read before the write test, which creates the folder: on a first run this is false
  // while can_write_plugins can still come out true.
  status.has_plugins_dir = is_folder(plugins);
  // The order of the two operands matters: without the game the write test is skipped, so a
  // wrongly chosen folder does not get a plug-in folder created in it.
  status.can_write_plugins = status.has_game && can_write_in(plugins, clock);
  status.has_existing_settings = is_file(plugins / kClientSettingsFile);
  status.resolved_path = text::path_to_text(*dir);
  status.message = (status.has_game ? kEnvironmentChecked : kEnvironmentMissing).in(lang);
  return status;
}

}  // namespace noxar::game

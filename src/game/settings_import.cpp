/*
 * Reads the client's settings file from the game folder and copies its connection settings into a
 * result for the launcher. The steps run in order: find the folder, check that the file is there,
 * read it, check its encoding, parse it. The first one that fails sets its message and returns,
 * with found still false. Nothing is written to the game folder.
 */
#include "game/settings_import.hpp"

#include <filesystem>

#include "common/text.hpp"
#include "game/language.hpp"
#include "game/skyrim_paths.hpp"
#include "platform/file_read.hpp"

namespace noxar::game {

namespace fs = std::filesystem;

namespace {

constexpr Messages kNoFolder{"No Skyrim path found", "Kein Skyrim Pfad gefunden",
                             "Путь к Skyrim не найден"};
constexpr Messages kNoFile{"No existing noxar5-client-settings.txt found",
                           "Keine bestehende noxar5-client-settings.txt gefunden",
                           "Файл noxar5-client-settings.txt не найден"};
constexpr Messages kUnreadable{"Could not read file", "Datei konnte nicht gelesen werden",
                               "Не удалось прочитать файл"};
constexpr Messages kNotSettings{"File is not valid JSON", "Datei ist kein gueltiges JSON",
                                "Файл не является корректным JSON"};
constexpr Messages kImported{"Settings imported successfully",
                             "Einstellungen erfolgreich importiert",
                             "Настройки успешно импортированы"};

// Far above any settings file the client or the launcher writes; a file linked to an endless
// device reads as unreadable instead of filling memory.
constexpr std::uint64_t kMaxSettingsFileBytes = 1 << 20;

// "profileId" of an object, when it is an integer from 0 to 4294967295.
std::optional<std::uint32_t> profile_id_of(const std::optional<json::Value>& game_data) {
  if (!game_data || !game_data->is_object()) return std::nullopt;
  auto member = game_data->find("profileId");
  if (member == game_data->end()) return std::nullopt;
  // The range is checked in 64 bits before narrowing: 4294967296 gives no id, where a bare cast
  // would give 0. Negative numbers and fractions give none either.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value <= UINT32_MAX) return static_cast<std::uint32_t>(value);
  } else if (member->is_number_integer()) {
    const auto value = member->get<std::int64_t>();
    if (value >= 0 && value <= UINT32_MAX) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

}  // namespace

ImportedNoxarClientSettings import_noxar_settings(const std::optional<std::string>& skyrim_dir,
                                                  const std::optional<std::string>& language,
                                                  const Environment& environment) {
  const Language lang = select_language(language);
  ImportedNoxarClientSettings result;

  std::optional<fs::path> dir;
  if (skyrim_dir) {
    const std::string_view trimmed = text::trim_white_space(*skyrim_dir);
    // A blank path leaves dir empty, so detection below runs just as if no folder had been given.
    if (!trimmed.empty()) dir = fs::path(trimmed);
  }
  if (!dir) dir = detect_skyrim_dir(environment);
  if (!dir) {
    result.message = kNoFolder.in(lang);
    return result;
  }

  const fs::path file = client_plugins_dir(*dir) / kClientSettingsFile;
  // Set before the file is looked for, so that the failures below can still show which path was
  // tried.
  result.path = text::path_to_text(file);
  if (!is_file(file)) {
    result.message = kNoFile.in(lang);
    return result;
  }
  const platform::ReadResult content =
      platform::read_whole_file(file, {.cap = kMaxSettingsFileBytes});
  // Bytes that are not valid UTF-8 are reported as unreadable and never reach the JSON reader.
  if (!content.ok() || !text::is_valid_utf8(content.bytes)) {
    result.message = kUnreadable.in(lang);
    return result;
  }
  auto settings = json::read_text<ExistingNoxarClientSettings>(content.bytes);
  if (!settings) {
    result.message = kNotSettings.in(lang);
    return result;
  }
  // Set only once the whole file has parsed, so a caller never sees found with half-filled
  // settings.
  result.found = true;
  result.server_ip = settings->server_ip;
  result.server_port = settings->server_port;
  result.master = settings->master;
  result.server_master_key = settings->server_master_key;
  result.profile_id = profile_id_of(settings->game_data);
  // Derived, not read from the file: a usable profile id marks the settings as offline, and 0
  // counts as one. A profileId out of range leaves both unset, but the import still succeeds.
  result.offline = result.profile_id.has_value();
  result.message = kImported.in(lang);
  return result;
}

}  // namespace noxar::game

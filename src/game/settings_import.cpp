#include "game/settings_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "common/text.hpp"
#include "game/language.hpp"
#include "game/skyrim_paths.hpp"
#include "platform/file_ops.hpp"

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

std::optional<std::string> read_whole(const fs::path& path) {
  // Non-blocking, so that a pipe under the name reads as empty instead of hanging.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// "profileId" of an object, when it is an integer from 0 to 4294967295.
std::optional<std::uint32_t> profile_id_of(const std::optional<json::Value>& game_data) {
  if (!game_data || !game_data->is_object()) return std::nullopt;
  auto member = game_data->find("profileId");
  if (member == game_data->end()) return std::nullopt;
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
    if (!trimmed.empty()) dir = fs::path(trimmed);
  }
  if (!dir) dir = detect_skyrim_dir(environment);
  if (!dir) {
    result.message = kNoFolder.in(lang);
    return result;
  }

  const fs::path file = client_plugins_dir(*dir) / kClientSettingsFile;
  result.path = text::path_to_text(file);
  if (!is_file(file)) {
    result.message = kNoFile.in(lang);
    return result;
  }
  const std::optional<std::string> content = read_whole(file);
  if (!content || !text::is_valid_utf8(*content)) {
    result.message = kUnreadable.in(lang);
    return result;
  }
  auto settings = json::read_text<ExistingNoxarClientSettings>(*content);
  if (!settings) {
    result.message = kNotSettings.in(lang);
    return result;
  }
  result.found = true;
  result.server_ip = settings->server_ip;
  result.server_port = settings->server_port;
  result.master = settings->master;
  result.server_master_key = settings->server_master_key;
  result.profile_id = profile_id_of(settings->game_data);
  result.offline = result.profile_id.has_value();
  result.message = kImported.in(lang);
  return result;
}

}  // namespace noxar::game

/*
 * Turns a local server build into the connection data a client needs. load_server_build finds the
 * settings file and the client folder on disk, then hands both to read_server_settings, which
 * parses the JSON, checks the ports and host and derives the URLs. Unusable settings end in an
 * error Result, while a build without a client folder still imports and just has no runtime
 * source.
 */
#include "connection/server_build/server_build_import.hpp"

#include <sys/stat.h>

#include "common/text.hpp"
#include "connection/files/file_bytes.hpp"
#include "connection/request/server_address.hpp"

namespace noxar::connection {
namespace {

constexpr std::string_view kClientMarker = "Data/Platform/Plugins/noxar5-client.js";

// stat follows symbolic links, so a link to a regular file counts. A failed stat reads as "not
// there".
bool regular_file_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A port is a JSON integer that is not negative; other values do not count as given.
std::optional<std::uint64_t> port_value(const json::Value& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  const auto found = settings.find(key);
  // 30120 passes; -1, 80.0 and "8080" do not.
  if (found == settings.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::string> text_value(const json::Value& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  const auto found = settings.find(key);
  if (found == settings.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool in_port_range(std::uint64_t port) {
  return port >= 1 && port <= 65535;
}

}  // namespace

std::string client_folder_text(const std::filesystem::path& folder) {
  return text::path_to_text(folder);
}

Result<ImportedServer> read_server_settings(
    std::string_view bytes, std::string_view connect_host,
    const std::optional<std::filesystem::path>& client_folder) {
  auto parsed = json::parse(bytes);
  if (!parsed) return fail("Invalid server settings: " + parsed.error());
  const json::Value& settings = *parsed;

  // The game port is required: a missing one, 0 and 65536 all fail here. The range check must come
  // before the cast below, which would turn 65536 into 0.
  const auto port = port_value(settings, "port");
  if (!port || !in_port_range(*port)) return fail("Invalid game port in server settings");

  ImportedServer server;
  server.port = static_cast<std::uint16_t>(*port);
  auto host = validate_server_address(connect_host, server.port);
  if (!host) return std::move(host).take_error();
  server.ip = std::move(*host);

  std::uint64_t http_port = kDefaultHttpPort;
  // Without a usable "uiPort" the default 8080 stays, but an integer out of range, such as 0,
  // fails the import.
  if (const auto ui_port = port_value(settings, "uiPort")) {
    if (!in_port_range(*ui_port)) return fail("Invalid HTTP port in server settings");
    http_port = *ui_port;
  }

  server.name = text_value(settings, "name").value_or("Noxar");
  server.master_url = text_value(settings, "master").value_or("");
  server.server_master_key = text_value(settings, "serverUid");
  // "serverUid" wins, even as an empty string; "masterKey" counts only when the first is absent or
  // not a string.
  if (!server.server_master_key) server.server_master_key = text_value(settings, "masterKey");
  if (settings.is_object()) {
    const auto offline = settings.find("offlineMode");
    server.offline = offline != settings.end() && offline->is_boolean() && offline->get<bool>();
  }

  const std::string shown_host =
      server.ip.find(':') != std::string::npos ? "[" + server.ip + "]" : server.ip;
  server.resource_url = "http://" + shown_host + ":" + std::to_string(http_port);
  if (client_folder) server.runtime_source = client_folder_text(*client_folder);
  return server;
}

Result<ImportedServer> load_server_build(std::string_view build_dir,
                                         std::string_view connect_host) {
  const std::filesystem::path base(std::string(text::trim_white_space(build_dir)));
  const std::filesystem::path dist_server = base / "dist/server";
  // Without a settings file in "dist/server", the given folder itself is taken as the server
  // package.
  const std::filesystem::path settings_dir =
      regular_file_at(dist_server / kServerSettingsFile) ? dist_server : base;

  auto bytes = read_file_bytes(settings_dir / kServerSettingsFile);
  if (!bytes) {
    return fail("Read server-settings.json (select build/ or a server package folder): " +
                bytes.error());
  }

  // Joined as written: a package's "../client" stays as the player will recognise it.
  std::optional<std::filesystem::path> client_folder;
  // The build layout is tried first, and a folder counts only when it holds the marker file.
  for (const char* candidate : {"dist/client", "../client"}) {
    const std::filesystem::path folder = base / candidate;
    if (regular_file_at(folder / kClientMarker)) {
      client_folder = folder;
      break;
    }
  }
  return read_server_settings(*bytes, connect_host, client_folder);
}

}  // namespace noxar::connection

#pragma once
// Connection data from a local server build: its "server-settings.json" and, when present, its
// client folder. Only reads files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace noxar::connection {

inline constexpr std::string_view kServerSettingsFile = "server-settings.json";
inline constexpr std::uint16_t kDefaultHttpPort = 8080;

struct ImportedServer {
  std::string name;
  std::string ip;
  std::uint16_t port = 0;
  std::string resource_url;  // "http://{ip}:{HTTP port}", no trailing "/"
  std::string master_url;
  std::optional<std::string> server_master_key;
  bool offline = false;
  std::optional<std::string> runtime_source;  // the build's client folder

  bool operator==(const ImportedServer&) const = default;
};

// The values a client needs from already read "server-settings.json" bytes, for the connect
// host the player entered. `client_folder` becomes the runtime source.
Result<ImportedServer> read_server_settings(
    std::string_view bytes, std::string_view connect_host,
    const std::optional<std::filesystem::path>& client_folder);

// `build_dir` is a build folder with "dist/server" and "dist/client", or a server package folder
// with "client" beside it.
Result<ImportedServer> load_server_build(std::string_view build_dir, std::string_view connect_host);

// The path as text, invalid sequences replaced with U+FFFD.
std::string client_folder_text(const std::filesystem::path& folder);

}  // namespace noxar::connection

template <>
struct noxar::json::RecordTraits<noxar::connection::ImportedServer> {
  using T = noxar::connection::ImportedServer;
  static constexpr std::string_view name = "ImportedServer";
  static constexpr auto fields =
      std::make_tuple(field("name", &T::name), field("ip", &T::ip), field("port", &T::port),
                      field("resourceUrl", &T::resource_url), field("masterUrl", &T::master_url),
                      field("serverMasterKey", &T::server_master_key),
                      field("offline", &T::offline), field("runtimeSource", &T::runtime_source));
};

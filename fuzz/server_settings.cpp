// A server build's "server-settings.json" of any bytes: refused with a text, or an imported
// server whose ports are in range and whose resource address names the connect host.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connection/server_build/server_build_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto server = noxar::connection::read_server_settings(bytes, "127.0.0.1", std::nullopt);
  if (!server.ok()) return 0;
  if (server->port == 0 || server->ip != "127.0.0.1" ||
      !server->resource_url.starts_with("http://127.0.0.1:") || server->runtime_source)
    __builtin_trap();
  return 0;
}

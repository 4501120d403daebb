// Server manifests as a game server sends them. A manifest that reads, written and read again,
// is the same; mapping its resources to destinations and addresses never crashes.
#include "connection/manifests/server_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"

using namespace noxar;
using namespace noxar::connection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto manifest = read_resource_manifest(text); manifest.ok()) {
    json::Value written = json::to_value(*manifest);
    auto again = read_resource_manifest(json::to_compact(written));
    if (!again.ok() || json::to_value(*again) != written) __builtin_trap();
    for (const Resource& resource : manifest->resources) {
      for (ManifestMode mode : {ManifestMode::Legacy, ManifestMode::Launcher}) {
        (void)resource_destination(resource, mode);
        (void)resource_download_url("http://127.0.0.1:8080/base/", resource, mode);
      }
      (void)is_base_game_file(resource.name);
    }
  }
  if (auto manifest = read_game_manifest(text); manifest.ok()) {
    json::Value written = json::to_value(*manifest);
    auto again = read_game_manifest(json::to_compact(written));
    if (!again.ok() || json::to_value(*again) != written) __builtin_trap();
  }
  return 0;
}

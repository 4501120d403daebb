// Runtime manifests from a client folder or a server. A manifest that reads, written and read
// again, is the same; checking it as a package never crashes.
#include "connection/runtime/runtime_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"

using namespace noxar;
using namespace noxar::connection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = read_runtime_manifest(text);
  if (!manifest.ok()) return 0;
  json::Value written = json::to_value(*manifest);
  auto again = read_runtime_manifest(json::to_compact(written));
  if (!again.ok() || json::to_value(*again) != written) __builtin_trap();
  // No game here: a versioned package stops at the version read.
  (void)validate_client_package(*manifest, "/nonexistent-noxar-game");
  return 0;
}

// Runtime catalogs from a server. A catalog that reads, written and read again, is the same;
// every manifest path it names joins beside the catalog to an address that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/url.hpp"
#include "connection/runtime/runtime_source.hpp"

using namespace noxar;
using namespace noxar::connection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value.ok()) return 0;
  auto catalog = json::read_value<RuntimeCatalog>(*value);
  if (!catalog.ok()) return 0;
  json::Value written = json::to_value(*catalog);
  auto again = json::read_value<RuntimeCatalog>(written);
  if (!again.ok() || json::to_value(*again) != written) __builtin_trap();
  for (const RuntimePackage& package : catalog->packages) {
    auto joined = join_runtime_url("https://cdn.example/runtime/catalog.json", package.manifest);
    if (!joined.ok()) continue;
    auto parsed = common::Url::parse(*joined);
    if (!parsed.ok() || parsed->href() != *joined) __builtin_trap();
  }
  return 0;
}

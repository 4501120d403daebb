// Any bytes: the reader either refuses them with a text or gives a value that, written and read
// again, is the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = noxar::json::parse(text);
  if (!first.ok()) return 0;
  for (const auto& written : {noxar::json::to_compact(*first), noxar::json::to_pretty(*first)}) {
    auto again = noxar::json::parse(written);
    if (!again.ok() || *again != *first) __builtin_trap();
  }
  return 0;
}

// The Windows helper's output: cut into lines within the limits, each read as an event.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game_world/helper_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  noxar::game_world::LineSplitter lines;
  lines.add(std::string_view(reinterpret_cast<const char*>(data), size));
  while (true) {
    auto line = lines.next();
    if (!line.ok() || !line->has_value()) break;
    (void)noxar::game_world::parse_helper_line(**line);
  }
  return 0;
}

// Loaded module images as the crash watcher reads them for their build ID: any bytes give nothing
// or a build ID that lies within them, never a stray read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crash_capture/elf_build_id.hpp"

using namespace noxar::crash_capture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto id = elf_build_id([&](std::uint64_t offset, std::size_t want) {
    if (offset >= size) return std::vector<std::uint8_t>{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, size - offset));
    return std::vector<std::uint8_t>(data + offset, data + offset + n);
  });
  if (id && (id->empty() || id->size() > size)) __builtin_trap();
  return 0;
}

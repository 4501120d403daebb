// Module files as the crash watcher reads them for their debug record, and the first bytes of a
// faulting instruction: any bytes give nothing or a well-formed identity, never a stray read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "crash_capture/capture.hpp"
#include "crash_capture/pe_debug_info.hpp"

using namespace noxar::crash_capture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto identity = pdb_identity_from_bytes(bytes)) {
    if (identity->guid.size() != 32) __builtin_trap();
    for (char c : identity->guid) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) __builtin_trap();
    }
  }
  if (size >= 12) {
    std::uint32_t pe = 0, table = 0, rva = 0;
    __builtin_memcpy(&pe, data, 4);
    __builtin_memcpy(&table, data + 4, 4);
    __builtin_memcpy(&rva, data + 8, 4);
    (void)file_offset_of_rva(bytes, pe, table, rva);
  }
  (void)instruction_access(bytes.first(size < 16 ? size : 16));
  return 0;
}

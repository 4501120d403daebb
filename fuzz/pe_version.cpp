// Any bytes as an executable image: the version reader answers with a version or a text, and
// never reads outside the image.
#include <cstddef>
#include <cstdint>

#include "version_reader/pe_reads.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto version =
      noxar::version_reader::parse_file_version(noxar::version_reader::Bytes(data, size));
  (void)version;
  return 0;
}

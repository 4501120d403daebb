// A server's load order, one entry per line: refused with a text, or accepted with one distinct
// lower-case name per entry and profile files holding every entry on its own CR LF line.
#include "connection/generated/load_order.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::connection;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> entries;
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    entries.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto names = check_load_order(entries);
  if (!names.ok()) return 0;
  if (names->size() != entries.size()) __builtin_trap();
  std::string expected(kManagedHeader);
  expected += "\r\n";
  for (const auto& entry : entries) expected += entry + "\r\n";
  if (loadorder_txt_content(entries) != expected) __builtin_trap();
  if (plugins_txt_content(entries).size() != expected.size() + entries.size()) __builtin_trap();
  return 0;
}

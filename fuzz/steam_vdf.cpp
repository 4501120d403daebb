// Any text as Steam's key-value format: refused with a text, or read into a tree that, written
// back quoted and escaped, reads as the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/steam/vdf.hpp"

namespace {

using noxar::platform::steam::VdfNode;

std::string vdf_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string written(const VdfNode& node) {
  std::string out;
  for (const VdfNode& child : node.children) {
    out += vdf_quoted(child.key);
    out += child.block ? "\n{\n" + written(child) + "}\n" : " " + vdf_quoted(child.value) + "\n";
  }
  return out;
}

bool same(const VdfNode& a, const VdfNode& b) {
  if (a.key != b.key || a.value != b.value || a.block != b.block ||
      a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same(a.children[i], b.children[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::platform::steam;
  const VdfLimits limits{1u << 16, 16};
  auto parsed = parse_vdf(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!parsed.ok()) return 0;
  auto again = parse_vdf(written(*parsed), {1u << 20, 16});
  if (!again.ok() || !same(*parsed, *again)) __builtin_trap();
  return 0;
}

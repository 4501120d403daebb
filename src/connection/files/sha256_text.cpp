/*
 * Brings a declared SHA-256 into one comparable form, or fails.
 */
#include "connection/files/sha256_text.hpp"

namespace noxar::connection {

Result<std::string> parse_sha256_text(std::string_view text) {
  constexpr std::string_view kPrefix = "sha256:";
  // The prefix is matched in lower case only: "SHA256:" stays in the text, which then fails on its
  // length or on the "S". With the prefix, 71 characters leave 64.
  if (text.size() > kPrefix.size() - 1 && text.substr(0, kPrefix.size()) == kPrefix) {
    text.remove_prefix(kPrefix.size());
  }
  if (text.size() != 64) return fail("Missing or invalid SHA-256 in manifest");
  std::string digits;
  digits.reserve(64);
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return fail("Missing or invalid SHA-256 in manifest");
    }
    digits.push_back(c);
  }
  return digits;
}

}  // namespace noxar::connection

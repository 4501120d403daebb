#pragma once
// The other spellings under which logs write a token's bytes: base64 (standard and URL-safe,
// padding left off, since a padded spelling begins with the unpadded one), the bytes of a
// hexadecimal token in base64, and the bytes of any other token in hexadecimal. Hexadecimal is
// also written in groups ("14 00 00 00", "0x14, 0x00", "1400-0000"): hex_digits() gives a line's
// hexadecimal digits alone, so that one spelling finds every grouping.

#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

// Spellings of 20 characters or more that differ from the token as written.
std::vector<std::string> token_spellings(std::string_view token);
// The line's hexadecimal digits in order, every "0x" prefix left out; letters as written.
std::string hex_digits(std::string_view line);

}  // namespace noxar::crash_reports

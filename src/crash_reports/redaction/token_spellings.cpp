/*
 * Builds the other texts under which a token's bytes may appear, and reduces a line to its
 * hexadecimal digits so that grouped spellings can be compared.
 */
#include "crash_reports/redaction/token_spellings.hpp"

#include <algorithm>
#include <cstdint>

#include "common/base64.hpp"
#include "common/hex.hpp"
#include "common/text.hpp"

namespace noxar::crash_reports {
namespace {

constexpr std::size_t kMinSpellingChars = 20;

void add_base64(std::vector<std::string>& out, const std::vector<std::uint8_t>& bytes) {
  out.push_back(to_base64(bytes, Base64Alphabet::kStandard));
  out.push_back(to_base64(bytes, Base64Alphabet::kUrl));
}

}  // namespace

std::vector<std::string> token_spellings(std::string_view token) {
  std::vector<std::string> made;
  const std::vector<std::uint8_t> bytes(token.begin(), token.end());
  add_base64(made, bytes);
  // A token that reads as hexadecimal stands for other bytes than its characters, so both get
  // base64 spellings.
  if (auto decoded = from_hex(token)) {
    add_base64(made, *decoded);
  } else {
    made.push_back(to_hex(bytes));
  }
  std::vector<std::string> out;
  for (std::string& spelling : made) {
    // Both alphabets give the same text unless a character on which they differ occurs, so
    // duplicates are common.
    if (spelling.size() < kMinSpellingChars || spelling == token ||
        std::find(out.begin(), out.end(), spelling) != out.end()) {
      continue;
    }
    out.push_back(std::move(spelling));
  }
  return out;
}

std::string hex_digits(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The "0" of "100x20" follows a digit and is kept. Letters of plain words count too: "key
    // 0x14" gives "e14".
    if (c == '0' && i + 2 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
        text::is_ascii_hex_digit(line[i + 2]) &&
        (i == 0 || !text::is_ascii_hex_digit(line[i - 1]))) {
      ++i;
      continue;
    }
    if (text::is_ascii_hex_digit(c)) out.push_back(c);
  }
  return out;
}

}  // namespace noxar::crash_reports

#pragma once
// Character tests and steps over valid UTF-8 for the hand-written redaction scanners. Each scanner
// moves forward only, so redaction stays linear in the length of a line, however it is crafted.

#include <cstddef>
#include <string>
#include <string_view>

namespace noxar::crash_reports::scan {

struct CodePoint {
  char32_t value = 0;
  std::size_t size = 0;  // bytes; 0 past either end of the text
};

// The code point that starts at `at`, or the one that ends just before it.
CodePoint at(std::string_view text, std::size_t at);
CodePoint before(std::string_view text, std::size_t at);

bool is_ascii_letter(char32_t c);
bool is_ascii_digit(char32_t c);
// Unicode letters and decimal digits; word characters add marks and the underscore.
bool is_letter(char32_t c);
bool is_digit(char32_t c);
bool is_word(char32_t c);
bool is_space(char32_t c);
bool is_separator(char c);  // of a path: slash or backslash
bool is_quote(char c);

// ASCII letters in lower case, every other byte as it is.
std::string ascii_lowered(std::string_view text);
// ASCII case-insensitive.
bool equals_ignoring_case(std::string_view text, std::string_view lower);
bool starts_with_ignoring_case(std::string_view text, std::string_view lower);

}  // namespace noxar::crash_reports::scan

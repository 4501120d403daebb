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

// Bytes of the UTF-8 sequence that `lead` begins, in valid UTF-8.
std::size_t sequence_length(unsigned char lead);
CodePoint multibyte_at(std::string_view text, std::size_t at);
bool is_non_ascii_letter(char32_t c);
bool is_non_ascii_digit(char32_t c);
bool is_non_ascii_word(char32_t c);
bool is_non_ascii_space(char32_t c);

// The code point that starts at `at`, or the one that ends just before it. ASCII, by far the most
// of any log, takes the short way.
inline CodePoint at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead < 0x80 ? CodePoint{lead, 1} : multibyte_at(text, at);
}
CodePoint before(std::string_view text, std::size_t at);

inline bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
// Unicode letters and decimal digits; word characters add marks and the underscore.
inline bool is_letter(char32_t c) {
  return c < 0x80 ? is_ascii_letter(c) : is_non_ascii_letter(c);
}
inline bool is_digit(char32_t c) {
  return c < 0x80 ? is_ascii_digit(c) : is_non_ascii_digit(c);
}
inline bool is_word(char32_t c) {
  return c < 0x80 ? is_ascii_letter(c) || is_ascii_digit(c) || c == '_' : is_non_ascii_word(c);
}
// Unicode White_Space.
inline bool is_space(char32_t c) {
  return c < 0x80 ? c == ' ' || (c >= 0x09 && c <= 0x0D) : is_non_ascii_space(c);
}
// Of a path: slash or backslash.
inline bool is_separator(char c) {
  return c == '/' || c == '\\';
}
inline bool is_quote(char c) {
  return c == '"' || c == '\'';
}

// ASCII letters in lower case, every other byte as it is.
std::string ascii_lowered(std::string_view text);
// ASCII case-insensitive.
bool equals_ignoring_case(std::string_view text, std::string_view lower);
bool starts_with_ignoring_case(std::string_view text, std::string_view lower);

}  // namespace noxar::crash_reports::scan

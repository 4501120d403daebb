#pragma once
// Unicode text helpers on UTF-8 strings.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace noxar::text {

// Appends one code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);
bool is_white_space(char32_t code_point);
bool contains_white_space(std::string_view text);

// Code points of valid UTF-8 (an invalid sequence counts as its lossy replacements).
std::size_t code_point_count(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
std::optional<std::string> utf8_text_or_none(std::string_view bytes);
// Every maximal invalid subpart becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_text(std::u16string_view units);
std::u16string text_to_utf16(std::string_view text);

// Full Unicode lower-case mapping (not locale specific).
std::string to_lower(std::string_view text);

// Only A-Z folded, every other byte kept: how file names and protocol words compare.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// 0 to 15 for an ASCII hexadecimal digit in either case, else -1.
constexpr int ascii_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_ascii_hex_digit(char c) {
  return ascii_hex_value(c) >= 0;
}
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

std::string path_to_text(const std::filesystem::path& path);

}  // namespace noxar::text

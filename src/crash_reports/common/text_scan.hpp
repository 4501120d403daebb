#pragma once
// Character tests and steps over valid UTF-8 for the hand-written redaction scanners. Each scanner
// moves forward only, so redaction stays linear in the length of a line, however it is crafted.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
inline bool is_ascii_alnum(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_ascii_letter(byte) || is_ascii_digit(byte);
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
// No word character stands just before `at`.
inline bool word_starts_at(std::string_view text, std::size_t at) {
  const CodePoint c = before(text, at);
  return c.size == 0 || !is_word(c.value);
}
// A word character starts at `at`.
inline bool word_at(std::string_view text, std::size_t at) {
  const CodePoint c = scan::at(text, at);
  return c.size > 0 && is_word(c.value);
}
// Of a path: slash or backslash.
inline bool is_separator(char c) {
  return c == '/' || c == '\\';
}
inline bool is_quote(char c) {
  return c == '"' || c == '\'';
}
// After the blanks and tabs from `at`.
inline std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}
// After a quote at `at`, escaped or not; `at` itself when none stands there.
inline std::size_t after_quote(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  return i < text.size() && is_quote(text[i]) ? i + 1 : at;
}

// Outside double-quoted strings (a backslash escapes the next character): how many of the
// `opening` characters stand minus how many of the `closing` ones.
int unquoted_balance(std::string_view line, std::string_view opening, std::string_view closing);

// A line with the escapes that hide the punctuation of a path, an address or a Steam ID ("%2F",
// "%5C", "%3A", "%40", "%20", "%5B", "%5D", "\u0040", "\u002F", "\u005C", any case) decoded, and
// where each byte of the decoded text began in the line; `origin` has one more entry, the line's
// end.
struct Unescaped {
  std::string text;
  std::vector<std::size_t> origin;
};
Unescaped unescape_punctuation(std::string_view line);

struct Range {
  std::size_t begin;
  std::size_t end;
  std::string_view marker = {};  // when empty, replace_found's own
};
// The line with each range found in its unescaped form replaced by its marker.
template <class Find>
std::string replace_found(std::string_view line, Find&& find, std::string_view marker) {
  const bool escaped =
      line.find('%') != std::string_view::npos || line.find("\\u") != std::string_view::npos;
  const Unescaped view = escaped ? unescape_punctuation(line) : Unescaped{};
  const std::string_view text = escaped ? std::string_view(view.text) : line;
  std::string out;
  std::size_t copied = 0;
  for (const Range& range : find(text)) {
    const std::size_t begin = escaped ? view.origin[range.begin] : range.begin;
    const std::size_t end = escaped ? view.origin[range.end] : range.end;
    if (begin < copied) continue;
    out.append(line.substr(copied, begin - copied));
    out.append(range.marker.empty() ? marker : range.marker);
    copied = end;
  }
  out.append(line.substr(copied));
  return out;
}

}  // namespace noxar::crash_reports::scan

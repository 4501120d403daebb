/*
 * Steps through UTF-8 by code point in both directions, classifies characters beyond ASCII, and
 * decodes escaped punctuation while remembering where each byte came from. The inline helpers of
 * the header settle ASCII themselves and come here only for the rest. The positions kept by
 * unescape_punctuation let replace_found search the decoded text yet cut the original line.
 */
#include "crash_reports/common/text_scan.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "common/text.hpp"

namespace noxar::crash_reports::scan {

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

CodePoint multibyte_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = std::min(sequence_length(lead), text.size() - at);
  // The lead byte gives its low bits and each following byte six more: C3 A9 starts as 3 and
  // becomes (3 << 6) | 0x29 = 0xE9.
  char32_t value = size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < size; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {value, size};
}

CodePoint before(std::string_view text, std::size_t at) {
  if (at == 0 || at > text.size()) return {};
  std::size_t start = at - 1;
  // Continuation bytes have the form 10xxxxxx, so this walks back to the lead byte; it looks at no
  // more than four bytes, the longest UTF-8 sequence.
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return scan::at(text, start);
}

bool is_non_ascii_letter(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c));
}

bool is_non_ascii_digit(char32_t c) {
  return u_isdigit(static_cast<UChar32>(c));
}

bool is_non_ascii_word(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // Combining marks count, so a letter followed by a separate accent stays inside one word.
  return u_isalnum(cp) || (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0;
}

bool is_non_ascii_space(char32_t c) {
  return text::is_white_space(c);
}

namespace {

bool is_hidden_punctuation(int value) {
  return value == '/' || value == '\\' || value == ':' || value == '@' || value == ' ' ||
         value == '[' || value == ']';
}

// The character an escape at `at` stands for and its length, when it hides punctuation.
std::pair<char, std::size_t> escape_at(std::string_view line, std::size_t at) {
  // For "%2F" the digits 2 and 15 give 47, a slash, with length 3. An escape of any other
  // character, such as "%41", is left as written.
  if (line[at] == '%' && at + 2 < line.size()) {
    const int high = text::ascii_hex_value(line[at + 1]);
    const int low = text::ascii_hex_value(line[at + 2]);
    if (high >= 0 && low >= 0 && is_hidden_punctuation(high * 16 + low)) {
      return {static_cast<char>(high * 16 + low), 3};
    }
  }
  if (line[at] == '\\' && at + 5 < line.size() && text::ascii_lower(line[at + 1]) == 'u' &&
      line[at + 2] == '0' && line[at + 3] == '0') {
    const int high = text::ascii_hex_value(line[at + 4]);
    const int low = text::ascii_hex_value(line[at + 5]);
    if (high >= 0 && low >= 0 && is_hidden_punctuation(high * 16 + low)) {
      return {static_cast<char>(high * 16 + low), 6};
    }
  }
  return {0, 0};
}

}  // namespace

Unescaped unescape_punctuation(std::string_view line) {
  Unescaped view;
  view.text.reserve(line.size());
  view.origin.reserve(line.size() + 1);
  for (std::size_t i = 0; i < line.size();) {
    const auto [decoded, length] = escape_at(line, i);
    // The start is recorded before `i` moves past the escape: "a%2Fb" gives the text "a/b" with
    // origins 0, 1, 4 and 5, so the slash maps to all three bytes.
    view.origin.push_back(i);
    if (length > 0) {
      view.text.push_back(decoded);
      i += length;
    } else {
      view.text.push_back(line[i]);
      ++i;
    }
  }
  // Range ends are exclusive, so one that reaches the end of the decoded text needs this extra
  // entry.
  view.origin.push_back(line.size());
  return view;
}

int unquoted_balance(std::string_view line, std::string_view opening, std::string_view closing) {
  int balance = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Skipping the escaped character keeps \" from ending the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (opening.find(c) != std::string_view::npos) {
      ++balance;
    } else if (closing.find(c) != std::string_view::npos) {
      --balance;
    }
  }
  // Below zero when closing characters prevail; a string still open at the end of the line is not
  // carried to the next call.
  return balance;
}

}  // namespace noxar::crash_reports::scan

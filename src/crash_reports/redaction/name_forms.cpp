/*
 * Folds names and log lines to one plain spelling, so that a name is found although its accents,
 * letter case, blanks or HTML references are written differently. fold_line decodes references,
 * passes each character through append_folded and records where every folded byte came from, so
 * that a match can be cut out of the unfolded line. fold_name puts names through the same steps; a
 * change to the folding therefore reaches both sides, which must agree byte for byte.
 */
#include "crash_reports/redaction/name_forms.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"

namespace noxar::crash_reports {
namespace {

// The longest reference read: "&#x10FFFF;" and the longest named one here.
constexpr std::size_t kMaxReferenceChars = 10;

// Named references: the few of markup, then the Latin letters with their accents.
constexpr std::array<std::pair<std::string_view, char32_t>, 13> kNamedReferences = {{
    {"amp", '&'},
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"apos", '\''},
    {"nbsp", 0xA0},
    {"szlig", 0xDF},
    {"aelig", 0xE6},
    {"AElig", 0xC6},
    {"oelig", 0x153},
    {"OElig", 0x152},
    {"eth", 0xF0},
    {"thorn", 0xFE},
}};
// "&eacute;": a letter and the name of its accent, as combining marks.
constexpr std::array<std::pair<std::string_view, char32_t>, 8> kAccentReferences = {{
    {"grave", 0x300},
    {"acute", 0x301},
    {"circ", 0x302},
    {"tilde", 0x303},
    {"uml", 0x308},
    {"ring", 0x30A},
    {"cedil", 0x327},
    {"caron", 0x30C},
}};
// Letters that carry no separate accent, folded as readers without them write them.
constexpr std::array<std::pair<char32_t, std::string_view>, 10> kLetterFolds = {{
    {0xF8, "o"},    // ø
    {0x142, "l"},   // ł
    {0x111, "d"},   // đ
    {0xF0, "d"},    // ð
    {0xDF, "ss"},   // ß
    {0xE6, "ae"},   // æ
    {0x153, "oe"},  // œ
    {0xFE, "th"},   // þ
    {0x131, "i"},   // ı
    {0x1E9E, "ss"},
}};
// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One reference can stand for two characters, a letter and its combining mark.
struct Reference {
  std::u32string chars;
  std::size_t length;  // bytes of the reference in the line
};

// Reads the reference whose "&" stands at that position, or gives nothing, and the caller then
// takes the "&" as an ordinary character. For "&#233;" the body is "#233", the value 233 and the
// length 6.
std::optional<Reference> reference_at(std::string_view line, std::size_t at) {
  const std::size_t semicolon = line.find(';', at + 1);
  // A semicolon further away belongs to other text.
  if (semicolon == std::string_view::npos || semicolon - at > kMaxReferenceChars + 1) {
    return std::nullopt;
  }
  const std::string_view body = line.substr(at + 1, semicolon - at - 1);
  const std::size_t length = semicolon - at + 1;
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // Refuses digits followed by anything else, and values that are no character: zero, surrogates
    // and those beyond U+10FFFF.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    return Reference{std::u32string(1, static_cast<char32_t>(value)), length};
  }
  for (const auto& [name, value] : kNamedReferences) {
    if (body == name) return Reference{std::u32string(1, value), length};
  }
  // Any ASCII letter is accepted before an accent name, even where HTML defines no such pair;
  // folding drops the mark anyway.
  if (body.size() >= 2 && scan::is_ascii_letter(static_cast<unsigned char>(body[0]))) {
    for (const auto& [accent, mark] : kAccentReferences) {
      if (body.substr(1) == accent) {
        return Reference{std::u32string{static_cast<char32_t>(body[0]), mark}, length};
      }
    }
    // The stroke of "ø" is no combining mark, so the letter is given whole and folded through
    // kLetterFolds.
    if (body.substr(1) == "slash" && (body[0] == 'o' || body[0] == 'O')) {
      return Reference{std::u32string(1, body[0] == 'o' ? 0xF8 : 0xD8), length};
    }
  }
  return std::nullopt;
}

// ICU owns the instance, so it is never closed. It is fetched once; after a failure this stays
// null, and append_folded then writes letters undecomposed.
const UNormalizer2* nfd() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* made = unorm2_getNFDInstance(&status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return instance;
}

// One character folded: decomposed, its marks dropped, lower-cased.
void append_folded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(text::ascii_lower(static_cast<char>(c)));
    return;
  }
  // Folding the case first means the table needs only small letters: "Ø" becomes "ø" and then "o".
  const char32_t lower =
      static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  for (const auto& [letter, folded] : kLetterFolds) {
    if (letter == lower) {
      out.append(folded);
      return;
    }
  }
  UChar decomposed[32];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      nfd() == nullptr
          ? -1
          : unorm2_getDecomposition(nfd(), static_cast<UChar32>(lower), decomposed, 32, &status);
  // No decomposition: the character stands for itself, unless it is a lone combining mark, which
  // vanishes. So "e" followed by U+0301 folds to "e", just as "é" does.
  if (length <= 0 || U_FAILURE(status)) {
    if (u_charType(static_cast<UChar32>(lower)) != U_NON_SPACING_MARK)
      text::append_utf8(out, lower);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 part = 0;
    U16_NEXT(decomposed, i, length, part);
    if (u_charType(part) == U_NON_SPACING_MARK) continue;
    // The case is folded again because some capitals change only once decomposed: "İ" has no
    // simple folding, but gives "I" and a dot, and so "i".
    const UChar32 folded = u_foldCase(part, U_FOLD_CASE_DEFAULT);
    if (folded < 0x80) {
      out.push_back(static_cast<char>(folded));
    } else {
      text::append_utf8(out, static_cast<char32_t>(folded));
    }
  }
}

}  // namespace

// origin has one entry for each byte of text and one more for the end of the line, so the end of a
// match can always be looked up. "A  B" gives "a b" with the origins 0, 1, 3 and 4.
FoldedLine fold_line(std::string_view line) {
  FoldedLine folded;
  folded.text.reserve(line.size());
  folded.origin.reserve(line.size() + 1);
  bool blank = false;  // the last character written was a blank
  const auto add = [&](char32_t c, std::size_t from) {
    if (scan::is_space(c)) {
      if (blank) return;
      blank = true;
      c = ' ';
    } else {
      blank = false;
    }
    append_folded(folded.text, c);
    // Gives every byte just written the same start, such as both letters of "ss" for "ß". A
    // dropped mark writes nothing and adds no entry.
    folded.origin.resize(folded.text.size(), from);
  };
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '&') {
      if (const auto reference = reference_at(line, at)) {
        // The result is not decoded again: "&amp;lt;" gives "&lt;" as text.
        for (char32_t c : reference->chars) add(c, at);
        at += reference->length;
        continue;
      }
    }
    const scan::CodePoint c = scan::at(line, at);
    add(c.value, at);
    at += c.size;
  }
  // The entry for the end, without which a name closing the line would read past the vector.
  folded.origin.push_back(line.size());
  return folded;
}

std::string fold_name(std::string_view name) {
  return fold_line(text::trim_white_space(name)).text;
}

// The folded name as it looks where text in Windows-1252 was read as UTF-8: "é" becomes the single
// byte E9, which is not valid UTF-8 by itself, and lossy_utf8 then treats it as it would in a log.
// Gives an empty string when the name is plain ASCII, which fold_name covers already, or holds a
// character the code page lacks, such as "ł".
std::string windows_1252_name(std::string_view name) {
  std::string bytes;
  bool plain = true;
  for (std::size_t at = 0; at < name.size();) {
    const scan::CodePoint c = scan::at(name, at);
    at += c.size;
    if (c.value < 0x80) {
      bytes.push_back(static_cast<char>(c.value));
      continue;
    }
    plain = false;
    // From A0 to FF the code page has the same numbers as Unicode.
    if (c.value >= 0xA0 && c.value <= 0xFF) {
      bytes.push_back(static_cast<char>(c.value));
      continue;
    }
    const auto high = std::find(kWindows1252High.begin(), kWindows1252High.end(), c.value);
    if (c.value == 0 || high == kWindows1252High.end()) return {};
    // The place in the table gives the byte: "Š" stands at index 10 and becomes 8A.
    bytes.push_back(static_cast<char>(0x80 + (high - kWindows1252High.begin())));
  }
  if (plain) return {};
  return fold_name(text::lossy_utf8(bytes));
}

}  // namespace noxar::crash_reports

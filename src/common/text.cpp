/*
 * Validates, repairs, converts and compares text held as bytes, with one strict UTF-8 decoder at
 * the centre. The helpers that trim, search, count, check, repair or widen UTF-8 pass it an index,
 * which it moves forward on success and failure alike, so their loops end. Output from code points
 * goes through one append routine, which checks nothing itself. The ASCII helpers skip decoding
 * and fold single bytes. Nothing is kept between calls, and trimming returns a view into the
 * caller's bytes, so those must outlive it.
 */
#include "common/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace noxar::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at bytes[i]. On an ill-formed sequence gives nullopt and advances past
// its maximal subpart (at least one byte), so each such subpart becomes one replacement.
std::optional<char32_t> decode(std::string_view bytes, std::size_t& i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Read without a bounds check, so callers must pass i below bytes.size().
  const unsigned char b0 = at(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upward would exceed U+10FFFF, so they
  // end in the last branch along with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // A lower second byte would spell a value below 0x800 in three bytes.
    if (b0 == 0xE0) low = 0xA0;
    // A higher second byte would spell a surrogate, 0xD800 to 0xDFFF.
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    ++i;
    return std::nullopt;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= bytes.size()) return std::nullopt;
    const unsigned char b = at(i);
    const unsigned char lo = k == 0 ? low : 0x80;
    const unsigned char hi = k == 0 ? high : 0xBF;
    // The offending byte is not consumed: E2 82 41 fails once for E2 82, and the next call reads
    // 41 as "A".
    if (b < lo || b > hi) return std::nullopt;
    // For C3 A9 this is (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not refused, so callers
// must replace them first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto cp = decode(text, next);
    if (!cp || !is_white_space(*cp)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // A code point has at most four bytes, which bounds the step back through a long run of
    // continuation bytes.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t next = start;
    const auto cp = decode(text, next);
    // Decoding must end exactly at end: for a space followed by a stray 0x80 it stops one byte
    // short, and trimming stops there.
    if (!cp || next != end || !is_white_space(*cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode(text, i);
    if (cp && is_white_space(*cp)) return true;
  }
  return false;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) decode(text, i);
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (!decode(bytes, i)) return false;
  }
  return true;
}

std::optional<std::string> utf8_text_or_none(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    const auto cp = decode(bytes, i);
    if (cp) {
      out.append(bytes, start, i - start);
    } else {
      // One bad byte can grow to three here, so the reserved size is only a first estimate.
      append_utf8(out, kReplacement);
    }
  }
  return out;
}

std::string utf16_to_text(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string text_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = decode(text, i).value_or(kReplacement);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string to_lower(std::string_view text) {
  // Repairing first makes ill-formed input yield the same replacements as in the other helpers.
  const std::string valid = lossy_utf8(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(valid);
  // The root locale keeps the result independent of the system language, such as Turkish with its
  // dotless i.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_istarts_with(a, b);
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

std::string path_to_text(const std::filesystem::path& path) {
  // Needs a platform whose native paths are char strings, as on POSIX; their bytes need not be
  // UTF-8.
  return lossy_utf8(path.native());
}

}  // namespace noxar::text

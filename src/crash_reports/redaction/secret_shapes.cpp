#include "crash_reports/redaction/secret_shapes.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/credential_lines.hpp"

namespace noxar::crash_reports {
namespace {

enum class Charset { kAlnum, kAlnumUnderscore, kToken, kUpperAlnum };

struct Shape {
  std::string_view prefix;  // case-sensitive, at a word's start
  Charset charset;
  std::size_t min_chars;  // after the prefix
  std::size_t max_chars;
};

constexpr std::array<Shape, 22> kShapes = {{
    {"ghp_", Charset::kAlnum, 36, 255},     {"gho_", Charset::kAlnum, 36, 255},
    {"ghu_", Charset::kAlnum, 36, 255},     {"ghs_", Charset::kAlnum, 36, 255},
    {"ghr_", Charset::kAlnum, 36, 255},     {"github_pat_", Charset::kAlnumUnderscore, 40, 255},
    {"glpat-", Charset::kToken, 20, 255},   {"ATBB", Charset::kAlnum, 32, 255},
    {"AKIA", Charset::kUpperAlnum, 16, 16}, {"ASIA", Charset::kUpperAlnum, 16, 16},
    {"ABIA", Charset::kUpperAlnum, 16, 16}, {"ACCA", Charset::kUpperAlnum, 16, 16},
    {"AGPA", Charset::kUpperAlnum, 16, 16}, {"AIDA", Charset::kUpperAlnum, 16, 16},
    {"AROA", Charset::kUpperAlnum, 16, 16}, {"ANPA", Charset::kUpperAlnum, 16, 16},
    {"AIza", Charset::kToken, 35, 35},      {"xoxb-", Charset::kToken, 10, 255},
    {"xoxp-", Charset::kToken, 10, 255},    {"xoxa-", Charset::kToken, 10, 255},
    {"xoxr-", Charset::kToken, 10, 255},    {"xoxs-", Charset::kToken, 10, 255},
}};

// Words that name what a ticket or session value is; found anywhere inside a word.
constexpr std::array<std::string_view, 3> kValueWords = {"ticket", "session", "token"};
// How far after such a word its value may begin ("GetAuthSessionTicket() returned 1400…").
constexpr std::size_t kMaxValueGap = 40;
constexpr std::size_t kMinHexDigits = 32;
constexpr std::size_t kMinBase64Chars = 32;

bool in_charset(char c, Charset charset) {
  switch (charset) {
    case Charset::kAlnum:
      return scan::is_ascii_alnum(c);
    case Charset::kAlnumUnderscore:
      return scan::is_ascii_alnum(c) || c == '_';
    case Charset::kToken:
      return scan::is_ascii_alnum(c) || c == '_' || c == '-';
    case Charset::kUpperAlnum:
      return (c >= 'A' && c <= 'Z') || scan::is_ascii_digit(static_cast<unsigned char>(c));
  }
  return false;
}

bool is_token_char(char c) {
  return in_charset(c, Charset::kToken);
}

// A run of `charset` at `at` of min..max characters that no word character follows.
bool run_fits(std::string_view line, std::size_t at, Charset charset, std::size_t min_chars,
              std::size_t max_chars) {
  std::size_t end = at;
  while (end < line.size() && end - at <= max_chars && in_charset(line[end], charset)) ++end;
  const std::size_t chars = end - at;
  return chars >= min_chars && chars <= max_chars && !scan::word_at(line, end);
}

bool published_shape_at(std::string_view line, std::size_t at) {
  return std::any_of(kShapes.begin(), kShapes.end(), [&](const Shape& shape) {
    return line.substr(at).starts_with(shape.prefix) &&
           run_fits(line, at + shape.prefix.size(), shape.charset, shape.min_chars,
                    shape.max_chars);
  });
}

// A run of token characters from `at`: where it ends.
std::size_t token_run_end(std::string_view line, std::size_t at) {
  while (at < line.size() && is_token_char(line[at])) ++at;
  return at;
}

// Discord: the bot's id in base64 (24 to 28 characters, starting M, N or O), a dot, six
// characters, a dot and 27 to 38 more.
bool discord_token_at(std::string_view line, std::size_t at) {
  if (line[at] != 'M' && line[at] != 'N' && line[at] != 'O') return false;
  const std::size_t first = token_run_end(line, at);
  if (first - at < 24 || first - at > 28 || first >= line.size() || line[first] != '.') {
    return false;
  }
  const std::size_t second = token_run_end(line, first + 1);
  if (second - first - 1 != 6 || second >= line.size() || line[second] != '.') return false;
  const std::size_t third = token_run_end(line, second + 1);
  return third - second - 1 >= 27 && third - second - 1 <= 38 && !scan::word_at(line, third);
}

// Telegram: the bot's id (8 to 10 digits), a colon and 35 characters.
bool telegram_token_at(std::string_view line, std::size_t at) {
  std::size_t colon = at;
  while (colon < line.size() && scan::is_ascii_digit(static_cast<unsigned char>(line[colon]))) {
    ++colon;
  }
  if (colon - at < 8 || colon - at > 10 || colon >= line.size() || line[colon] != ':') {
    return false;
  }
  const std::size_t end = token_run_end(line, colon + 1);
  return end - colon - 1 == 35 && !scan::word_at(line, end);
}

bool is_hex_group_joiner(char c) {
  return c == ' ' || c == ':' || c == '-' || c == ',';
}

// Hexadecimal digits from `at` on, "0x" prefixes and single joiners between groups skipped: how
// many, up to the first other character.
std::size_t hex_digits_at(std::string_view line, std::size_t at) {
  std::size_t digits = 0;
  std::size_t i = at;
  for (;;) {
    if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
        text::is_ascii_hex_digit(line[i + 2])) {
      i += 2;
    }
    const std::size_t start = i;
    while (i < line.size() && text::is_ascii_hex_digit(line[i])) ++i;
    digits += i - start;
    if (i == start || scan::word_at(line, i)) return i == start ? digits : 0;
    if (digits >= kMinHexDigits) return digits;
    std::size_t next = i;
    while (next < line.size() && is_hex_group_joiner(line[next]) && next - i < 2) ++next;
    if (next == i || next >= line.size() ||
        !(text::is_ascii_hex_digit(line[next]) || line[next] == '0')) {
      return digits;
    }
    i = next;
  }
}

bool is_base64_char(char c) {
  return scan::is_ascii_alnum(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// A long value that begins at `at`, a run of base64 characters, and that only a secret would be:
// hexadecimal or base64. Each run is looked at from its start only, so a line costs one pass.
bool secret_value_at(std::string_view line, std::size_t at) {
  if (!is_base64_char(line[at]) || (at > 0 && is_base64_char(line[at - 1]))) return false;
  if (hex_digits_at(line, at) >= kMinHexDigits) return true;
  std::size_t end = at;
  while (end < line.size() && is_base64_char(line[end])) ++end;
  const std::size_t value_end = end;
  while (end < line.size() && line[end] == '=') ++end;
  return value_end - at >= kMinBase64Chars && !scan::word_at(line, end) &&
         looks_like_secret(line.substr(at, value_end - at));
}

bool value_after_named_word(std::string_view line) {
  const std::string lower = text::ascii_lower(line);
  std::size_t examined = 0;  // positions before this were looked at for a value
  for (std::size_t at = 0; at < line.size();) {
    if (!scan::word_at(line, at)) {
      at += std::max<std::size_t>(1, scan::at(line, at).size);
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && scan::word_at(line, end)) end += scan::at(line, end).size;
    const std::string_view word = std::string_view(lower).substr(at, end - at);
    const bool names_value = std::any_of(kValueWords.begin(), kValueWords.end(), [&](auto name) {
      return word.find(name) != std::string_view::npos;
    });
    if (names_value) {
      const std::size_t stop = std::min(line.size(), end + kMaxValueGap);
      for (std::size_t i = std::max(end, examined); i < stop; ++i) {
        if (secret_value_at(line, i)) return true;
      }
      examined = std::max(examined, stop);
    }
    at = end;
  }
  return false;
}

}  // namespace

bool has_secret_shape(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!scan::is_ascii_alnum(line[at]) || !scan::word_starts_at(line, at)) continue;
    if (published_shape_at(line, at) || discord_token_at(line, at) || telegram_token_at(line, at)) {
      return true;
    }
  }
  return value_after_named_word(line);
}

}  // namespace noxar::crash_reports

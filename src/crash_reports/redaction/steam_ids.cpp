#include "crash_reports/redaction/steam_ids.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"

namespace noxar::crash_reports {
namespace {

// Steam's universes: 1 public, 2 beta, 3 internal, 4 developer; 0 is none.
constexpr unsigned kFirstUniverse = 1;
constexpr unsigned kLastUniverse = 4;
constexpr unsigned kIndividual = 1;
// An individual's instance holds the desktop, console and web bits, or none (all of them).
constexpr std::uint32_t kIndividualInstanceBits = 0x7;
constexpr std::uint64_t kMaxInstance = 0xF'FFFF;
constexpr std::size_t kMaxAccountDigits = 10;
constexpr std::size_t kMaxInstanceDigits = 7;
// The account-type letters of "[X:1:n]", by type; 'I' is the invalid type.
constexpr std::string_view kTypeLetters = "IUMGAPCgT?a";
// Letters Steam also writes for chats (a clan's, a lobby's).
constexpr std::string_view kChatLetters = "Lc";
// The fixed rule: seventeen digits that begin 7656119.
constexpr std::string_view kSteamId64Prefix = "7656119";
constexpr std::size_t kSteamId64Digits = 17;
// The decimal 64-bit value of an individual in universes 1 to 4.
constexpr std::size_t kMinDecimalDigits = 17;
constexpr std::size_t kMaxDecimalDigits = 18;
// The hexadecimal value, without and with its padding zero.
constexpr std::size_t kMinHexDigits = 15;
constexpr std::size_t kMaxHexDigits = 16;

// Names under which Steam and the tools around it write an account number: the parts written
// together or joined by "_", "-" or one blank, in any letter case. A part may be empty.
constexpr std::array<std::array<std::string_view, 3>, 5> kAccountKeys = {{
    {"steam", "account", "id"},
    {"account", "id", ""},
    {"steam", "id", "32"},
    {"steam", "id", "3"},
    {"steam", "id", ""},
}};

bool is_ascii_digit_at(std::string_view text, std::size_t i) {
  return i < text.size() && scan::is_ascii_digit(static_cast<unsigned char>(text[i]));
}

bool is_hex_digit_at(std::string_view text, std::size_t i) {
  return i < text.size() && text::is_ascii_hex_digit(text[i]);
}

struct Number {
  std::uint64_t value = 0;
  std::size_t end = 0;
};

// One to `max_digits` ASCII digits at `i` that no further digit follows.
std::optional<Number> number_at(std::string_view text, std::size_t i, std::size_t max_digits) {
  Number number{0, i};
  while (is_ascii_digit_at(text, number.end)) {
    if (number.end - i == max_digits) return std::nullopt;
    number.value = number.value * 10 + static_cast<unsigned>(text[number.end] - '0');
    ++number.end;
  }
  if (number.end == i) return std::nullopt;
  return number;
}

std::optional<std::size_t> account_end(std::string_view text, std::size_t i, std::uint64_t max) {
  const auto account = number_at(text, i, kMaxAccountDigits);
  if (!account || account->value > max) return std::nullopt;
  return account->end;
}

bool is_type_letter(char c) {
  return (c != 'I' && c != '?' && kTypeLetters.find(c) != std::string_view::npos) ||
         kChatLetters.find(c) != std::string_view::npos;
}

// "U:1:n" or "U:1:n:i" from the letter at `i` on, with any type letter: where it ends.
std::optional<std::size_t> textual_id_end(std::string_view text, std::size_t i) {
  if (i + 4 > text.size() || !is_type_letter(text[i]) || text[i + 1] != ':' || text[i + 3] != ':') {
    return std::nullopt;
  }
  const auto universe = static_cast<unsigned>(text[i + 2] - '0');
  if (universe < kFirstUniverse || universe > kLastUniverse) return std::nullopt;
  auto end = account_end(text, i + 4, std::numeric_limits<std::uint32_t>::max());
  if (!end) return std::nullopt;
  if (*end < text.size() && text[*end] == ':') {
    const auto instance = number_at(text, *end + 1, kMaxInstanceDigits);
    if (instance && instance->value <= kMaxInstance) return instance->end;
  }
  return end;
}

// "[U:1:n]" at a bracket, or "U:1:n" at the start of a word; an individual's letter only
// without brackets.
std::optional<std::size_t> textual_id_at(std::string_view text, std::size_t i) {
  if (text[i] == '[') {
    const auto end = textual_id_end(text, i + 1);
    if (end && *end < text.size() && text[*end] == ']') return *end + 1;
    return std::nullopt;
  }
  if (text[i] != kTypeLetters[kIndividual] || !scan::word_starts_at(text, i)) return std::nullopt;
  return textual_id_end(text, i);
}

// "STEAM_X:Y:Z" in any letter case: where it ends.
std::optional<std::size_t> legacy_id_at(std::string_view text, std::size_t i) {
  constexpr std::string_view kPrefix = "steam_";
  if (!text::ascii_istarts_with(text.substr(i), kPrefix)) return std::nullopt;
  const std::size_t at = i + kPrefix.size();
  if (at + 4 > text.size() || text[at + 1] != ':' || text[at + 3] != ':') return std::nullopt;
  const auto universe = static_cast<unsigned>(text[at] - '0');
  if (universe > kLastLegacySteamUniverse || (text[at + 2] != '0' && text[at + 2] != '1')) {
    return std::nullopt;
  }
  // Z is the account number without its lowest bit, which Y holds.
  return account_end(text, at + 4, std::numeric_limits<std::uint32_t>::max() >> 1);
}

// Where a key may begin: at a word's start, after "_", or where a capital follows a small letter
// ("m_unAccountID", "playerSteamId").
bool key_may_start(std::string_view text, std::size_t i) {
  if (scan::word_starts_at(text, i) || text[i - 1] == '_') return true;
  return text[i - 1] >= 'a' && text[i - 1] <= 'z' && text[i] >= 'A' && text[i] <= 'Z';
}

// The end of one of the account keys at `i`, when no word character runs on from it.
std::optional<std::size_t> account_key_end(std::string_view text, std::size_t i) {
  for (const auto& parts : kAccountKeys) {
    std::size_t at = i;
    bool matched = true;
    for (std::size_t p = 0; matched && p < parts.size() && !parts[p].empty(); ++p) {
      if (p > 0 && at < text.size() && (text[at] == '_' || text[at] == '-' || text[at] == ' ')) {
        ++at;
      }
      matched = text::ascii_istarts_with(text.substr(at), parts[p]);
      at += parts[p].size();
    }
    if (matched && !scan::word_at(text, at)) return at;
  }
  return std::nullopt;
}

// The account number after a key: a quote, blanks, one of ":", "=", "," or ">" (or blanks
// alone), blanks, a quote, then the number, which no word character follows.
std::optional<scan::Range> account_after_key(std::string_view text, std::size_t i) {
  const auto key_end = account_key_end(text, i);
  if (!key_end) return std::nullopt;
  std::size_t at = scan::skip_blanks(text, scan::after_quote(text, *key_end));
  if (at < text.size() &&
      (text[at] == ':' || text[at] == '=' || text[at] == ',' || text[at] == '>')) {
    ++at;
  }
  at = scan::after_quote(text, scan::skip_blanks(text, at));
  if (at == *key_end) return std::nullopt;
  const auto account = number_at(text, at, kMaxAccountDigits);
  if (!account || account->value == 0 ||
      account->value > std::numeric_limits<std::uint32_t>::max() ||
      scan::word_at(text, account->end) ||
      (account->end < text.size() && text[account->end] == '.' &&
       is_ascii_digit_at(text, account->end + 1))) {
    return std::nullopt;
  }
  return scan::Range{at, account->end};
}

// "userdata", separators and an account number that a separator, a quote, a blank, a closing
// bracket or punctuation ends: Steam's folder for the account.
std::optional<scan::Range> userdata_folder_at(std::string_view text, std::size_t i) {
  constexpr std::string_view kUserdata = "userdata";
  if (!text::ascii_istarts_with(text.substr(i), kUserdata) || !scan::word_starts_at(text, i)) {
    return std::nullopt;
  }
  std::size_t at = i + kUserdata.size();
  while (at < text.size() && scan::is_separator(text[at])) ++at;
  if (at == i + kUserdata.size()) return std::nullopt;
  const auto account = number_at(text, at, kMaxAccountDigits);
  if (!account || account->value == 0 ||
      account->value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  const std::size_t end = account->end;
  const bool ends = end == text.size() || scan::is_separator(text[end]) ||
                    scan::is_quote(text[end]) || scan::is_space(scan::at(text, end).value) ||
                    std::string_view(",;)]}>").find(text[end]) != std::string_view::npos;
  if (!ends) return std::nullopt;
  return scan::Range{at, end};
}

// The 64-bit value in hexadecimal from the start of a run of hexadecimal digits, with a "0x"
// before it.
std::optional<scan::Range> hex_id_at(std::string_view text, std::size_t i) {
  std::size_t end = i;
  std::uint64_t value = 0;
  while (is_hex_digit_at(text, end)) {
    if (end - i == kMaxHexDigits) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(text::ascii_hex_value(text[end]));
    ++end;
  }
  if (end - i < kMinHexDigits || !is_individual_steam_id(value)) return std::nullopt;
  const bool prefixed = i >= 2 && text[i - 2] == '0' &&
                        (text[i - 1] == 'x' || text[i - 1] == 'X') && !is_hex_digit_at(text, i - 3);
  return scan::Range{prefixed ? i - 2 : i, end};
}

// The 64-bit value in decimal from the start of a run of digits: ASCII digits only, seventeen
// beginning 7656119 or an individual's value.
std::optional<scan::Range> decimal_id_at(std::string_view text, std::size_t i) {
  std::size_t end = i;
  bool ascii = true;
  for (scan::CodePoint c = scan::at(text, end); c.size > 0 && scan::is_digit(c.value);
       c = scan::at(text, end)) {
    ascii = ascii && c.size == 1;
    end += c.size;
  }
  const std::string_view run = text.substr(i, end - i);
  if (!ascii || run.size() < kMinDecimalDigits || run.size() > kMaxDecimalDigits)
    return std::nullopt;
  if (run.size() == kSteamId64Digits && run.starts_with(kSteamId64Prefix))
    return scan::Range{i, end};
  std::uint64_t value = 0;
  for (char digit : run) value = value * 10 + static_cast<unsigned>(digit - '0');
  if (!is_individual_steam_id(value)) return std::nullopt;
  return scan::Range{i, end};
}

// The 64-bit value as a floating-point number in exponent form ("7.6561198278736e+16", as
// spreadsheets and scripts print it), the whole number however many digits were kept.
std::optional<scan::Range> exponent_id_at(std::string_view text, std::size_t i) {
  if (text[i] != '7' || (i > 0 && (is_ascii_digit_at(text, i - 1) || text[i - 1] == '.')) ||
      i + 1 >= text.size() || text[i + 1] != '.') {
    return std::nullopt;
  }
  std::size_t end = i + 2;
  while (is_ascii_digit_at(text, end)) ++end;
  const std::string_view digits = text.substr(i + 2, end - i - 2);
  if (end >= text.size() || (text[end] != 'e' && text[end] != 'E')) return std::nullopt;
  std::size_t exponent = end + 1;
  if (exponent < text.size() && text[exponent] == '+') ++exponent;
  while (exponent < text.size() && text[exponent] == '0') ++exponent;
  if (!text.substr(exponent).starts_with("16") || is_ascii_digit_at(text, exponent + 2)) {
    return std::nullopt;
  }
  // The digits of an individual's ID in the public universe: 7656119 or 765612 first.
  const std::string mantissa = "7" + std::string(digits);
  if (!mantissa.starts_with(kSteamId64Prefix) && !mantissa.starts_with("765612")) {
    return std::nullopt;
  }
  return scan::Range{i, exponent + 2};
}

std::optional<scan::Range> steam_id_at(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '[' || c == kTypeLetters[kIndividual]) {
    if (auto end = textual_id_at(text, i)) return scan::Range{i, *end};
  }
  if (c == 's' || c == 'S') {
    if (auto end = legacy_id_at(text, i)) return scan::Range{i, *end};
  }
  if ((c == 's' || c == 'S' || c == 'a' || c == 'A') && key_may_start(text, i)) {
    if (auto account = account_after_key(text, i)) return account;
  }
  if (c == 'u' || c == 'U') {
    if (auto account = userdata_folder_at(text, i)) return account;
  }
  if (text::is_ascii_hex_digit(c) && !is_hex_digit_at(text, i - 1)) {
    if (auto id = hex_id_at(text, i)) return id;
  }
  if (auto id = c == '7' ? exponent_id_at(text, i) : std::nullopt) return id;
  if (scan::is_ascii_digit(static_cast<unsigned char>(c))) {
    const scan::CodePoint before = scan::before(text, i);
    if (before.size == 0 || !scan::is_digit(before.value)) return decimal_id_at(text, i);
  }
  return std::nullopt;
}

}  // namespace

SteamIdParts steam_id_parts(std::uint64_t id) {
  return {static_cast<std::uint32_t>(id & 0xFFFF'FFFFu),
          static_cast<std::uint32_t>((id >> 32) & kMaxInstance),
          static_cast<unsigned>((id >> 52) & 0xFu), static_cast<unsigned>(id >> 56)};
}

char steam_id_type_letter(unsigned type) {
  if (type >= kTypeLetters.size() || kTypeLetters[type] == '?') return 'I';
  return kTypeLetters[type];
}

bool is_individual_steam_id(std::uint64_t id) {
  const SteamIdParts parts = steam_id_parts(id);
  return parts.universe >= kFirstUniverse && parts.universe <= kLastUniverse &&
         parts.type == kIndividual && (parts.instance & ~kIndividualInstanceBits) == 0 &&
         parts.account != 0;
}

std::string replace_steam_ids(std::string_view line) {
  return scan::replace_found(
      line,
      [](std::string_view text) {
        std::vector<scan::Range> found;
        for (std::size_t i = 0; i < text.size();) {
          if (const auto id = steam_id_at(text, i)) {
            found.push_back(*id);
            i = id->end;
          } else {
            i += scan::at(text, i).size;
          }
        }
        return found;
      },
      kSteamIdRemoved);
}

}  // namespace noxar::crash_reports

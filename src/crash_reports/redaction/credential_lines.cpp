#include "crash_reports/redaction/credential_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/redaction/secret_shapes.hpp"

namespace noxar::crash_reports {
namespace {

// Anywhere in a line, also inside longer words.
constexpr std::array<std::string_view, 5> kAnywhere = {"password", "passwd", "authorization",
                                                       "cookie", "auth-data"};
// The two words, directly or joined by one "_" or "-".
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kJoined = {{
    {"master", "key"},
    {"api", "key"},
    {"private", "key"},
    {"client", "secret"},
    {"session", "token"},
    {"access", "token"},
    {"refresh", "token"},
}};
// A key whose name begins at a word's start with one of these words, followed by ":" or "=",
// holds a secret whatever its value.
constexpr std::array<std::string_view, 7> kKeyWords = {"token",      "ticket", "session", "secret",
                                                       "credential", "key",    "auth"};
// A key whose name part begins or ends with one of these holds a secret when its value looks
// like one.
constexpr std::array<std::string_view, 14> kSecretWords = {
    "token", "ticket", "session", "secret", "credential", "key",       "auth",
    "pass",  "pwd",    "cookie",  "sig",    "signature",  "apikey",    "otp"};
// A value needs this many characters, and this many bits of entropy per character, to look
// like a secret; after a plain blank and a one-part name it must be a long blob.
constexpr std::size_t kMinSecretChars = 8;
constexpr double kMinSecretEntropy = 3.0;
constexpr std::size_t kMinBlobChars = 20;
constexpr std::size_t kMinPasswordChars = 6;
// How far a value is read: enough to judge it, and every key's look stays short.
constexpr std::size_t kMaxValueScan = 256;

bool has_joined(std::string_view lower, std::string_view first, std::string_view second) {
  for (std::size_t found = lower.find(first); found != std::string_view::npos;
       found = lower.find(first, found + 1)) {
    std::string_view rest = lower.substr(found + first.size());
    if (!rest.empty() && (rest.front() == '_' || rest.front() == '-') &&
        rest.substr(1).starts_with(second)) {
      return true;
    }
    if (rest.starts_with(second)) return true;
  }
  return false;
}

std::size_t skip_spaces(std::string_view line, std::size_t i) {
  for (scan::CodePoint c = scan::at(line, i); c.size > 0 && scan::is_space(c.value);
       c = scan::at(line, i)) {
    i += c.size;
  }
  return i;
}

// "bearer" followed by one white-space character.
bool has_bearer(std::string_view lower) {
  for (std::size_t found = lower.find("bearer"); found != std::string_view::npos;
       found = lower.find("bearer", found + 1)) {
    const scan::CodePoint next = scan::at(lower, found + 6);
    if (next.size > 0 && scan::is_space(next.value)) return true;
  }
  return false;
}

// "steam", then "auth" or nothing, then "ticket" or "session", the words apart or joined by
// blanks, "_" or "-".
bool has_steam_ticket(std::string_view lower) {
  const auto skip_joiners = [&](std::size_t i) {
    for (;;) {
      if (i < lower.size() && (lower[i] == '_' || lower[i] == '-')) {
        ++i;
        continue;
      }
      const std::size_t after = skip_spaces(lower, i);
      if (after == i) return i;
      i = after;
    }
  };
  for (std::size_t found = lower.find("steam"); found != std::string_view::npos;
       found = lower.find("steam", found + 1)) {
    std::size_t i = skip_joiners(found + 5);
    if (lower.substr(i).starts_with("auth")) {
      const std::size_t after_auth = skip_joiners(i + 4);
      const std::string_view rest = lower.substr(after_auth);
      if (rest.starts_with("ticket") || rest.starts_with("session")) return true;
    }
    const std::string_view rest = lower.substr(i);
    if (rest.starts_with("ticket") || rest.starts_with("session")) return true;
  }
  return false;
}

bool is_name_char(scan::CodePoint c) {
  return c.value == '_' || c.value == '-' || c.value == '.' || scan::is_word(c.value);
}

bool is_joiner(char32_t c) {
  return c == '_' || c == '-' || c == '.';
}

enum class Kind { kNone, kLower, kUpper, kDigit, kOther };

Kind kind_of(char32_t c) {
  if (c >= 'a' && c <= 'z') return Kind::kLower;
  if (c >= 'A' && c <= 'Z') return Kind::kUpper;
  if (scan::is_digit(c)) return Kind::kDigit;
  return Kind::kOther;
}

// The first and last parts of a key name, split at "_", "-" and ".", where a lower-case letter
// meets an upper-case one ("userToken"), before the last capital of a run that a lower-case letter
// follows ("APIKey"), and where letters and digits meet ("token2").
struct NameEnds {
  std::string_view first;
  std::string_view last;
  bool compound = false;
};
std::optional<NameEnds> name_ends(std::string_view name) {
  std::optional<NameEnds> ends;
  std::size_t start = 0;
  Kind previous = Kind::kNone;
  const auto close = [&](std::size_t end) {
    if (end > start) {
      const std::string_view part = name.substr(start, end - start);
      if (ends) {
        ends->last = part;
        ends->compound = true;
      } else {
        ends = NameEnds{part, part, false};
      }
    }
    start = end;
  };
  for (std::size_t i = 0; i < name.size();) {
    const scan::CodePoint c = scan::at(name, i);
    if (is_joiner(c.value)) {
      close(i);
      start = i + 1;
      previous = Kind::kNone;
      i += c.size;
      continue;
    }
    const Kind kind = kind_of(c.value);
    const bool letters_and_digits =
        previous != Kind::kNone && (previous == Kind::kDigit) != (kind == Kind::kDigit);
    const bool camel = previous == Kind::kLower && kind == Kind::kUpper;
    const bool acronym_end = previous == Kind::kUpper && kind == Kind::kLower && i - start > 1;
    if (letters_and_digits || camel) close(i);
    if (acronym_end) close(i - 1);
    previous = kind;
    i += c.size;
  }
  close(name.size());
  return ends;
}

// The name part begins or ends with the word.
bool part_has_word(std::string_view part, std::string_view word) {
  return text::ascii_istarts_with(part, word) ||
         (part.size() >= word.size() &&
          text::ascii_iequals(part.substr(part.size() - word.size()), word));
}

bool holds_secret_word(std::string_view part) {
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view word) { return part_has_word(part, word); });
}

using scan::word_starts_at;

// After a key's name: an optional closing quote, blanks.
std::size_t after_name(std::string_view line, std::size_t end) {
  return skip_spaces(line, scan::after_quote(line, end));
}

// A word that starts with one of the key words at a word's start, runs on over word characters
// and hyphens, and is followed by ":" or "=" (an optional quote and blanks between).
bool has_key_assignment(std::string_view line, std::string_view lower) {
  std::size_t scanned_to = 0;  // the end of the last run looked at: starts inside it end alike
  for (std::size_t i = 0; i < line.size(); i += scan::at(line, i).size) {
    if (i < scanned_to || !word_starts_at(line, i)) continue;
    const std::string_view rest = lower.substr(i);
    const bool key_word = std::any_of(kKeyWords.begin(), kKeyWords.end(),
                                      [&](std::string_view word) { return rest.starts_with(word); });
    if (!key_word) continue;
    std::size_t end = i;
    while (end < line.size() && (line[end] == '-' || scan::word_at(line, end))) {
      end += scan::at(line, end).size;
    }
    scanned_to = end;
    const std::size_t after = after_name(line, end);
    if (after < line.size() && (line[after] == ':' || line[after] == '=')) return true;
  }
  return false;
}

bool ends_value(std::string_view line, std::size_t i) {
  const char c = line[i];
  if (scan::is_quote(c) || c == ',' || c == ';' || c == '&' || c == ')' || c == ']' || c == '}' ||
      c == '<' || c == '>') {
    return true;
  }
  if (c == '\\' && i + 1 < line.size() && scan::is_quote(line[i + 1])) return true;
  return scan::is_space(scan::at(line, i).value);
}

double entropy_bits(std::string_view value) {
  std::array<std::size_t, 256> counts{};
  for (char c : value) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  const auto total = static_cast<double>(value.size());
  for (std::size_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / total;
    bits -= share * std::log2(share);
  }
  return bits;
}

bool is_base64_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return scan::is_ascii_letter(byte) || scan::is_ascii_digit(byte) || c == '+' || c == '/' ||
         c == '=' || c == '-' || c == '_';
}

// ".esp", ".json": a file's name, not a secret.
bool ends_in_extension(std::string_view value) {
  const std::size_t dot = value.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = value.substr(dot + 1);
  return extension.size() >= 2 && extension.size() <= 4 &&
         std::all_of(extension.begin(), extension.end(),
                     [](char c) { return scan::is_ascii_letter(static_cast<unsigned char>(c)); });
}

// A password's name ("dbPwd", "db_pass") takes a shorter value than other secrets' names.
bool names_password(std::string_view part, bool compound) {
  // "pass" alone is as often a render or a mountain pass.
  return part_has_word(part, "pwd") || (compound && part_has_word(part, "pass"));
}

// Letters with digits or symbols, as short passwords are made.
bool looks_like_password(std::string_view value) {
  if (value.size() < kMinPasswordChars || ends_in_extension(value)) return false;
  const bool letters = std::any_of(value.begin(), value.end(), [](char c) {
    return scan::is_ascii_letter(static_cast<unsigned char>(c));
  });
  const bool others = std::any_of(value.begin(), value.end(), [](char c) {
    return !scan::is_ascii_letter(static_cast<unsigned char>(c));
  });
  return letters && others;
}

// Where a JSON web token ("eyJ…" "." "…" ".") begins at or after `from`, in base64url runs.
bool has_json_web_token(std::string_view line) {
  const auto is_url64 = [&](std::size_t i) {
    return i < line.size() && is_base64_char(line[i]) && line[i] != '+' && line[i] != '/' &&
           line[i] != '=';
  };
  std::size_t scanned_to = 0;
  for (std::size_t at = line.find("eyJ"); at != std::string_view::npos;
       at = line.find("eyJ", at + 1)) {
    if (at < scanned_to || (at > 0 && is_url64(at - 1))) continue;
    std::size_t i = at;
    std::size_t segments = 0;
    for (;;) {
      const std::size_t start = i;
      while (is_url64(i)) ++i;
      if (i - start < 10) break;
      ++segments;
      if (i >= line.size() || line[i] != '.') break;
      ++i;
    }
    scanned_to = i;
    if (segments >= 2) return true;
  }
  return false;
}

// "Basic" followed by a blank and a base64 value that looks like a secret.
bool has_basic_credentials(std::string_view line, std::string_view lower) {
  for (std::size_t at = lower.find("basic"); at != std::string_view::npos;
       at = lower.find("basic", at + 1)) {
    if (!word_starts_at(line, at)) continue;
    const std::size_t start = skip_spaces(line, at + 5);
    if (start == at + 5) continue;
    std::size_t end = start;
    while (end < line.size() && end - start < kMaxValueScan && is_base64_char(line[end])) ++end;
    if (end < line.size() && end - start < kMaxValueScan && !ends_value(line, end)) continue;
    if (looks_like_secret(line.substr(start, end - start))) return true;
  }
  return false;
}

enum class Separator { kNone, kBlank, kExplicit };

// A name holding a secret's word, a separator (":", "=", "=>", a CSV comma, blanks or a tab) and
// a value that looks like a secret; or ":" or "=" with nothing after it.
Credential secret_key_value(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    scan::CodePoint c = scan::at(line, i);
    if (!is_name_char(c)) {
      i += c.size;
      continue;
    }
    const std::size_t start = i;
    while (c.size > 0 && is_name_char(c)) {
      i += c.size;
      c = scan::at(line, i);
    }
    const auto ends = name_ends(line.substr(start, i - start));
    if (!ends || (!holds_secret_word(ends->first) && !holds_secret_word(ends->last))) continue;
    std::size_t at = after_name(line, i);
    Separator separator = at > i ? Separator::kBlank : Separator::kNone;
    const std::string_view rest = line.substr(std::min(at, line.size()));
    if (rest.starts_with("=>")) {
      separator = Separator::kExplicit;
      at += 2;
    } else if (!rest.empty() && (rest[0] == '=' || rest[0] == ':' || rest[0] == ',')) {
      separator = Separator::kExplicit;
      at += 1;
    }
    if (separator == Separator::kNone) continue;
    at = skip_spaces(line, at);
    const std::size_t value_start = scan::after_quote(line, at);
    std::size_t value_end = value_start;
    while (value_end < line.size() && value_end - value_start < kMaxValueScan &&
           !ends_value(line, value_end)) {
      value_end += scan::at(line, value_end).size;
    }
    const std::string_view value = line.substr(value_start, value_end - value_start);
    if (separator == Separator::kExplicit && rest.size() > 0 && rest[0] != ',') {
      const std::string_view tail = text::trim_white_space(line.substr(at));
      if (tail == "[" || tail == "{") return Credential::kLineAndBlock;
      if (tail.empty() || tail == "\"" || tail == "'") return Credential::kLineAndNext;
    }
    const bool blob_only = separator == Separator::kBlank && !ends->compound;
    if (blob_only && (value.size() < kMinBlobChars ||
                      !std::all_of(value.begin(), value.end(), is_base64_char))) {
      continue;
    }
    if (looks_like_secret(value)) return Credential::kLine;
    const bool password =
        names_password(ends->first, ends->compound) || names_password(ends->last, ends->compound);
    if (password && separator == Separator::kExplicit && looks_like_password(value)) {
      return Credential::kLine;
    }
  }
  return Credential::kNone;
}

}  // namespace

bool looks_like_secret(std::string_view value) {
  if (value.size() < kMinSecretChars || value.front() == '[' || value.front() == '%') return false;
  bool letters = false, digits = false, lower = false, upper = false, others = false;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (scan::is_ascii_digit(byte)) {
      digits = true;
    } else if (scan::is_ascii_letter(byte)) {
      letters = true;
      lower = lower || (c >= 'a' && c <= 'z');
      upper = upper || (c >= 'A' && c <= 'Z');
    } else {
      others = true;
    }
  }
  // A plain word, a number, a version or a date, a file's name.
  if (letters && !digits && !others && !(lower && upper && value.size() >= 16)) return false;
  if (!letters && !(digits && !others && value.size() >= 16)) return false;
  if (ends_in_extension(value)) return false;
  return entropy_bits(value) >= kMinSecretEntropy;
}

Credential credential_in(std::string_view line) {
  const std::string lower = text::ascii_lower(line);
  const Credential key_value = secret_key_value(line);
  if (key_value == Credential::kLineAndNext || key_value == Credential::kLineAndBlock) {
    return key_value;
  }
  for (std::string_view word : kAnywhere) {
    if (lower.find(word) != std::string::npos) return Credential::kLine;
  }
  if (lower.find(text::ascii_lower(kLiveTokenPrefix)) != std::string::npos) {
    return Credential::kLine;
  }
  for (const auto& [first, second] : kJoined) {
    if (has_joined(lower, first, second)) return Credential::kLine;
  }
  if (has_bearer(lower) || has_steam_ticket(lower) || has_key_assignment(line, lower) ||
      key_value == Credential::kLine || has_json_web_token(line) ||
      has_basic_credentials(line, lower) || has_secret_shape(line)) {
    return Credential::kLine;
  }
  return Credential::kNone;
}

}  // namespace noxar::crash_reports

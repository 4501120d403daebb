#include "crash_reports/credential_lines.hpp"

#include <array>
#include <optional>
#include <string>

#include "crash_reports/redaction.hpp"
#include "crash_reports/text_scan.hpp"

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
// A key whose name begins or ends with one of these words holds a secret.
constexpr std::array<std::string_view, 7> kKeyWords = {"token",      "ticket", "session", "secret",
                                                       "credential", "key",    "auth"};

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

bool is_key_word(std::string_view part) {
  for (std::string_view word : kKeyWords) {
    if (scan::equals_ignoring_case(part, word)) return true;
  }
  return false;
}

// After a key's name: an optional closing quote (escaped or not), blanks, and ":" or "=" (the
// key=value, key: value and "key": "value" forms); or, for a compound name, blanks and a value.
bool gives_value(std::string_view line, std::size_t end, bool compound) {
  std::size_t i = end;
  while (i < line.size() && line[i] == '\\') ++i;
  if (i < line.size() && scan::is_quote(line[i])) {
    ++i;
  } else {
    i = end;
  }
  const std::size_t after = skip_spaces(line, i);
  if (after < line.size() && (line[after] == ':' || line[after] == '=')) return true;
  return compound && after > i && after < line.size();
}

bool has_secret_key(std::string_view line) {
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
    if (ends && (is_key_word(ends->first) || is_key_word(ends->last)) &&
        gives_value(line, i, ends->compound)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool bears_credential(std::string_view line) {
  const std::string lower = scan::ascii_lowered(line);
  for (std::string_view word : kAnywhere) {
    if (lower.find(word) != std::string::npos) return true;
  }
  if (lower.find(scan::ascii_lowered(kLiveTokenPrefix)) != std::string::npos) return true;
  for (const auto& [first, second] : kJoined) {
    if (has_joined(lower, first, second)) return true;
  }
  return has_bearer(lower) || has_steam_ticket(lower) || has_secret_key(line);
}

}  // namespace noxar::crash_reports

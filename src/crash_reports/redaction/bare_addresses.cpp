#include "crash_reports/redaction/bare_addresses.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/credential_lines.hpp"
#include "crash_reports/redaction/known_values.hpp"
#include "crash_reports/redaction/secret_shapes.hpp"
#include "crash_reports/redaction/user_folders.hpp"

namespace noxar::crash_reports {
namespace {

constexpr std::array<std::string_view, 5> kAccountVariables = {"username", "logname", "userdomain",
                                                               "computername", "hostname"};
// Names under which Windows keeps accounts that are no machine's.
constexpr std::array<std::string_view, 3> kAccountDomains = {"workgroup", "azuread",
                                                             "microsoftaccount"};
constexpr std::array<std::string_view, 7> kMethods = {"GET ",   "POST ", "PUT ",    "DELETE ",
                                                      "PATCH ", "HEAD ", "OPTIONS "};
// Top-level domains an address without a scheme is taken by; file extensions never are.
constexpr std::array<std::string_view, 30> kTopLevelDomains = {
    "com", "net", "org",  "io", "gg", "dev", "app", "de", "ru", "uk",
    "us",  "eu",  "info", "me", "co", "tv",  "xyz", "cc", "fr", "nl",
    "pl",  "se",  "no",   "fi", "dk", "at",  "ch",  "cz", "ua", "moe"};

using scan::word_starts_at;

bool ends_name(std::string_view line, std::size_t i) {
  const char c = line[i];
  return scan::is_quote(c) || c == ';' || c == ',' || c == '&' || c == ')' || c == ']' ||
         c == '}' || c == '<' || c == '>' || scan::is_space(scan::at(line, i).value);
}

std::size_t name_end(std::string_view line, std::size_t i) {
  while (i < line.size() && !ends_name(line, i)) i += scan::at(line, i).size;
  return i;
}

bool is_marker_start(char c) {
  return c == '[' || c == '%';
}

// "USERNAME=jane", "LOGNAME: jane", "USER=jane": where the name begins and ends.
std::optional<scan::Range> variable_value(std::string_view line, std::size_t i) {
  std::size_t length = 0;
  for (std::string_view name : kAccountVariables) {
    if (text::ascii_istarts_with(line.substr(i), name)) length = name.size();
  }
  if (length == 0 && line.substr(i).starts_with("USER")) length = 4;
  if (length == 0 ||
      (i + length < line.size() && scan::is_word(scan::at(line, i + length).value))) {
    return std::nullopt;
  }
  std::size_t at = i + length;
  if (at < line.size() && scan::is_quote(line[at])) ++at;
  at = scan::skip_blanks(line, at);
  if (at >= line.size() || (line[at] != '=' && line[at] != ':')) return std::nullopt;
  at = scan::skip_blanks(line, at + 1);
  if (at < line.size() && scan::is_quote(line[at])) ++at;
  const std::size_t end = name_end(line, at);
  if (end == at || is_marker_start(line[at])) return std::nullopt;
  return scan::Range{at, end};
}

// "S-1-5-21-…" and "S-1-12-1-…", the identifiers of accounts rather than of built-in groups.
std::optional<scan::Range> security_id(std::string_view line, std::size_t i) {
  const std::string_view rest = line.substr(i);
  if (!text::ascii_istarts_with(rest, "s-1-5-21-") &&
      !text::ascii_istarts_with(rest, "s-1-12-1-")) {
    return std::nullopt;
  }
  std::size_t end = i + 9;
  while (end < line.size() &&
         (scan::is_ascii_digit(static_cast<unsigned char>(line[end])) || line[end] == '-')) {
    ++end;
  }
  return scan::Range{i, end};
}

// Capitals alone before a backslash name a domain ("CONTOSO\jane") only where the line speaks
// of an account; elsewhere they are as often a folder ("SKSE\Plugins").
constexpr std::array<std::string_view, 6> kAccountWords = {"user",  "account", "owner",
                                                           "logon", "login",   "domain"};
// Built-in domains and registry roots: no person's account.
constexpr std::array<std::string_view, 9> kNoAccountDomains = {
    "AUTHORITY", "SERVICE", "APPPOOL", "BUILTIN", "HKLM", "HKCU", "HKCR", "HKU", "HKCC"};

bool speaks_of_account(std::string_view line) {
  const std::string lower = text::ascii_lower(line);
  return std::any_of(kAccountWords.begin(), kAccountWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// "DESKTOP-7QJ1K2L\jane": a machine's name (capitals, digits, hyphens, with a digit or a hyphen),
// an account domain, or capitals alone in a line about an account; one backslash (escaped or
// not), and a name that no path goes on from and that is no file's name.
std::optional<scan::Range> domain_account(std::string_view line, std::size_t i) {
  // Inside a path it is a folder.
  if (i > 0 && (scan::is_separator(line[i - 1]) || line[i - 1] == ':' || line[i - 1] == '.')) {
    return std::nullopt;
  }
  std::size_t end = i;
  bool capitals_only = true, digit_or_hyphen = false;
  while (end < line.size() && end - i <= 16 &&
         (scan::is_ascii_alnum(line[end]) || line[end] == '-')) {
    capitals_only = capitals_only && !(line[end] >= 'a' && line[end] <= 'z');
    digit_or_hyphen =
        digit_or_hyphen || !scan::is_ascii_letter(static_cast<unsigned char>(line[end]));
    ++end;
  }
  const std::string_view domain = line.substr(i, end - i);
  if (domain.size() < 2 || domain.size() > 15 || end >= line.size() || line[end] != '\\') {
    return std::nullopt;
  }
  const bool known_domain =
      std::any_of(kAccountDomains.begin(), kAccountDomains.end(),
                  [&](std::string_view name) { return text::ascii_iequals(domain, name); });
  const bool letters = std::any_of(domain.begin(), domain.end(), [](char c) {
    return scan::is_ascii_letter(static_cast<unsigned char>(c));
  });
  const bool machine = capitals_only && letters && digit_or_hyphen;
  const bool plain_domain = capitals_only && letters && !digit_or_hyphen &&
                            std::find(kNoAccountDomains.begin(), kNoAccountDomains.end(), domain) ==
                                kNoAccountDomains.end() &&
                            speaks_of_account(line);
  if (!known_domain && !machine && !plain_domain) return std::nullopt;
  std::size_t start = end + 1;
  if (start < line.size() && line[start] == '\\') ++start;
  std::size_t stop = start;
  while (stop < line.size() &&
         (scan::is_word(scan::at(line, stop).value) || line[stop] == '.' || line[stop] == '-')) {
    stop += scan::at(line, stop).size;
  }
  if (stop == start || (stop < line.size() && scan::is_separator(line[stop]))) return std::nullopt;
  const std::string_view name = line.substr(start, stop - start);
  const std::size_t dot = name.rfind('.');
  if (plain_domain && dot != std::string_view::npos && dot + 1 < name.size() &&
      name.size() - dot <= 5) {
    return std::nullopt;  // "SKSE\skse64.log"
  }
  return scan::Range{i, stop};
}

template <class Find>
std::string replace_ranges(std::string_view line, Find&& find) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < line.size(); i += std::max<std::size_t>(1, scan::at(line, i).size)) {
    if (i < copied || !word_starts_at(line, i)) continue;
    const auto found = find(i);
    if (!found) continue;
    out.append(line.substr(copied, found->range.begin - copied));
    out.append(found->marker);
    copied = found->range.end;
  }
  out.append(line.substr(copied));
  return out;
}

struct Found {
  scan::Range range;
  std::string_view marker;
};

bool is_top_level_domain(std::string_view label) {
  return std::any_of(kTopLevelDomains.begin(), kTopLevelDomains.end(),
                     [&](std::string_view tld) { return text::ascii_iequals(label, tld); });
}

// A host written without a scheme where an address begins: four dotted numbers, "localhost", or
// names joined by dots ending in a common top-level domain; then an optional port.
std::optional<std::size_t> bare_host_end(std::string_view line, std::size_t i) {
  if (i > 0 && (scan::is_separator(line[i - 1]) || line[i - 1] == '.' || line[i - 1] == ':' ||
                line[i - 1] == '@' || line[i - 1] == '%' || line[i - 1] == '-')) {
    return std::nullopt;
  }
  std::size_t end = i;
  std::size_t labels = 0;
  bool numeric = true;
  std::string_view last;
  for (;;) {
    const std::size_t start = end;
    while (end < line.size() && end - start < 64 &&
           (scan::is_ascii_alnum(line[end]) || line[end] == '-')) {
      numeric = numeric && scan::is_ascii_digit(static_cast<unsigned char>(line[end]));
      ++end;
    }
    if (end == start) return std::nullopt;
    last = line.substr(start, end - start);
    ++labels;
    if (end + 1 < line.size() && line[end] == '.' && scan::is_ascii_alnum(line[end + 1])) {
      ++end;
      continue;
    }
    break;
  }
  // Four numbers of at most 255 each: a dotted address, not a version.
  const auto octets = [&] {
    for (std::size_t at = i; at < end;) {
      const std::size_t dot = std::min(line.find('.', at), end);
      if (dot - at > 3 || std::stoi(std::string(line.substr(at, dot - at))) > 255) return false;
      at = dot + 1;
    }
    return true;
  };
  const bool host = (numeric && labels == 4 && octets()) ||
                    (labels == 1 && text::ascii_iequals(last, "localhost")) ||
                    (labels >= 2 && !numeric && is_top_level_domain(last));
  if (!host) return std::nullopt;
  if (end < line.size() && line[end] == ':') {
    std::size_t port = end + 1;
    while (port < line.size() && scan::is_ascii_digit(static_cast<unsigned char>(line[port])))
      ++port;
    if (port > end + 1) end = port;
  }
  return end;
}

// From a "/" that starts a path to the end of the address.
std::optional<scan::Range> path_after(std::string_view line, std::size_t slash) {
  if (slash >= line.size() || (line[slash] != '/' && line[slash] != '?')) return std::nullopt;
  std::size_t begin = line[slash] == '/' ? slash + 1 : slash;
  if (line.substr(begin).starts_with(kPathRemoved)) return std::nullopt;
  std::size_t end = begin;
  while (end < line.size() && !scan::is_quote(line[end]) && line[end] != '<' && line[end] != '>' &&
         !scan::is_space(scan::at(line, end).value)) {
    end += scan::at(line, end).size;
  }
  if (end == begin) return std::nullopt;
  return scan::Range{begin, end};
}

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), text::is_ascii_hex_digit);
}

// A request line's target is what a developer needs to see which request failed; it stays unless
// it holds what an earlier step replaced (a user folder, a known value: markers in brackets or
// "%USERPROFILE%"), a secret's shape, or a long hexadecimal value in its query (a file's hash in
// the path is no secret).
bool request_target_kept(std::string_view target) {
  if (target.find('[') != std::string_view::npos ||
      target.find(kUserProfile) != std::string_view::npos || has_secret_shape(target)) {
    return false;
  }
  const std::size_t query = std::min(target.find('?'), target.size());
  for (std::size_t at = 0; at < target.size();) {
    const std::size_t end = std::min(target.find_first_of("/?&=;,:", at), target.size());
    const std::string_view piece = target.substr(at, end - at);
    if (looks_like_secret(piece) && (at > query || !is_hex(piece))) return false;
    at = end + 1;
  }
  return true;
}

std::optional<Found> address_at(std::string_view line, std::size_t i) {
  for (std::string_view method : kMethods) {
    if (line.substr(i).starts_with(method)) {
      const auto path = path_after(line, i + method.size());
      if (path && !request_target_kept(line.substr(path->begin, path->end - path->begin))) {
        return Found{*path, kPathRemoved};
      }
      return std::nullopt;
    }
  }
  if (text::ascii_istarts_with(line.substr(i), "location")) {
    std::size_t at = i + 8;
    if (at < line.size() && scan::is_quote(line[at])) ++at;
    at = scan::skip_blanks(line, at);
    if (at < line.size() && line[at] == ':') {
      at = scan::skip_blanks(line, at + 1);
      if (at < line.size() && scan::is_quote(line[at])) ++at;
      if (auto path = path_after(line, at)) return Found{*path, kPathRemoved};
    }
  }
  if (auto host_end = bare_host_end(line, i)) {
    if (auto path = path_after(line, *host_end)) {
      // A bare query keeps nothing after the host either.
      if (line[*host_end] == '?') return Found{{*host_end, path->end}, "/[path removed]"};
      return Found{*path, kPathRemoved};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string replace_account_names(std::string_view line) {
  return replace_ranges(line, [&](std::size_t i) -> std::optional<Found> {
    if (auto sid = security_id(line, i)) return Found{*sid, kSidRemoved};
    if (auto value = variable_value(line, i)) return Found{*value, kNameRemoved};
    if (auto account = domain_account(line, i)) return Found{*account, kNameRemoved};
    return std::nullopt;
  });
}

std::string replace_bare_addresses(std::string_view line) {
  return replace_ranges(line, [&](std::size_t i) { return address_at(line, i); });
}

}  // namespace noxar::crash_reports

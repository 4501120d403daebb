#include "common/text.hpp"
#include "crash_reports/redaction/identifiers.hpp"

#include <array>
#include <optional>
#include <vector>

#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/known_values.hpp"
#include "crash_reports/redaction/redaction.hpp"

namespace noxar::crash_reports {
namespace {

// Longest first, so that "https" is not taken for "http" followed by "s".
constexpr std::array<std::string_view, 5> kSchemes = {"https", "http", "wss", "ftp", "ws"};

// Where the scheme that ends just before the colon at `colon` begins.
std::optional<std::size_t> scheme_start(std::string_view line, std::size_t colon) {
  for (std::string_view scheme : kSchemes) {
    if (colon >= scheme.size() &&
        text::ascii_iequals(line.substr(colon - scheme.size(), scheme.size()), scheme)) {
      return colon - scheme.size();
    }
  }
  return std::nullopt;
}

// "//" or its JSON-escaped form "\/\/" after the colon: where the address goes on.
std::optional<std::size_t> after_slashes(std::string_view line, std::size_t colon) {
  const std::string_view rest = line.substr(colon + 1);
  if (rest.starts_with("//")) return colon + 3;
  if (rest.starts_with("\\/\\/")) return colon + 5;
  return std::nullopt;
}

bool ends_address(std::string_view line, std::size_t i) {
  const char c = line[i];
  if (c == '<' || c == '>' || scan::is_quote(c)) return true;
  return scan::is_space(scan::at(line, i).value);
}

template <class Replace>
std::string replace_each(std::string_view line, Replace&& replace) {
  std::string out;
  std::size_t copied = 0;
  replace([&](std::size_t begin, std::size_t end, std::string_view marker) {
    out.append(line.substr(copied, begin - copied));
    out.append(marker);
    copied = end;
  });
  out.append(line.substr(copied));
  return out;
}

}  // namespace

std::string replace_urls(std::string_view line) {
  return replace_each(line, [&](auto&& emit) {
    for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
         colon = line.find(':', colon + 1)) {
      const auto begin = scheme_start(line, colon);
      const auto rest = after_slashes(line, colon);
      if (!begin || !rest) continue;
      // A host already replaced by a known name's marker.
      if (line.substr(*rest).starts_with(kNameRemoved)) {
        colon = *rest + kNameRemoved.size() - 1;
        continue;
      }
      std::size_t end = *rest;
      while (end < line.size() && !ends_address(line, end)) end += scan::at(line, end).size;
      // The backslash that escapes a closing quote is not part of the address.
      if (end > *rest && line[end - 1] == '\\' && end < line.size() && line[end] == '"') --end;
      if (end == *rest) continue;
      const std::string replacement = redact_url(line.substr(*begin, end - *begin));
      if (line.substr(*begin).starts_with(replacement)) {
        end = *begin + replacement.size();
      } else {
        emit(*begin, end, replacement);
      }
      colon = end - 1;
    }
  });
}

namespace {

bool is_local_char(scan::CodePoint c) {
  if (c.value < 0x80) {
    return scan::is_ascii_letter(c.value) || scan::is_ascii_digit(c.value) || c.value == '.' ||
           c.value == '_' || c.value == '%' || c.value == '+' || c.value == '-';
  }
  return scan::is_letter(c.value) || scan::is_digit(c.value);
}

bool is_domain_char(scan::CodePoint c) {
  if (c.value == '.' || c.value == '-') return true;
  return c.value < 0x80 ? scan::is_ascii_letter(c.value) || scan::is_ascii_digit(c.value)
                        : scan::is_letter(c.value) || scan::is_digit(c.value);
}

// The start of the address's local part before the "@" at `at`: the first word character of the
// run of local-part characters before it.
std::optional<std::size_t> local_start(std::string_view line, std::size_t at) {
  std::size_t start = at;
  for (scan::CodePoint c = scan::before(line, start); c.size > 0 && is_local_char(c);
       c = scan::before(line, start)) {
    start -= c.size;
  }
  while (start < at && !scan::is_word(scan::at(line, start).value)) ++start;
  if (start == at) return std::nullopt;
  return start;
}

// The end of the domain after the "@" at `at`: the last "." followed by two or more letters that
// no other word character follows.
std::optional<std::size_t> domain_end(std::string_view line, std::size_t at) {
  std::optional<std::size_t> end;
  std::size_t i = at + 1;
  scan::CodePoint c = scan::at(line, i);
  while (c.size > 0 && is_domain_char(c)) {
    if (c.value != '.' || i == at + 1) {
      i += c.size;
      c = scan::at(line, i);
      continue;
    }
    std::size_t letters = 0;
    i += c.size;
    c = scan::at(line, i);
    while (c.size > 0 && scan::is_letter(c.value)) {
      ++letters;
      i += c.size;
      c = scan::at(line, i);
    }
    if (letters >= 2 && (c.size == 0 || !scan::is_word(c.value))) end = i;
  }
  return end;
}

}  // namespace

std::string replace_emails(std::string_view line) {
  return scan::replace_found(
      line,
      [](std::string_view text) {
        std::vector<scan::Range> found;
        std::size_t done = 0;
        for (std::size_t at = text.find('@'); at != std::string_view::npos;
             at = text.find('@', at + 1)) {
          const auto start = local_start(text, at);
          const auto end = domain_end(text, at);
          if (!start || !end || *start < done) continue;
          found.push_back({*start, *end});
          done = *end;
        }
        return found;
      },
      kEmailRemoved);
}

}  // namespace noxar::crash_reports

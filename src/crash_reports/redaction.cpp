#include "crash_reports/redaction.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "crash_reports/report_text.hpp"

namespace noxar::crash_reports {
namespace {

const std::string kCredentialPattern =
    "(?i)(password|passwd|authorization|bearer\\s|cookie|master[_-]?key|api[_-]?key|"
    "private[_-]?key|client[_-]?secret|steam[\\s_-]*(?:auth[\\s_-]*)?(?:ticket|session)|"
    "session[_-]?token|access[_-]?token|refresh[_-]?token|auth-data|" +
    std::string(kLiveTokenPrefix) +
    "|\\b(?:token|ticket|session|secret|credential|key|auth)[\\w-]*[\"']?\\s*[:=])";
constexpr const char* kUrlPattern = "https?://[^\\s<>\"']+";
constexpr const char* kWindowsUserPattern =
    "(?i)[a-z]:[\\\\/]users[\\\\/][^\\\\/\\s]+|[a-z]:[\\\\/]documents and "
    "settings[\\\\/][^\\\\/\\s]+";
// Where a user's name stands in a path on this platform and elsewhere: home folders, removable
// media mounted per user, and root's own home.
constexpr const char* kHomePattern =
    "/(?:home|Users)/[^/\\s]+|(?:/run)?/media/[^/\\s]+|/root(?=[/\\s]|$)";
constexpr const char* kSteamIdPattern = "\\b7656119\\d{10}\\b";
constexpr const char* kEmailPattern = "(?i)\\b[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}\\b";

constexpr std::string_view kCredentialLine = "[credential-bearing line removed]";
constexpr std::string_view kUserProfile = "%USERPROFILE%";
constexpr std::string_view kSteamIdRemoved = "[Steam ID removed]";
constexpr std::string_view kEmailRemoved = "[email removed]";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  NOXAR_CHECK(code != nullptr, "redaction pattern does not compile");
  return Code(code);
}

// The fixed patterns, compiled once for the process; matching only reads them.
struct Patterns {
  Code credential = compile(kCredentialPattern);
  Code url = compile(kUrlPattern);
  Code windows_user = compile(kWindowsUserPattern);
  Code home = compile(kHomePattern);
  Code steam_id = compile(kSteamIdPattern);
  Code email = compile(kEmailPattern);
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

enum class Found { kMatch, kNone, kFailed };

// The first match at or after `start`. An engine limit reached on a crafted line is kFailed,
// never a silent "no match".
Found find(const Code& code, pcre2_match_data* data, std::string_view subject, std::size_t start,
           std::size_t& begin, std::size_t& end) {
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, PCRE2_NO_UTF_CHECK, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return Found::kNone;
  if (rc < 0) return Found::kFailed;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  begin = ovector[0];
  end = ovector[1];
  return Found::kMatch;
}

// Every match, leftmost first and without overlap, replaced by what `replace` gives for it;
// the replacement is inserted as it stands. Nothing when the engine gave up.
std::optional<std::string> replace_all(
    const Code& code, std::string_view subject,
    const std::function<std::string(std::string_view)>& replace) {
  MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  NOXAR_CHECK(data != nullptr, "no memory for a redaction match");
  std::string out;
  std::size_t position = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  while (position <= subject.size()) {
    const Found found = find(code, data.get(), subject, position, begin, end);
    if (found == Found::kFailed) return std::nullopt;
    if (found == Found::kNone) break;
    out.append(subject.substr(position, begin - position));
    out.append(replace(subject.substr(begin, end - begin)));
    // None of the fixed patterns matches empty text; step on regardless.
    position = end > begin ? end : begin + 1;
    if (end == begin && begin < subject.size()) out.push_back(subject[begin]);
  }
  if (position < subject.size()) out.append(subject.substr(position));
  return out;
}

std::optional<std::string> replace_all(const Code& code, std::string_view subject,
                                       std::string_view marker) {
  return replace_all(code, subject, [marker](std::string_view) { return std::string(marker); });
}

// A line on which the engine gave up counts as matched.
bool matches(const Code& code, std::string_view subject) {
  MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  NOXAR_CHECK(data != nullptr, "no memory for a redaction match");
  std::size_t begin = 0;
  std::size_t end = 0;
  return find(code, data.get(), subject, 0, begin, end) != Found::kNone;
}

bool is_removed_control(char32_t c) {
  return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// Drops the control characters a report never carries (the tab stays). Done before any pattern
// runs, so a NUL or C1 character inside a keyword or a path cannot hide it.
std::string without_controls(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view sequence = line.substr(i, length);
    i += length;
    char32_t c = lead;
    if (length == 2) c = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(sequence[1]) & 0x3F);
    if (length <= 2 && is_removed_control(c)) continue;
    out.append(sequence);
  }
  return out;
}

bool continues_folder_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Every occurrence of the user's own home folders (longest first), unless the name runs on.
std::string replace_home_folders(std::string text, const std::vector<std::string>& homes) {
  for (const std::string& home : homes) {
    std::string out;
    std::size_t position = 0;
    for (std::size_t found = text.find(home); found != std::string::npos;
         found = text.find(home, found + 1)) {
      if (found < position) continue;
      const std::size_t end = found + home.size();
      if (end < text.size() && continues_folder_name(text[end])) continue;
      out.append(text, position, found - position);
      out.append(kUserProfile);
      position = end;
    }
    out.append(text, position, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string redact_line(std::string_view read, const std::vector<std::string>& homes) {
  const Patterns& p = patterns();
  const std::string line = without_controls(read);
  // A line the engine cannot judge is dropped like a credential: nothing unchecked goes out.
  if (matches(p.credential, line)) return std::string(kCredentialLine);
  auto text = replace_all(p.url, line, [](std::string_view url) { return redact_url(url); });
  if (text) text = replace_all(p.windows_user, *text, kUserProfile);
  if (text) text = replace_all(p.home, replace_home_folders(std::move(*text), homes), kUserProfile);
  if (text) text = replace_all(p.steam_id, *text, kSteamIdRemoved);
  if (text) text = replace_all(p.email, *text, kEmailRemoved);
  if (!text) return std::string(kCredentialLine);
  return first_chars(*text, kMaxRedactedLineChars);
}

}  // namespace

std::string redact_url(std::string_view matched) {
  auto url = common::Url::parse(matched);
  if (!url.ok() || !url->has_host() || url->hostname().empty()) return "[URL removed]";
  std::string origin = url->scheme() + "://" + url->hostname();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin + "/[path removed]";
}

std::string redact_text(std::string_view input, const std::vector<std::string>& home_folders) {
  const std::string text = text::lossy_utf8(input);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < kMaxRedactedLines) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string::npos) {
      lines.emplace_back(text.data() + start, text.size() - start);
      break;
    }
    std::size_t end = newline;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.data() + start, end - start);
    start = newline + 1;
  }
  std::vector<std::string> homes;
  for (const std::string& home : home_folders) {
    if (!home.empty()) homes.push_back(home);
  }
  std::sort(homes.begin(), homes.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(redact_line(lines[i], homes));
  }
  return out;
}

}  // namespace noxar::crash_reports

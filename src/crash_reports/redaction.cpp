#include "crash_reports/redaction.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/url.hpp"
#include "crash_reports/credential_lines.hpp"
#include "crash_reports/identifiers.hpp"
#include "crash_reports/redaction_lines.hpp"
#include "crash_reports/report_text.hpp"
#include "crash_reports/text_scan.hpp"
#include "crash_reports/user_folders.hpp"

namespace noxar::crash_reports {
namespace {

// Rounds of replacement a line gets to settle in; real lines settle in one or two.
constexpr int kMaxRounds = 4;

// Where "-----BEGIN" (or END) of a private key's armour stands in the lower-cased line:
// "private key" between it and the next "-----".
std::optional<std::size_t> armour_line(std::string_view lower, std::string_view edge) {
  for (std::size_t found = lower.find(edge); found != std::string_view::npos;
       found = lower.find(edge, found + 1)) {
    const std::size_t label = found + edge.size();
    const std::size_t close = lower.find("-----", label);
    const std::string_view between =
        lower.substr(label, close == std::string_view::npos ? std::string_view::npos : close - label);
    if (close != std::string_view::npos && between.find("private key") != std::string_view::npos) {
      return found;
    }
  }
  return std::nullopt;
}

std::string replace_identifiers(std::string_view line, const std::vector<std::string>& homes) {
  std::string text = replace_urls(line);
  text = replace_user_folders(text, homes);
  text = replace_steam_ids(text);
  return replace_emails(text);
}

// Replacement runs until a round changes nothing, so that a redacted text redacted again reads
// the same: what one replacement or the cut to the line limit brings together is looked at again.
// A line that does not settle, or that a replacement turns into one bearing a credential, is
// dropped.
std::string redact_line(const std::string& line, const std::vector<std::string>& homes) {
  if (bears_credential(line)) return std::string(kCredentialLineRemoved);
  std::string current = line;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string next = first_chars(replace_identifiers(current, homes), kMaxRedactedLineChars);
    if (next == current) return current;
    if (bears_credential(next)) break;
    current = std::move(next);
  }
  return std::string(kCredentialLineRemoved);
}

}  // namespace

std::string redact_url(std::string_view matched) {
  std::string unescaped;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i] == '\\' && i + 1 < matched.size() && matched[i + 1] == '/') continue;
    unescaped.push_back(matched[i]);
  }
  auto url = common::Url::parse(unescaped);
  if (!url.ok() || !url->has_host() || url->hostname().empty()) return std::string(kUrlRemoved);
  std::string origin = url->scheme() + "://" + url->hostname();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin + "/[path removed]";
}

std::string redact_text(std::string_view input, const std::vector<std::string>& home_folders) {
  std::vector<std::string> homes;
  for (const std::string& home : home_folders) {
    if (!home.empty()) homes.push_back(home);
  }
  std::sort(homes.begin(), homes.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  std::vector<std::string> lines;
  bool in_private_key = false;
  for (const std::string& line : clean_lines(text::lossy_utf8(input), kMaxRedactedLines)) {
    const std::string lower = scan::ascii_lowered(line);
    if (in_private_key) {
      in_private_key = !armour_line(lower, "-----end");
      continue;
    }
    // The whole block, from its BEGIN line to its END line, gives way to one marker line.
    if (const auto begin = armour_line(lower, "-----begin")) {
      in_private_key = !armour_line(std::string_view(lower).substr(*begin), "-----end");
      lines.emplace_back(kPrivateKeyRemoved);
      continue;
    }
    lines.push_back(redact_line(line, homes));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

}  // namespace noxar::crash_reports

#include "crash_reports/redaction/redaction.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/url.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/bare_addresses.hpp"
#include "crash_reports/redaction/credential_lines.hpp"
#include "crash_reports/redaction/device_ids.hpp"
#include "crash_reports/redaction/identifiers.hpp"
#include "crash_reports/redaction/redaction_lines.hpp"
#include "crash_reports/redaction/steam_id_blocks.hpp"
#include "crash_reports/redaction/steam_ids.hpp"
#include "crash_reports/redaction/user_folders.hpp"

namespace noxar::crash_reports {
namespace {

// Rounds of replacement a line gets to settle in; real lines settle in one or two.
constexpr int kMaxRounds = 4;
// The longest host, as written, that is parsed; four bytes for each character of the longest DNS
// name.
constexpr std::size_t kMaxHostBytes = 1012;

// Where "-----BEGIN" (or END) of a private key's armour stands in the lower-cased line:
// "private key" between it and the next "-----".
std::optional<std::size_t> armour_line(std::string_view lower, std::string_view edge) {
  for (std::size_t found = lower.find(edge); found != std::string_view::npos;
       found = lower.find(edge, found + 1)) {
    const std::size_t label = found + edge.size();
    const std::size_t close = lower.find("-----", label);
    const std::string_view between = lower.substr(
        label, close == std::string_view::npos ? std::string_view::npos : close - label);
    if (close != std::string_view::npos && between.find("private key") != std::string_view::npos) {
      return found;
    }
  }
  return std::nullopt;
}

std::string replace_identifiers(std::string_view line, const KnownValues& known) {
  std::string text = replace_urls(line);
  text = replace_user_folders(text, known.homes());
  // Before the known values, so that the player's own ID and another player's come out alike.
  text = replace_steam_ids(text);
  text = replace_device_ids(text);
  text = known.replace(text);
  text = replace_bare_addresses(text);
  text = replace_account_names(text);
  return replace_emails(text);
}

bool condemned(std::string_view line, const KnownValues& known) {
  return known.holds_secret(line) || bears_credential(line);
}

// Replacement runs until a round changes nothing, so that a redacted text redacted again reads
// the same: what one replacement or the cut to the line limit brings together is looked at again.
// A line that does not settle, or that a replacement turns into one bearing a credential, is
// dropped.
std::string redact_line(const std::string& line, const KnownValues& known) {
  std::string current = line;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string next = first_chars(replace_identifiers(current, known), kMaxRedactedLineChars);
    if (next == current) return current;
    if (condemned(next, known)) break;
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
  // No name a resolver takes is longer than 253 characters; a host written far longer is no
  // address anyone can reach, and converting thousands of its labels is what costs time.
  const std::size_t authority = std::min(unescaped.find("//") + 2, unescaped.size());
  const std::size_t authority_end =
      std::min(unescaped.find_first_of("/?#\\", authority), unescaped.size());
  const std::string_view host_and_port(unescaped.data() + authority, authority_end - authority);
  const std::size_t at = host_and_port.rfind('@');
  if ((at == std::string_view::npos ? host_and_port : host_and_port.substr(at + 1)).size() >
      kMaxHostBytes) {
    return std::string(kUrlRemoved);
  }
  auto url = common::Url::parse(unescaped);
  if (!url.ok() || !url->has_host() || url->hostname().empty()) return std::string(kUrlRemoved);
  std::string origin = url->scheme() + "://" + url->hostname();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin + "/[path removed]";
}

std::string redact_text(std::string_view input, const KnownValues& known) {
  std::vector<std::string> lines;
  bool in_private_key = false;
  bool value_follows = false;  // the line before gave a secret's key with an empty value
  int block_depth = 0;         // arrays and objects open since a secret's key opened one
  for (const std::string& line : clean_lines(text::lossy_utf8(input), kMaxRedactedLines)) {
    const std::string lower = text::ascii_lower(line);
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
    // Inside an array or object that a secret's key opened, until it closes.
    if (block_depth > 0) {
      block_depth += scan::unquoted_balance(line, "[{", "]}");
      lines.emplace_back(kCredentialLineRemoved);
      continue;
    }
    const Credential credential =
        known.holds_secret(line) ? Credential::kLine : credential_in(line);
    if (credential != Credential::kNone ||
        (value_follows && !text::trim_white_space(line).empty())) {
      lines.emplace_back(kCredentialLineRemoved);
      value_follows = credential == Credential::kLineAndNext;
      if (credential == Credential::kLineAndBlock) block_depth = 1;
      continue;
    }
    value_follows = false;
    lines.push_back(redact_line(line, known));
  }
  // Tables and blocks are followed through the lines as they come out, so that a redacted text
  // is read as its redaction was.
  SteamIdBlocks steam_id_blocks;
  for (std::string& line : lines) {
    line = first_chars(steam_id_blocks.apply(line), kMaxRedactedLineChars);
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

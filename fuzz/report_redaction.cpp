// Log bytes and comments into redaction, with what the launcher knows about the player taken from
// the input's first line (values apart by "|": folders, e-mails, Steam IDs, tokens, names):
// whatever the bytes, the result is valid UTF-8 of at most 1,500 lines of at most 2,048
// characters, without control characters other than the tab; control and format characters hide
// nothing: the text without them, its line ends written as "\n", gives the same result; a known
// token never comes out; and redacting the result again changes nothing.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/redaction/redaction.hpp"

namespace {

void check(const std::string& out) {
  using namespace noxar;
  if (!text::is_valid_utf8(out)) __builtin_trap();
  std::size_t lines = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = out.find('\n', start);
    const std::string_view line(out.data() + start,
                                (end == std::string::npos ? out.size() : end) - start);
    if (text::code_point_count(line) > crash_reports::kMaxRedactedLineChars) __builtin_trap();
    for (unsigned char c : line) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) __builtin_trap();
    }
    if (end == std::string::npos) break;
    ++lines;
    start = end + 1;
  }
  if (lines > crash_reports::kMaxRedactedLines) __builtin_trap();
  // Neither line ends of other kinds nor invisible format characters survive.
  for (std::string_view gone : {"\r", "\v", "\f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xc2\xad",
                                "\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d", "\xe2\x81\xa0",
                                "\xef\xbb\xbf"}) {
    if (out.find(gone) != std::string::npos) __builtin_trap();
  }
}

// What the known values leave behind; a token that is part of one may stand in the result.
constexpr std::string_view kMarkers =
    "[credential-bearing line removed] [name removed] [email removed] [Steam ID removed] "
    "%USERPROFILE% [SID removed] [path removed] [URL removed] [private key removed]";

struct Known {
  noxar::crash_reports::KnownValues values;
  std::vector<std::string> tokens;
};

Known known_from(std::string_view first_line) {
  noxar::crash_reports::PlayerValues player;
  player.homes.push_back("/srv/players/anna");
  Known known;
  std::size_t start = 0;
  while (start <= first_line.size()) {
    const std::size_t bar = std::min(first_line.find('|', start), first_line.size());
    const std::string value = noxar::text::lossy_utf8(first_line.substr(start, bar - start));
    start = bar + 1;
    if (value.empty()) continue;
    if (value.front() == '/') {
      player.homes.push_back(value);
    } else if (value.find('@') != std::string::npos) {
      player.emails.push_back(value);
    } else if (value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 19) {
      player.steam_ids.push_back(std::stoull(value));
    } else if (value.size() >= 8 && value.find_first_not_of(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                                        std::string::npos) {
      player.secrets.push_back(value);
      known.tokens.push_back(value);
    } else {
      player.names.push_back(value);
    }
  }
  known.values = noxar::crash_reports::KnownValues(player);
  return known;
}

// The text with every line end written as "\n" and without the control and format characters
// that redaction removes.
std::string plainly_written(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest(text.data() + i, text.size() - i);
    std::size_t size = 1;
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead >= 0xC0) size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view c = rest.substr(0, size);
    i += c.size();
    if (rest.starts_with("\r\n")) {
      ++i;
      out.push_back('\n');
    } else if (c == "\r" || c == "\v" || c == "\f" || c == "\xc2\x85" || c == "\xe2\x80\xa8" ||
               c == "\xe2\x80\xa9") {
      out.push_back('\n');
    } else if ((c.size() == 1 && ((lead < 0x20 && c != "\t" && c != "\n") || lead == 0x7F)) ||
               (c.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(c[1]) <= 0x9F) ||
               c == "\xc2\xad" || c == "\xe2\x80\x8b" || c == "\xe2\x80\x8c" ||
               c == "\xe2\x80\x8d" || c == "\xe2\x81\xa0" || c == "\xef\xbb\xbf") {
      continue;
    } else {
      out.append(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = std::min(input.find('\n'), std::min<std::size_t>(input.size(), 256));
  const Known known = known_from(input.substr(0, newline));
  const auto& kHomes = known.values;
  const std::string_view bytes = input.substr(std::min(newline + 1, input.size()));
  const std::string redacted = crash_reports::redact_text(bytes, kHomes);
  check(redacted);
  if (crash_reports::redact_text(redacted, kHomes) != redacted) __builtin_trap();
  for (const std::string& token : known.tokens) {
    if (redacted.find(token) != std::string::npos && kMarkers.find(token) == std::string::npos) {
      __builtin_trap();
    }
  }
  // A last line that is not empty either way keeps the two texts' lines in step.
  const std::string text = text::lossy_utf8(bytes) + "\nend";
  if (crash_reports::redact_text(text, kHomes) !=
      crash_reports::redact_text(plainly_written(text), kHomes)) {
    __builtin_trap();
  }
  // The same bytes as a log file, read by its mark or as UTF-16 of either byte order.
  for (const auto encoding :
       {crash_reports::log_encoding(bytes), crash_reports::LogEncoding::kUtf16Le,
        crash_reports::LogEncoding::kUtf16Be}) {
    const std::string decoded = crash_reports::decode_log(bytes, encoding);
    if (!text::is_valid_utf8(decoded)) __builtin_trap();
    const std::string from_log = crash_reports::redact_text(decoded, kHomes);
    check(from_log);
    if (crash_reports::redact_text(from_log, kHomes) != from_log) __builtin_trap();
  }
  return 0;
}

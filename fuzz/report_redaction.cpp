// Log tails and comments into redaction: whatever the bytes, the result is valid UTF-8 of at most
// 1,500 lines of at most 2,048 characters, without control characters other than the tab, and
// control characters hide nothing: the text without them gives the same result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "crash_reports/redaction.hpp"
#include "crash_reports/report_text.hpp"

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
}

const std::vector<std::string> kHomes = {"/srv/players/anna"};

// The text without the control characters that redaction removes; line ends stay.
std::string without_controls(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string redacted = crash_reports::redact_text(bytes, kHomes);
  check(redacted);
  // A last line that is not empty either way keeps the two texts' lines in step.
  const std::string text = text::lossy_utf8(bytes) + "\nend";
  if (crash_reports::redact_text(text, kHomes) !=
      crash_reports::redact_text(without_controls(text), kHomes)) {
    __builtin_trap();
  }
  // The same bytes as a UTF-16 log.
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)));
  }
  check(crash_reports::redact_text(crash_reports::utf16_to_text(units), kHomes));
  return 0;
}

/*
 * Turns raw bytes and UTF-16 units into UTF-8 text and cuts text by code points instead of bytes.
 * The two cutting functions share one loop and differ only in whether control characters are
 * skipped. For logs, the encoding found from the first bytes is handed to decode_log as an
 * argument, so a tail without a byte-order mark can still be decoded.
 */
#include "crash_reports/common/report_text.hpp"

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"

namespace noxar::crash_reports {
namespace {

using scan::sequence_length;

// Only U+0080-U+009F among the controls take more than one byte: C2 80 to C2 9F.
bool is_control(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead <= 0x1F || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

std::string first(std::string_view text, std::size_t count, bool drop_controls) {
  // The repair must come first: sequence_length looks at the lead byte alone, so a sequence broken
  // off at the end would make the view below reach past the text.
  const std::string valid = text::lossy_utf8(text);
  std::string out;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < valid.size() && taken < count;) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(valid[i]));
    const std::string_view sequence(valid.data() + i, length);
    i += length;
    // A dropped control does not raise `taken`: "a\tbc" with a count of 2 gives "ab".
    if (drop_controls && is_control(sequence)) continue;
    out.append(sequence);
    ++taken;
  }
  return out;
}

}  // namespace

std::uint64_t unix_now(const Clock& clock) {
  return unix_seconds(clock);
}

std::string first_chars(std::string_view text, std::size_t count) {
  return first(text, count, false);
}

std::string first_non_control_chars(std::string_view text, std::size_t count) {
  return first(text, count, true);
}

std::string utf16_to_text(std::span<const std::uint16_t> units) {
  std::u16string copy(units.begin(), units.end());
  return text::utf16_to_text(copy);
}

LogEncoding log_encoding(std::string_view first_bytes) {
  if (first_bytes.starts_with("\xff\xfe")) return LogEncoding::kUtf16Le;
  if (first_bytes.starts_with("\xfe\xff")) return LogEncoding::kUtf16Be;
  return LogEncoding::kUtf8;
}

std::string decode_log(std::string_view bytes, LogEncoding encoding) {
  if (encoding == LogEncoding::kUtf8) return text::lossy_utf8(bytes);
  // Only this encoding's own mark is removed; a tail from the middle of a log starts with content,
  // which has to stay.
  if (log_encoding(bytes) == encoding) bytes.remove_prefix(2);
  const bool little = encoding == LogEncoding::kUtf16Le;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 41 00 become 0x0041 in little-endian order and 0x4100 in big-endian order.
    units.push_back(static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
  }
  return text::utf16_to_text(units);
}

}  // namespace noxar::crash_reports

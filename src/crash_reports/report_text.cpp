#include "crash_reports/report_text.hpp"

#include "common/text.hpp"

namespace noxar::crash_reports {
namespace {

// Length of the UTF-8 sequence that starts with `lead`; the text is valid UTF-8 here.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Only U+0080-U+009F among the controls take more than one byte: C2 80 to C2 9F.
bool is_control(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead <= 0x1F || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

std::string first(std::string_view text, std::size_t count, bool drop_controls) {
  const std::string valid = text::lossy_utf8(text);
  std::string out;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < valid.size() && taken < count;) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(valid[i]));
    const std::string_view sequence(valid.data() + i, length);
    i += length;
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

}  // namespace noxar::crash_reports

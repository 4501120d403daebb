#pragma once
// Time and text helpers shared by the store, the crash watcher and the system facts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace noxar::crash_reports {

// Whole seconds since 1970; 0 when the clock reads earlier.
std::uint64_t unix_now(const Clock& clock = system_clock());

// The first `count` characters (code points); invalid UTF-8 is read lossily.
std::string first_chars(std::string_view text, std::size_t count);
// The same after removing U+0000-U+001F and U+007F-U+009F, which never count.
std::string first_non_control_chars(std::string_view text, std::size_t count);

// Unpaired surrogates become U+FFFD; a zero unit stays U+0000.
std::string utf16_to_text(std::span<const std::uint16_t> units);

enum class LogEncoding { kUtf8, kUtf16Le, kUtf16Be };

// What a log's first two bytes announce: UTF-16 by its byte-order mark (FF FE or FE FF), else
// UTF-8.
LogEncoding log_encoding(std::string_view first_bytes);
// The bytes of a log, or of its tail from an even offset, as text: a byte-order mark of that
// encoding at their start is dropped, invalid UTF-8 is read lossily and an odd last byte of
// UTF-16 is ignored.
std::string decode_log(std::string_view bytes, LogEncoding encoding);

}  // namespace noxar::crash_reports

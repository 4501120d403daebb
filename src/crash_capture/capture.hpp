#pragma once
// The crash watcher's capture: follow one process, and when a fatal signal it does not handle
// arrives, write "exception.json" and a minidump into its report folder before the signal is let
// through.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::crash_capture {

inline constexpr std::uint64_t kDumpLimitBytes = 134'217'728;

struct CaptureOptions {
  std::uint64_t dump_limit = kDumpLimitBytes;
  std::chrono::milliseconds event_wait{1000};
  std::chrono::milliseconds session_limit{std::chrono::hours(24)};
};

// Same length in bytes and equal once ASCII A-Z are folded to lower case.
bool image_name_matches(std::string_view expected, std::string_view actual);

// Checks the folder and the target, attaches to every thread of it, follows it until it ends and
// detaches. Errors are the texts of capture-status.json.
Status capture_process_crash(std::uint32_t pid, const std::filesystem::path& report_folder,
                             const std::string& image_name, const CaptureOptions& options = {});

// "capture-status.json": completed, and the capture's error or null. Failures are ignored.
void write_capture_status(const std::filesystem::path& report_folder, const Status& outcome);

// The folder rule: an absolute path of an existing folder named by 32 hex digits.
bool valid_capture_folder(const std::filesystem::path& folder);

// What the faulting instruction did to memory, judged from its first bytes: 0 read, 1 write,
// nothing when the instruction is not one of the common memory forms.
std::optional<std::uint32_t> instruction_access(std::span<const std::uint8_t> code);

// The first exception parameter of an access violation: 0 read, 1 write, 8 execute, 2 unknown.
inline constexpr std::uint32_t kAccessRead = 0;
inline constexpr std::uint32_t kAccessWrite = 1;
inline constexpr std::uint32_t kAccessUnknown = 2;
inline constexpr std::uint32_t kAccessExecute = 8;

// "read", "write", "execute" or "unknown".
std::string access_text(std::uint64_t parameter);

// "0x" and upper-case hex digits, no padding.
std::string address_text(std::uint64_t value);

}  // namespace noxar::crash_capture

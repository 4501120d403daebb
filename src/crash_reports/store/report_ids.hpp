#pragma once
// Report ids (32 lower-case hex digits from 16 secure random bytes), upload tokens, and where a
// report's folder lives.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/random.hpp"
#include "common/result.hpp"

namespace noxar::crash_reports {

Result<std::string> new_report_id(RandomSource& random = os_random());

// Exactly 32 characters 0-9 or a-f; upper-case digits are refused.
bool is_report_id(std::string_view text);
// Exactly 64 hex digits of either case.
bool is_upload_token(std::string_view text);

// root/reports/<id>; the disk is not touched.
Result<std::filesystem::path> report_folder(const std::filesystem::path& root, std::string_view id);

}  // namespace noxar::crash_reports

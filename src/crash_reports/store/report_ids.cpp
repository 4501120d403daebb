/*
 * Makes and checks the identifiers of reports and upload tokens, and maps a report id to its
 * folder.
 */
#include "crash_reports/store/report_ids.hpp"

#include <array>
#include <cstdint>

#include "common/hex.hpp"

namespace noxar::crash_reports {
namespace {

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool is_any_hex(char c) {
  return is_lower_hex(c) || (c >= 'A' && c <= 'F');
}

}  // namespace

// Two digits for each of the 16 bytes give the 32 that is_report_id asks for. A failed random
// source gives an error, not a weaker id.
Result<std::string> new_report_id(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (!random.fill(bytes)) return fail("Secure report ID unavailable");
  return to_hex(bytes);
}

bool is_report_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

bool is_upload_token(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_any_hex(c)) return false;
  }
  return true;
}

Result<std::filesystem::path> report_folder(const std::filesystem::path& root,
                                            std::string_view id) {
  // An id that passes holds no separator and no dot, so the joined path stays below "reports".
  if (!is_report_id(id)) return fail("Invalid report ID");
  return root / "reports" / std::string(id);
}

}  // namespace noxar::crash_reports

// The crash-report service's receipt: any body is refused with one of the texts or gives an id
// and a token that pass their checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crash_reports/store/report_ids.hpp"
#include "crash_reports/upload/report_upload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::crash_reports;
  auto receipt = read_upload_receipt(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!receipt.ok()) {
    const std::string& e = receipt.error();
    if (e != "Invalid upload response" && e != "Invalid report receipt" &&
        e != "Invalid dump receipt") {
      __builtin_trap();
    }
    return 0;
  }
  if (!is_report_id(receipt->report_id) || !is_upload_token(receipt->upload_token)) {
    __builtin_trap();
  }
  return 0;
}

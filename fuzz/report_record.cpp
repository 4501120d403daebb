// "record.json" and "session.json" as read back from disk: a record that reads, written and read
// again, is the same record; a summary of it never fails for a valid id.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_record.hpp"
#include "crash_reports/store/local_report.hpp"
#include "crash_reports/store/report_context.hpp"
#include "crash_reports/store/report_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = json::read_text<crash_reports::LocalReport>(text); record.ok()) {
    auto again =
        json::read_text<crash_reports::LocalReport>(json::to_pretty(json::to_value(*record)));
    if (!again.ok() || json::to_value(*again) != json::to_value(*record)) __builtin_trap();
    record->id = std::string(32, 'a');
    (void)crash_reports::summarize_report("/nonexistent-root", *record);
  }
  if (auto context = json::read_text<crash_reports::ReportContext>(text); context.ok()) {
    auto again =
        json::read_text<crash_reports::ReportContext>(json::to_pretty(json::to_value(*context)));
    if (!again.ok() || !(*again == *context)) __builtin_trap();
  }
  return 0;
}

// A watcher's "exception.json" as the store reads it: the exit code it gives, and the record of
// the crash watcher's own format.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "crash_capture/exception_record.hpp"
#include "crash_reports/assembly/capture_ingest.hpp"
#include "crash_reports/assembly/crash_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto capture = json::parse(text);
  if (capture.ok()) {
    if (auto code = crash_reports::exception_code_value(*capture)) {
      // The code written back reads as the same code.
      json::Value again = json::Value::object();
      again["exceptionCode"] = crash_reports::exit_code_text(*code);
      if (crash_reports::exception_code_value(again) != code) __builtin_trap();
    }
  }
  (void)json::read_text<crash_capture::ExceptionRecord>(text);
  return 0;
}

/*
 * Builds the report files of a crash from a stream of helper events. helper_capture_writer returns
 * a callback that owns the state shared by the events of one folder. A crash event resets that
 * state, module events fill the list, and the end event builds the record and writes it. A dump
 * event rewrites the record with its outcome, and failure and done events write the status file.
 */
#include "crash_capture/helper_capture.hpp"

#include <chrono>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "crash_capture/capture.hpp"
#include "crash_capture/exception_facts.hpp"

namespace noxar::crash_capture {
namespace {

using namespace game_world;

std::uint64_t unix_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string last_component(const std::string& path) {
  // Both separators count, since the paths come from Windows: "C:\game/bin\a.dll" gives "a.dll".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct CaptureFiles {
  std::filesystem::path folder;
  FaultFacts fault;
  std::vector<ModuleRange> modules;
  std::optional<ExceptionRecord> record;

  void on(const HelperEvent& event) {
    if (auto* crash = std::get_if<Crash>(&event)) {
      fault = {crash->code, crash->address, crash->parameters, crash->thread_id};
      // Modules and record belong to one crash, so a second crash must not inherit them.
      modules.clear();
      record.reset();
    } else if (auto* module = std::get_if<CrashModule>(&event)) {
      // Modules past the limit are dropped; the crash is still recorded.
      if (modules.size() < kMaxListedModules) {
        modules.push_back({module->path, last_component(module->path), module->base,
                           module->size});
      }
    } else if (std::holds_alternative<CrashEnd>(event)) {
      record = build_exception_record(fault, modules, unix_now());
      write_exception_record(folder, *record);
    } else if (auto* dump = std::get_if<Dump>(&event)) {
      // A dump outcome with no finished crash before it has no record to amend, so it is ignored.
      if (!record) return;
      record->dump_captured = dump->captured;
      record->dump_error = helper_dump_error(*dump);
      write_exception_record(folder, *record);
    } else if (auto* failed = std::get_if<CaptureFailed>(&event)) {
      write_capture_status(folder, fail(helper_capture_error(failed->why)));
    } else if (std::holds_alternative<CaptureDone>(event)) {
      write_capture_status(folder, {});
    }
  }
};

}  // namespace

std::string helper_capture_error(std::string_view why) {
  if (why == "attach") return "Exception capture unavailable (another debugger or permissions)";
  if (why == "kill-on-exit") return "Cannot safely initialize exception capture";
  if (why == "timeout") return "Capture session timed out";
  return "Cannot open capture target";
}

std::optional<std::string> helper_dump_error(const Dump& dump) {
  // A missing error code reads as 0, so the osError texts still end in a number.
  const std::string code = dump.error ? std::to_string(*dump.error) : "0";
  if (dump.why == "context") return "GetThreadContext osError=" + code;
  if (dump.why == "create") return "Cannot create local dump file";
  if (dump.why == "write") return "MiniDumpWriteDump osError=" + code;
  if (dump.why == "limit") return "Local dump limit exceeded";
  return std::nullopt;
}

CaptureEvents helper_capture_writer(const std::filesystem::path& report_folder) {
  // Ownership is shared because the callback outlives this call and its copies must work on one
  // state.
  auto files = std::make_shared<CaptureFiles>();
  files->folder = report_folder;
  return [files](const HelperEvent& event) { files->on(event); };
}

}  // namespace noxar::crash_capture

#pragma once
// How the crash-report service is reached: its endpoint and the upload client's limits.

#include <chrono>
#include <string>

#include "common/shutdown.hpp"

namespace noxar::crash_reports {

// The project's API host; the path is fixed by the service.
inline constexpr const char* kDefaultReportEndpoint = "https://api.noxar.io/crash-reports.php";

struct UploadSettings {
  // Must be https; plain http is accepted only for loopback addresses (tests).
  std::string endpoint = kDefaultReportEndpoint;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  // Each request as a whole, from sending to the answer's end.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(180);
  // Ends a transfer at once: the launcher's exit never waits for the service.
  const StopSignal* stop = &shutdown_signal();
};

}  // namespace noxar::crash_reports

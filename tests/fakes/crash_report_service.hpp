#pragma once
// The crash-report service on loopback: "/crash-reports.php" takes report documents and, with
// "?action=dump&id=", minidumps. Answers are scripted per kind (one per request, the last one
// repeating); by default a report gets a fresh valid receipt and a dump gets 200. Every request
// is recorded.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace noxar::fakes {

class FakeCrashReportService {
 public:
  FakeCrashReportService();

  // "http://127.0.0.1:{port}/crash-reports.php"
  std::string endpoint() const;

  void script_reports(std::vector<FakeReply> replies);
  void script_dumps(std::vector<FakeReply> replies);

  // A 200 answer carrying a receipt; members left empty are not written.
  static FakeReply receipt(const std::optional<std::string>& report_id,
                           const std::optional<std::string>& upload_token,
                           std::optional<std::uint64_t> max_dump_bytes = std::nullopt);
  // A valid receipt whose report id ends in the given number (distinct per call).
  static std::string report_id(int number);
  static const std::string& token();

  std::vector<ReceivedRequest> report_requests() const;
  std::vector<ReceivedRequest> dump_requests() const;

 private:
  FakeReply next(std::vector<FakeReply>& replies, std::size_t& used, bool dump);

  mutable std::mutex mutex_;
  std::vector<FakeReply> reports_;
  std::size_t reports_used_ = 0;
  std::vector<FakeReply> dumps_;
  std::size_t dumps_used_ = 0;
  int issued_ = 0;
  FakeHttpServer server_;  // last: its threads stop before the scripts its handler reads go
};

}  // namespace noxar::fakes

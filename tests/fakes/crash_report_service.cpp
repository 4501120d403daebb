/*
 * Plays the crash-report endpoint for tests: the handler sorts each request into report or dump by
 * its query and takes the next answer for that kind. Handler and script setters share one mutex,
 * while the request lists are filtered from the server's own record.
 */
#include "fakes/crash_report_service.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace noxar::fakes {
namespace {

constexpr const char* kPath = "/crash-reports.php";

bool is_dump(const ReceivedRequest& request) {
  return request.target.find("?action=dump&id=") != std::string::npos;
}

}  // namespace

FakeCrashReportService::FakeCrashReportService() {
  server_.set_handler([this](const ReceivedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A prefix check, so the query after the path does not matter. A request refused here is still
    // recorded and, not being a dump, shows up in report_requests().
    if (request.target.rfind(kPath, 0) != 0) return FakeReply::answer(404);
    return is_dump(request) ? next(dumps_, dumps_used_, true)
                            : next(reports_, reports_used_, false);
  });
}

std::string FakeCrashReportService::endpoint() const {
  return server_.url(kPath);
}

void FakeCrashReportService::script_reports(std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_ = std::move(replies);
  reports_used_ = 0;
}

void FakeCrashReportService::script_dumps(std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  dumps_ = std::move(replies);
  dumps_used_ = 0;
}

// Call with mutex_ held. The use count keeps growing while the index stops at the last entry: with
// two replies, the third call gets index 1.
FakeReply FakeCrashReportService::next(std::vector<FakeReply>& replies, std::size_t& used,
                                       bool dump) {
  if (replies.empty()) {
    if (dump) return FakeReply::answer(200);
    // The number advances only for these default receipts, not for scripted ones, so the first has
    // number 1. The dump limit offered is 1,048,576 bytes.
    return receipt(report_id(++issued_), token(), 1 << 20);
  }
  const std::size_t index = used < replies.size() ? used : replies.size() - 1;
  ++used;
  return replies[index];
}

FakeReply FakeCrashReportService::receipt(const std::optional<std::string>& report_id,
                                          const std::optional<std::string>& upload_token,
                                          std::optional<std::uint64_t> max_dump_bytes) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (report_id) body["reportId"] = *report_id;
  if (upload_token) body["uploadToken"] = *upload_token;
  if (max_dump_bytes) body["maxDumpBytes"] = *max_dump_bytes;
  return FakeReply::answer(200, body.dump(), {{"Content-Type", "application/json"}});
}

std::string FakeCrashReportService::report_id(int number) {
  // Four fixed characters and 28 zero-padded hex digits make 32, plus the terminating zero. Number
  // 10 therefore ends in "a".
  char text[33];
  std::snprintf(text, sizeof text, "5e5e%028x", static_cast<unsigned>(number));
  return text;
}

const std::string& FakeCrashReportService::token() {
  static const std::string value(64, 'C');
  return value;
}

std::vector<ReceivedRequest> FakeCrashReportService::report_requests() const {
  std::vector<ReceivedRequest> out;
  for (auto& request : server_.requests()) {
    if (!is_dump(request)) out.push_back(request);
  }
  return out;
}

std::vector<ReceivedRequest> FakeCrashReportService::dump_requests() const {
  std::vector<ReceivedRequest> out;
  for (auto& request : server_.requests()) {
    if (is_dump(request)) out.push_back(request);
  }
  return out;
}

}  // namespace noxar::fakes

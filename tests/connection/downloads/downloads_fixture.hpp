#pragma once
// A preparation context against a loopback game server, with its events recorded and its cache
// folder listed, for the tests of downloads.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/downloads/download.hpp"
#include "connection/journal_fixture.hpp"
#include "fakes/http_server.hpp"
#include "shell/app.hpp"

namespace noxar::connection::testing_support {

// Bytes with no repeats at block or piece distances, so a piece written or hashed twice, skipped
// or out of order changes the result; another seed gives other bytes.
inline std::string varied_bytes(std::size_t size, std::uint64_t seed = 0x2545f4914f6cdd1dULL) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(seed >> 56);
  }
  return bytes;
}

using Event = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>;

// Every read moves the monotonic clock on by `step`, so the progress timer can be driven.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  SystemTime now_system() const override { return SystemTime{}; }
  MonotonicTime now_monotonic() const override {
    now_ += step_;
    return now_;
  }
  void sleep_for(std::chrono::nanoseconds) const override {}

 private:
  std::chrono::milliseconds step_;
  mutable MonotonicTime now_{};
};

// The inactivity bound of downloads that must succeed: far above any pause of a loaded machine.
constexpr std::chrono::milliseconds kPatient(5000);

class Downloads : public ::testing::Test {
 protected:
  Downloads() {
    http::HttpClientOptions options;
    options.clock = &pauses_;
    options.connect_timeout = std::chrono::seconds(2);
    ConnectRequest request;
    request.operation_id = "op-7";
    context_ =
        std::make_unique<PreparationContext>(request, shell::App::for_tests(events_), cache_.path(),
                                             std::move(http::build_http_client(options)).value());
    context_->clock = &still_;
  }

  Result<fs::path> download(std::string_view relative, std::uint64_t size, std::string_view hash,
                            bool repair = false, std::string_view name = "Data/x.esp") {
    return download_resource(*context_, server_.url(relative), size, hash, name, repair, kPatient);
  }

  std::vector<Event> events() const {
    std::vector<Event> out;
    for (const auto& event : events_->events()) {
      EXPECT_EQ(event.name, "server-preparation");
      EXPECT_EQ(event.payload["operationId"], "op-7");
      out.emplace_back(event.payload["stage"], event.payload["file"], event.payload["completed"],
                       event.payload["total"]);
    }
    return out;
  }

  // Everything in the cache folder: no temporary file may stay behind.
  std::vector<std::string> cache_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ManualClock pauses_;
  ManualClock still_;
  ScratchDir cache_;
  fakes::FakeGameServer server_{"/game/v1/"};
  std::shared_ptr<shell::RecordingEvents> events_ = std::make_shared<shell::RecordingEvents>();
  std::unique_ptr<PreparationContext> context_;
};

}  // namespace noxar::connection::testing_support

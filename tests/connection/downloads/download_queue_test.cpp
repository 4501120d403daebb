#include "connection/downloads/download_queue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "connection/downloads/downloads_fixture.hpp"
#include "connection/files/atomic_write.hpp"
#include "fakes/deadline.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using fakes::FakeGameServer;
using Fault = fakes::FakeGameServer::Fault;
using ::testing::ElementsAreArray;
using testing_support::Downloads;
using testing_support::Event;
using testing_support::kPatient;
using testing_support::put;
using testing_support::slurp;
using testing_support::varied_bytes;

struct Layout {
  const char* name;
  PipelineLayout layout;
  // The workers take no step: every file stays unsettled until the receiving thread waits for it
  // and does its steps itself.
  bool held = false;
};

const Layout kLayouts[] = {
    {"on the receiving thread", {0, false}},
    {"one worker hashing", {1, true}},
    {"three workers", {3, false}},
    {"three workers, held", {3, false}, true},
};

// Holds the workers until released; the queue must go after the release, which `Release`,
// made after the queue, sees to on every way out.
class Hold {
 public:
  PiecePipeline::WorkerGate gate(bool held) {
    if (!held) return {};
    return [this] {
      std::unique_lock lock(mutex_);
      released_changed_.wait(lock, [this] { return released_; });
    };
  }
  struct Release {
    Hold& hold;
    ~Release() {
      std::lock_guard lock(hold.mutex_);
      hold.released_ = true;
      hold.released_changed_.notify_all();
    }
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

struct Wanted {
  std::string name;
  std::string path;  // on the server
  std::string bytes;
};

class DownloadQueueTest : public Downloads {
 protected:
  // Starts every file, then finishes; the first failure, or none.
  std::optional<std::string> run(DownloadQueue& queue, const std::vector<Wanted>& files) {
    for (const Wanted& file : files) {
      auto path = queue.start(server_.url(file.path), file.bytes.size(),
                              common::sha256_hex(file.bytes), file.name, false, kPatient);
      if (!path.ok()) return path.error();
      EXPECT_EQ(*path, cache_.path() / common::sha256_hex(file.bytes));
    }
    Status finished = queue.finish();
    if (!finished.ok()) return finished.error();
    return std::nullopt;
  }

  // The stage and file of each event from the `from`-th on, the repeated "downloading" of one
  // file as one.
  std::vector<std::pair<std::string, std::string>> stages(std::size_t from) const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<Event> all = events();
    for (std::size_t i = from; i < all.size(); ++i) {
      std::pair<std::string, std::string> stage{std::get<0>(all[i]), std::get<1>(all[i])};
      if (out.empty() || out.back() != stage) out.push_back(std::move(stage));
    }
    return out;
  }
};

// Files fetched while earlier ones are still written and hashed keep the order of a run that
// does one file after another: each file's events together, counted in turn, one request each.
TEST_F(DownloadQueueTest, FilesSettleInTheOrderStartedWhateverTheLayout) {
  const std::string small = varied_bytes(300000, 1);
  const std::string cached = varied_bytes(1000, 2);
  const std::string large = varied_bytes(5 * 1024 * 1024 + 3, 3);
  server_.add_file("a", small);
  server_.add_file("c", large);
  server_.add_file("d", small);  // the same bytes as "a": no second request
  for (const auto& [name, layout, held] : kLayouts) {
    SCOPED_TRACE(name);
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    put(cache_.path() / common::sha256_hex(cached), cached);
    const std::size_t earlier_events = events_->events().size();
    context_->downloaded_files = context_->cached_files = context_->running_total = 0;
    const std::size_t requests_a = server_.count("a"), requests_c = server_.count("c");

    Hold hold;
    DownloadQueue queue(*context_, layout, hold.gate(held));
    Hold::Release release{hold};
    EXPECT_EQ(run(queue, {{"Data/a.esp", "a", small},
                          {"Data/b.esp", "b", cached},
                          {"Data/c.bsa", "c", large},
                          {"Data/d.esp", "d", small}}),
              std::nullopt);
    // Settled files in the order started; each request told (with 0) before its file settles.
    std::vector<std::pair<std::string, std::string>> settled;
    std::vector<std::string> requested;
    for (const auto& [stage, file] : stages(earlier_events)) {
      if (stage == "downloading") {
        if (std::find(requested.begin(), requested.end(), file) == requested.end()) {
          requested.push_back(file);
        }
        continue;
      }
      if (stage == "downloaded") {
        EXPECT_NE(std::find(requested.begin(), requested.end(), file), requested.end()) << file;
      }
      settled.emplace_back(stage, file);
    }
    EXPECT_THAT(settled, ElementsAreArray(std::vector<std::pair<std::string, std::string>>{
                             {"downloaded", "Data/a.esp"},
                             {"cached", "Data/b.esp"},
                             {"downloaded", "Data/c.bsa"},
                             {"cached", "Data/d.esp"}}));
    EXPECT_EQ(requested, (std::vector<std::string>{"Data/a.esp", "Data/c.bsa"}));
    EXPECT_EQ(context_->downloaded_files, 2u);
    EXPECT_EQ(context_->cached_files, 2u);
    EXPECT_EQ(server_.count("a"), requests_a + 1);
    EXPECT_EQ(server_.count("c"), requests_c + 1);
    EXPECT_EQ(server_.count("d"), 0u);
    EXPECT_TRUE(slurp(cache_.path() / common::sha256_hex(large)) == large);
    EXPECT_EQ(slurp(cache_.path() / common::sha256_hex(small)), small);
    EXPECT_EQ(cache_names().size(), 3u) << "a temporary file stayed behind";
  }
}

// A file that fails while later ones are on their way is still the failure told, as if the
// files had gone one after another; nothing half-written stays in the cache.
TEST_F(DownloadQueueTest, TheFirstFailureInTheOrderStartedIsTheOneTold) {
  const std::string good = varied_bytes(200000, 4);
  const std::string other = varied_bytes(3 * 131072, 5);
  const std::string declared = varied_bytes(200000, 6);
  const std::string wrong = varied_bytes(200000, 7);
  server_.add_file("good", good);
  server_.add_file("other", other);
  server_.add_file("wrong", wrong, Fault::kNoHashHeader);
  server_.add_file("long", good, Fault::kOversized);
  const std::string mismatch =
      "Data/bad.esp: SHA-256 or size verification failed (expected 200000 bytes, received "
      "200000). The file on the server differs from its manifest: it was changed without "
      "publishing the manifest again. Game was not started.";
  struct Case {
    const char* what;
    std::vector<Wanted> files;
    std::string error;
  } cases[] = {
      {"a bad file, then a missing one",
       {{"Data/bad.esp", "wrong", declared}, {"Data/gone.esp", "missing", other}},
       mismatch},
      {"a bad file between good ones",
       {{"Data/a.esp", "good", good}, {"Data/bad.esp", "wrong", declared}, {"Data/o.esp", "other", other}},
       mismatch},
      {"a bad file, then one too long",
       {{"Data/bad.esp", "wrong", declared}, {"Data/long.esp", "long", good}},
       mismatch},
      {"good files, then one too long",
       {{"Data/o.esp", "other", other}, {"Data/long.esp", "long", good}},
       "Data/long.esp: download is larger than declared"},
  };
  for (const auto& [name, layout, held] : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << name << ", " << c.what);
      fs::remove_all(cache_.path());
      fs::create_directories(cache_.path());
      {
        Hold hold;
        DownloadQueue queue(*context_, layout, hold.gate(held));
        Hold::Release release{hold};
        EXPECT_EQ(run(queue, c.files), c.error);
      }
      for (const std::string& file : cache_names()) {
        EXPECT_FALSE(testing_support::is_temp_name(file)) << file;
        EXPECT_NE(file, common::sha256_hex(wrong));
      }
    }
  }
}

// Every request is told with 0 as it starts, also behind a file not yet settled and also when
// its answer then fails.
TEST_F(DownloadQueueTest, EveryRequestIsToldAsItStarts) {
  const std::string large = varied_bytes(5 * 1024 * 1024 + 1, 8);
  const std::string small = varied_bytes(70000, 9);
  const std::string other = varied_bytes(1000, 15);
  server_.add_file("large", large);
  server_.add_file("small", small);
  for (const auto& [name, layout, held] : kLayouts) {
    SCOPED_TRACE(name);
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    const std::size_t earlier_events = events_->events().size();
    Hold hold;
    DownloadQueue queue(*context_, layout, hold.gate(held));
    Hold::Release release{hold};
    const std::string missing_url = server_.url("missing");
    EXPECT_EQ(run(queue, {{"Data/l.bsa", "large", large},
                          {"Data/s.esp", "small", small},
                          {"Data/m.esp", "missing", other}}),
              "Download Data/m.esp from " + missing_url + ": HTTP 404 Not Found");
    std::vector<Event> started;
    const std::vector<Event> all = events();
    for (std::size_t i = earlier_events; i < all.size(); ++i) {
      if (std::get<0>(all[i]) == "downloading" && std::get<2>(all[i]) == 0) {
        started.push_back(all[i]);
      }
    }
    EXPECT_THAT(started, ElementsAreArray(std::vector<Event>{
                             {"downloading", "Data/l.bsa", 0, large.size()},
                             {"downloading", "Data/s.esp", 0, small.size()},
                             {"downloading", "Data/m.esp", 0, other.size()}}));
  }
}

// A failed write ends the download there, not once the whole body has arrived: the server
// stalls long after the write limit and before the body's end.
TEST_F(DownloadQueueTest, AFullDiskEndsTheDownloadAtTheFailedWrite) {
  const std::string body = varied_bytes(12 * 1024 * 1024, 10);
  fakes::FakeReply reply = fakes::FakeReply::answer(200, body);
  reply.content_length = 32 * 1024 * 1024;
  reply.stall_after_body_bytes = body.size();
  server_.http().script("/game/v1/huge", {reply});
  for (const auto& [name, layout, held] : kLayouts) {
    SCOPED_TRACE(name);
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    Hold hold;
    DownloadQueue queue(*context_, layout, hold.gate(held));
    Hold::Release release{hold};
    testing_support::FileSizeLimit limit(1024 * 1024);
    auto path = queue.start(server_.url("huge"), 32 * 1024 * 1024, common::sha256_hex(body),
                            "Data/huge.bsa", false, kPatient);
    Status finished = path.ok() ? queue.finish() : Status(std::move(path).take_error());
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error(), "Save download: File too large");
    EXPECT_THAT(cache_names(), ElementsAreArray(std::vector<std::string>{}));
  }
}

// Where no worker thread can be started the receiving thread does every step itself, writes
// included, whatever the layout asked for.
TEST_F(DownloadQueueTest, WorkersThatCannotStartLeaveTheWorkToTheReceivingThread) {
  const std::string large = varied_bytes(5 * 1024 * 1024 + 5, 12);
  server_.add_file("large", large);
  auto refuse = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  for (const auto& [name, layout, held] : kLayouts) {
    SCOPED_TRACE(name);
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    noxar_test::Watchdog watchdog("a download without workers");
    DownloadQueue queue(*context_, layout, {}, refuse);
    EXPECT_EQ(run(queue, {{"Data/l.bsa", "large", large}}), std::nullopt);
    EXPECT_TRUE(slurp(cache_.path() / common::sha256_hex(large)) == large);
  }
}

// The most temporary files the cache held at any step that changed it.
std::atomic<int> g_most_temp_files = 0;
fs::path g_watched_cache;

void count_temp_files() {
  int temps = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(g_watched_cache, ignored)) {
    if (testing_support::is_temp_name(entry.path().filename().string())) ++temps;
  }
  int most = g_most_temp_files.load();
  while (temps > most && !g_most_temp_files.compare_exchange_weak(most, temps)) {
  }
}

// A download given up goes from the cache at once, while the file before it is still being
// finished: never are both temporary files there when the earlier one moves into place.
TEST_F(DownloadQueueTest, AGivenUpDownloadLeavesTheCacheAtOnce) {
  const std::string large = varied_bytes(5 * 1024 * 1024 + 3, 13);
  const std::string small = varied_bytes(100000, 14);
  server_.add_file("large", large);
  server_.add_file("long", small, Fault::kOversized);
  g_watched_cache = cache_.path();
  for (const auto& [name, layout, held] : kLayouts) {
    SCOPED_TRACE(name);
    fs::remove_all(cache_.path());
    fs::create_directories(cache_.path());
    g_most_temp_files = 0;
    {
      Hold hold;
      DownloadQueue queue(*context_, layout, hold.gate(held));
      Hold::Release release{hold};
      set_mutation_hook(&count_temp_files);
      EXPECT_EQ(run(queue, {{"Data/l.bsa", "large", large}, {"Data/g.esp", "long", small}}),
                "Data/g.esp: download is larger than declared");
      set_mutation_hook(nullptr);
    }
    EXPECT_LE(g_most_temp_files.load(), 1);
    EXPECT_EQ(cache_names(), (std::vector<std::string>{common::sha256_hex(large)}));
  }
}

}  // namespace
}  // namespace noxar::connection

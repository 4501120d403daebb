#pragma once
// What the preparation benchmarks share: a server of many files on the loopback fake game
// server, a timed preparation with where its time goes and when its progress events came, and
// the floors measured beside it (the same bytes copied with `cp -a`, then one syncfs).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "common/json.hpp"
#include "common/work_time.hpp"
#include "connection/preparation.hpp"
#include "fakes/crc32.hpp"
#include "fakes/http_server.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_write.hpp"
#include "shell/app.hpp"

extern char** environ;

namespace noxar::bench {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The benchmark's own folder, removed when it gives up.
inline fs::path& scratch_root() {
  static fs::path root;
  return root;
}

[[noreturn]] inline void give_up(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::error_code ignored;
  if (!scratch_root().empty()) fs::remove_all(scratch_root(), ignored);
  std::exit(1);
}

inline double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid() || platform::write_all(fd.get(), bytes) != 0) {
    give_up("cannot write " + path.string());
  }
}

using noxar_test::crc32_of;

// Runs a program with these arguments (no shell between), on the CPUs this thread may use.
inline void run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    give_up("cannot start " + arguments[0]);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    give_up(arguments[0] + " failed");
  }
}

// One syncfs of the file system that holds `folder`.
inline void sync_file_system(const fs::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::syncfs(fd.get()) != 0) give_up("syncfs failed");
}

// The floor of writing `from`'s files: `cp -a` of the folder to `scratch` (a new folder on the
// same file system) and one syncfs, from a start with nothing left to write back.
inline double copy_floor(const fs::path& from, const fs::path& scratch) {
  fs::remove_all(scratch);
  ::sync();
  const double took = seconds_of([&] {
    run_program({"cp", "-a", from.string(), scratch.string()});
    sync_file_system(scratch);
  });
  fs::remove_all(scratch);
  ::sync();
  return took;
}

// A server's files on the fake game server and the manifest that lists them.
class ServedServer {
 public:
  explicit ServedServer(std::string prefix) : http(std::move(prefix)) {}

  // Serves the file stored at `stored` (of these bytes' SHA-256 and size) for `game_path`.
  void add(const std::string& game_path, const fs::path& stored, const std::string& sha256,
           std::uint64_t size) {
    http.add_disk_file("api/launcher/files/" + sha256, stored.string(), sha256);
    resources_.push_back({{"name", fs::path(game_path).filename().string()},
                          {"kind", "asset"},
                          {"size", size},
                          {"hash", sha256},
                          {"path", game_path},
                          {"downloadPath", "api/launcher/files/" + sha256}});
    total_ += size;
  }

  // The manifest, once every file is added; the game's master file is its one local check.
  void publish(std::string_view master_bytes) {
    http.add_document(
        "api/launcher/manifest",
        json::Value{{"version", "2"},
                    {"resources", resources_},
                    {"loadOrder", {"Skyrim.esm"}},
                    {"requiredLocalFiles",
                     {{{"filename", "Skyrim.esm"},
                       {"size", master_bytes.size()},
                       {"crc32", crc32_of(master_bytes)}}}},
                    {"totalSize", total_}}
            .dump());
  }

  std::uint64_t total_bytes() const { return total_; }

  fakes::FakeGameServer http;

 private:
  json::Value resources_ = json::Value::array();
  std::uint64_t total_ = 0;
};

// Keeps when each "server-preparation" event came, for the silences while installing.
class TimedProgress final : public shell::EventSink {
 public:
  void emit(std::string_view event, const shell::JsonValue& payload) override {
    if (event != "server-preparation") return;
    const auto stage = payload.find("stage");
    if (stage == payload.end() || !stage->is_string()) return;
    std::lock_guard lock(mutex_);
    seen_.push_back({SteadyClock::now(), stage->get<std::string>()});
  }

  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

  struct Installing {
    std::size_t events = 0;          // "installing" events
    double longest_silence = 0;      // seconds between two events from the first "installing"
    double seconds = 0;              // from the first "installing" to "ready"
  };

  Installing installing() const {
    std::lock_guard lock(mutex_);
    Installing result;
    std::optional<SteadyClock::time_point> first, last;
    for (const Seen& seen : seen_) {
      if (!first && seen.stage != "installing") continue;
      if (!first) first = seen.at;
      if (seen.stage == "installing") ++result.events;
      if (last) {
        result.longest_silence = std::max(
            result.longest_silence, std::chrono::duration<double>(seen.at - *last).count());
      }
      last = seen.at;
      if (seen.stage == "ready") break;
    }
    if (first) result.seconds = std::chrono::duration<double>(*last - *first).count();
    return result;
  }

 private:
  struct Seen {
    SteadyClock::time_point at;
    std::string stage;
  };
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

struct PreparationRun {
  double seconds = 0;
  common::WorkTally spent;
  connection::PreparedServer prepared;
  TimedProgress::Installing installing;
};

// One preparation of `request` into the installation, timed; a failure ends the benchmark.
inline PreparationRun prepare_timed(const char* label, const connection::ConnectRequest& request,
                                    const fs::path& game, const fs::path& profile,
                                    const fs::path& cache) {
  auto progress = std::make_shared<TimedProgress>();
  const shell::App app = shell::App::for_tests(progress);
  PreparationRun run;
  common::start_work_timing();
  const auto start = SteadyClock::now();
  auto prepared = connection::prepare_server_files(request, game, profile, cache, app);
  run.seconds = seconds_since(start);
  run.spent = common::stop_work_timing();
  if (!prepared) give_up(std::string(label) + " failed: " + prepared.error());
  run.prepared = std::move(prepared).value();
  run.installing = progress->installing();
  std::printf("  %s: %.3f s (%llu downloaded, %llu cached)\n", label, run.seconds,
              static_cast<unsigned long long>(run.prepared.downloaded_files),
              static_cast<unsigned long long>(run.prepared.cached_files));
  return run;
}

// Where a run's time goes: summed over the threads that did the work, so together they may
// exceed the wall time; then in wall time by phase.
inline void print_spent(const char* label, double took, const common::WorkTally& spent) {
  using common::Phase;
  using common::Work;
  auto seconds = [](std::chrono::nanoseconds time) {
    return std::chrono::duration<double>(time).count();
  };
  auto in = [&](Work work) { return seconds(spent.time[static_cast<std::size_t>(work)]); };
  const double counted = in(Work::kFetch) + in(Work::kHash) + in(Work::kWrite) +
                         in(Work::kJournal) + in(Work::kEvents);
  std::printf("  where the %s run's time goes (summed over threads): fetching %.3f s, "
              "hashing %.3f s, writing and flushing %.3f s, journal %.3f s, events %.3f s; "
              "%.3f s in all against %.3f s of wall time\n",
              label, in(Work::kFetch), in(Work::kHash), in(Work::kWrite), in(Work::kJournal),
              in(Work::kEvents), counted, took);
  auto during = [&](Phase phase) {
    return seconds(spent.phase_time[static_cast<std::size_t>(phase)]);
  };
  const double phased = during(Phase::kCheck) + during(Phase::kDownloads) +
                        during(Phase::kRevert) + during(Phase::kInstall);
  std::printf("  the %s run's wall time by phase: check of the previous activation %.3f s, "
              "manifest and downloads %.3f s, revert %.3f s, the activation's copies and "
              "verification %.3f s, the rest %.3f s\n",
              label, during(Phase::kCheck), during(Phase::kDownloads), during(Phase::kRevert),
              during(Phase::kInstall), took - phased);
}

inline void print_installing(const char* label, const TimedProgress::Installing& installing) {
  std::printf("  the %s run installing: %zu \"installing\" events over %.3f s, longest silence "
              "%.3f s (aim at most 0.5)\n",
              label, installing.events, installing.seconds, installing.longest_silence);
}

}  // namespace noxar::bench

// A whole preparation from the loopback fake game server: cold (empty server cache) against curl
// fetching the same files into the same folder, with where the cold run's time goes; then warm
// (everything cached, the previous activation in place), its time as a ratio against the floor
// of reading and SHA-256-hashing, in one thread, every byte the warm run must verify (the cached
// server files), and the bytes it hashed. Then a switch between two servers of as many files
// each: A, B, back to A, and a restore of the original game, each step against `cp -a` of its
// bytes and one syncfs (preparation_switch.hpp), with the longest silence between progress events
// while installing. Runs on the first 2 and then 4 of the CPUs given, the client and curl pinned
// to them; the fake servers' threads on server_cpus when given (apart from cpus, as a real server
// is elsewhere), else on the client's.
//
//   bench_download_preparation [files=1000] [total_mib=1024] [folder=/dev/shm]
//                              [cpus=the CPUs it may use] [server_cpus] [scenarios=prepare,switch]
//
// Game folder, cache and served files lie under `folder`: on tmpfs flushes do not hide the rest;
// give a folder on the real disk for that figure. Beside curl alone it times curl followed by one
// syncfs of the folder's file system: what the files cost to fetch and to make durable at the
// least, the baseline for a real disk. `scenarios` names "prepare" (cold and warm), "switch" or
// both.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "common/sha256.hpp"
#include "connection/files/file_hash.hpp"
#include "preparation_bench.hpp"
#include "preparation_switch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace noxar;
namespace bench = noxar::bench;

constexpr std::string_view kMaster = "master";

// One server of `files` files under Data/Meshes, cold and warm, against curl and the hash floor.
class ColdAndWarm {
 public:
  ColdAndWarm(const fs::path& root, std::size_t files, std::size_t file_bytes,
              const connection::ConnectRequest& request)
      : root_(root), server_("/srv/") {
    std::string bytes(file_bytes, '\0');
    for (std::size_t i = 0; i < files; ++i) {
      for (std::size_t j = 0; j < bytes.size(); j += 64) bytes[j] = static_cast<char>(i + j / 64);
      bytes[0] = static_cast<char>(i);
      bytes[bytes.size() - 1] = static_cast<char>(i >> 8);
      const std::string content = bytes + std::to_string(i);
      const std::string hash = common::sha256_hex(content);
      const fs::path file = root_ / "served" / hash;
      bench::write_bytes(file, content);
      server_.add("Data/Meshes/f" + std::to_string(i) + ".nif", file, hash, content.size());
      hashes_.push_back(hash);
    }
    server_.publish(kMaster);
    std::ofstream out(curl_config());
    for (const std::string& hash : hashes_) {
      out << "url = \"" << server_.http.url("api/launcher/files/" + hash) << "\"\n"
          << "output = \"" << (curl_out() / hash).string() << "\"\n";
    }
    request_ = request;
    request_.resource_url = server_.http.base_url();
  }

  std::uint64_t total_bytes() const { return server_.total_bytes(); }

  void run(const fs::path& parent) {
    auto run_curl = [&] { bench::run_program({"curl", "-s", "--fail", "-K", curl_config()}); };
    // Each timed run starts with nothing of the earlier ones left to write back.
    auto clean_start = [&] {
      fs::remove_all(curl_out());
      fs::create_directories(curl_out());
      ::sync();
    };
    clean_start();
    const double curl = bench::seconds_of(run_curl);
    clean_start();
    const double curl_sync = bench::seconds_of([&] {
      run_curl();
      bench::sync_file_system(curl_out());
    });
    fs::remove_all(curl_out());
    std::printf("  curl fetching the same files into %s: %.3f s\n", parent.c_str(), curl);
    std::printf("  curl + one syncfs: %.3f s\n", curl_sync);

    fresh_installation();
    ::sync();
    const bench::PreparationRun cold = prepare("cold");
    std::printf("  cold / curl: %.2f (aim at most 1.5 at 4 cores on tmpfs)\n", cold.seconds / curl);
    std::printf("  cold / (curl + sync): %.2f (aim at most 1.2 at 4 cores on a disk)\n",
                cold.seconds / curl_sync);
    bench::print_spent("cold", cold.seconds, cold.spent);
    bench::print_installing("cold", cold.installing);

    const bench::PreparationRun warm = prepare("warm");
    bench::print_spent("warm", warm.seconds, warm.spent);
    bench::print_installing("warm", warm.installing);

    // The floor: every cached server file read and hashed once, one thread.
    std::uint64_t cache_bytes = 0;
    const auto start = bench::SteadyClock::now();
    for (const auto& entry : fs::recursive_directory_iterator(cache())) {
      if (!entry.is_regular_file()) continue;
      cache_bytes += entry.file_size();
      if (!connection::hash_file(entry.path())) bench::give_up("cannot hash the cache");
    }
    const double floor = bench::seconds_since(start);
    std::printf("  floor (read + SHA-256 of the cache, one thread): %.3f s, %.1f MiB\n", floor,
                cache_bytes / 1048576.0);
    std::printf("  warm run hashed %.1f MiB (%.2f times the floor's bytes)\n",
                warm.spent.hashed_bytes / 1048576.0,
                static_cast<double>(warm.spent.hashed_bytes) / static_cast<double>(cache_bytes));
    std::printf("  warm / floor: %.2f (aim at most 0.7 at 4 cores on tmpfs, 0.8 on a disk)\n",
                warm.seconds / floor);
  }

 private:
  fs::path game() const { return root_ / "game"; }
  fs::path profile() const { return root_ / "profile"; }
  fs::path cache() const { return root_ / "cache"; }
  fs::path curl_out() const { return root_ / "curl"; }
  std::string curl_config() const { return (root_ / "curl.conf").string(); }

  bench::PreparationRun prepare(const char* label) {
    return bench::prepare_timed(label, request_, game(), profile(), cache());
  }

  void fresh_installation() {
    for (const fs::path& dir : {game() / ".noxar-launcher", game() / "Data/Meshes",
                                game() / "Data/Platform", game() / "Data/SKSE", profile(),
                                cache()}) {
      fs::remove_all(dir);
    }
    fs::create_directories(profile());
    bench::write_bytes(game() / "SkyrimSE.exe", "game");
    bench::write_bytes(game() / "Data/Skyrim.esm", kMaster);
  }

  fs::path root_;
  bench::ServedServer server_;
  std::vector<std::string> hashes_;
  connection::ConnectRequest request_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const std::uint64_t total_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const fs::path parent = argc > 3 ? argv[3] : "/dev/shm";
  const std::vector<int> cpus = argc > 4 ? bench::parse_cpu_list(argv[4]) : bench::allowed_cpus();
  const std::vector<int> server_cpus =
      argc > 5 ? bench::parse_cpu_list(argv[5]) : std::vector<int>{};
  const std::string scenarios = argc > 6 ? argv[6] : "prepare,switch";
  const bool cold_and_warm = scenarios.find("prepare") != std::string::npos;
  const bool switching = scenarios.find("switch") != std::string::npos;
  if (files == 0 || total_mib == 0 || cpus.empty() || (!cold_and_warm && !switching)) {
    std::fprintf(stderr,
                 "usage: bench_download_preparation [files] [total_mib] [folder] [cpus] "
                 "[server_cpus] [scenarios: prepare,switch]\n");
    return 1;
  }
  const fs::path root = parent / ("noxar-bench-prep-" + std::to_string(::getpid()));
  bench::scratch_root() = root;
  const std::size_t file_bytes = static_cast<std::size_t>(total_mib * 1048576 / files);
  for (const char* path : {"Data/SKSE/Plugins/Tessarin.dll", "Data/SKSE/Plugins/Korvane.dll",
                           "Data/Platform/Plugins/noxar5-client.js",
                           "Data/Platform/Distribution/RuntimeDependencies/TessarinImpl.dll",
                           "Data/Platform/UI/index.html", "Data/Platform/UI/build.js"}) {
    bench::write_bytes(root / "client" / path, path);
  }

  connection::ConnectRequest request;
  request.ip = "127.0.0.1";
  request.port = 7777;
  request.runtime_source = (root / "client").string();
  request.operation_id = "bench";
  request.offline = true;
  request.player_name = "Bench";

  const std::vector<pid_t> before_servers = bench::thread_ids();
  std::optional<ColdAndWarm> prepare;
  if (cold_and_warm) prepare.emplace(root / "prepare", files, file_bytes, request);
  std::optional<bench::SwitchScenario> switch_servers;
  if (switching) switch_servers.emplace(root / "switch", files, file_bytes, request, kMaster);
  if (!server_cpus.empty() && !bench::pin_threads_since(before_servers, server_cpus)) {
    std::fprintf(stderr, "cannot pin the servers to CPUs %s\n",
                 bench::cpu_list_text(server_cpus).c_str());
    return 1;
  }

  const std::uint64_t total = prepare ? prepare->total_bytes() : switch_servers->server_bytes();
  std::printf("%zu files, %.1f MiB, under %s, servers on CPUs %s, load average %s\n", files,
              total / 1048576.0, root.c_str(),
              server_cpus.empty() ? "of the client" : bench::cpu_list_text(server_cpus).c_str(),
              bench::load_average_text().c_str());
  for (std::size_t cores : {2, 4}) {
    if (cores > cpus.size()) break;
    const std::vector<int> set(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(cores));
    if (!bench::pin_process(set, server_cpus)) {
      std::fprintf(stderr, "cannot pin to CPUs %s\n", bench::cpu_list_text(set).c_str());
      return 1;
    }
    std::printf("%zu cores (CPUs %s):\n", cores, bench::cpu_list_text(set).c_str());
    if (prepare) prepare->run(parent);
    if (switch_servers) {
      std::printf(" switching servers (A, B, back to A, restore; %zu files over base-game files, "
                  "load average %s):\n",
                  switch_servers->originals_under_a(), bench::load_average_text().c_str());
      switch_servers->run();
    }
  }
  prepare.reset();
  switch_servers.reset();
  fs::remove_all(root);
  return 0;
}

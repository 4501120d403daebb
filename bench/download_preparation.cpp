// A whole preparation from the loopback fake game server: cold (empty server cache) against curl
// fetching the same files into the same folder, with where the cold run's time goes; then warm
// (everything cached, the previous activation in place), its time as a ratio against the floor
// of reading and SHA-256-hashing, in one thread, every byte the warm run must verify (the cached
// server files), and the bytes it hashed. Runs on the first 2 and then 4 of the CPUs given, the
// client and curl pinned to them; the fake server's threads on server_cpus when given (apart from
// cpus, as a real server is elsewhere), else on the client's.
//
//   bench_download_preparation [files=1000] [total_mib=1024] [folder=/dev/shm]
//                              [cpus=the CPUs it may use] [server_cpus]
//
// Game folder, cache and served files lie under `folder`: on tmpfs flushes do not hide the rest;
// give a folder on the real disk for that figure. Beside curl alone it times curl followed by one
// syncfs of the folder's file system: what the files cost to fetch and to make durable at the
// least, the baseline for a real disk.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "common/json.hpp"
#include "common/sha256.hpp"
#include "common/work_time.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/preparation.hpp"
#include "fakes/http_server.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace noxar;
namespace bench = noxar::bench;
using SteadyClock = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const std::uint64_t total_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const fs::path parent = argc > 3 ? argv[3] : "/dev/shm";
  const std::vector<int> cpus = argc > 4 ? bench::parse_cpu_list(argv[4]) : bench::allowed_cpus();
  const std::vector<int> server_cpus =
      argc > 5 ? bench::parse_cpu_list(argv[5]) : std::vector<int>{};
  if (files == 0 || total_mib == 0 || cpus.empty()) {
    std::fprintf(stderr,
                 "usage: bench_download_preparation [files] [total_mib] [folder] [cpus] "
                 "[server_cpus]\n");
    return 1;
  }
  const fs::path root = parent / ("noxar-bench-prep-" + std::to_string(::getpid()));
  const fs::path game = root / "game", profile = root / "profile", cache = root / "cache",
                 served = root / "served", client = root / "client";
  const std::size_t file_bytes = static_cast<std::size_t>(total_mib * 1048576 / files);

  write_file(game / "SkyrimSE.exe", "game");
  write_file(game / "Data/Skyrim.esm", "master");
  fs::create_directories(profile);
  for (const char* path : {"Data/SKSE/Plugins/Tessarin.dll", "Data/SKSE/Plugins/Korvane.dll",
                           "Data/Platform/Plugins/noxar5-client.js",
                           "Data/Platform/Distribution/RuntimeDependencies/TessarinImpl.dll",
                           "Data/Platform/UI/index.html", "Data/Platform/UI/build.js"}) {
    write_file(client / path, path);
  }

  const std::vector<pid_t> before_server = bench::thread_ids();
  fakes::FakeGameServer server("/srv/");
  if (!server_cpus.empty() && !bench::pin_threads_since(before_server, server_cpus)) {
    std::fprintf(stderr, "cannot pin the server to CPUs %s\n",
                 bench::cpu_list_text(server_cpus).c_str());
    return 1;
  }
  json::Value resources = json::Value::array();
  std::uint64_t total = 0;
  std::vector<std::string> hashes;
  std::string bytes(file_bytes, '\0');
  for (std::size_t i = 0; i < files; ++i) {
    for (std::size_t j = 0; j < bytes.size(); j += 64) bytes[j] = static_cast<char>(i + j / 64);
    bytes[0] = static_cast<char>(i);
    bytes[bytes.size() - 1] = static_cast<char>(i >> 8);
    const std::string hash = common::sha256_hex(bytes + std::to_string(i));
    const fs::path file = served / hash;
    write_file(file, bytes + std::to_string(i));
    const std::uint64_t size = bytes.size() + std::to_string(i).size();
    server.add_disk_file("api/launcher/files/" + hash, file.string(), hash);
    hashes.push_back(hash);
    resources.push_back({{"name", "f" + std::to_string(i) + ".nif"},
                         {"kind", "asset"},
                         {"size", size},
                         {"hash", hash},
                         {"path", "Data/Meshes/f" + std::to_string(i) + ".nif"},
                         {"downloadPath", "api/launcher/files/" + hash}});
    total += size;
  }
  server.add_document(
      "api/launcher/manifest",
      json::Value{{"version", "2"},
                  {"resources", resources},
                  {"loadOrder", {"Skyrim.esm"}},
                  {"requiredLocalFiles",
                   {{{"filename", "Skyrim.esm"}, {"size", 6}, {"crc32", crc32_of("master")}}}},
                  {"totalSize", total}}
          .dump());

  const fs::path curl_out = root / "curl";
  const fs::path curl_config = root / "curl.conf";
  {
    std::ofstream out(curl_config);
    for (const std::string& hash : hashes) {
      out << "url = \"" << server.url("api/launcher/files/" + hash) << "\"\n"
          << "output = \"" << (curl_out / hash).string() << "\"\n";
    }
  }

  connection::ConnectRequest request;
  request.ip = "127.0.0.1";
  request.port = 7777;
  request.resource_url = server.base_url();
  request.runtime_source = client.string();
  request.operation_id = "bench";
  request.offline = true;
  request.player_name = "Bench";
  const shell::App app = shell::App::for_tests();

  auto prepare = [&](const char* label) {
    common::start_work_timing();
    const auto start = SteadyClock::now();
    auto prepared = connection::prepare_server_files(request, game, profile, cache, app);
    const double took = seconds_since(start);
    const common::WorkTally tally = common::stop_work_timing();
    if (!prepared) {
      std::fprintf(stderr, "%s failed: %s\n", label, prepared.error().c_str());
      fs::remove_all(root);
      std::exit(1);
    }
    std::printf("  %s: %.3f s (%llu downloaded, %llu cached)\n", label, took,
                static_cast<unsigned long long>(prepared->downloaded_files),
                static_cast<unsigned long long>(prepared->cached_files));
    return std::make_pair(took, tally);
  };
  auto fresh_installation = [&] {
    for (const fs::path& dir : {game / ".noxar-launcher", game / "Data/Meshes",
                                game / "Data/Platform", game / "Data/SKSE", profile, cache}) {
      fs::remove_all(dir);
    }
    fs::create_directories(profile);
  };
  auto seconds = [](std::chrono::nanoseconds time) {
    return std::chrono::duration<double>(time).count();
  };

  std::printf("%zu files, %.1f MiB, under %s, server on CPUs %s, load average %s\n", files,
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
    auto run_curl = [&] {
      if (std::system(("curl -s --fail -K '" + curl_config.string() + "'").c_str()) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
      }
    };
    // Each timed run starts with nothing of the earlier ones left to write back.
    auto clean_start = [&] {
      fs::remove_all(curl_out);
      fs::create_directories(curl_out);
      ::sync();
    };
    clean_start();
    const double curl = bench::seconds_of(run_curl);
    clean_start();
    const double curl_sync = bench::seconds_of([&] {
      run_curl();
      const int fd = ::open(curl_out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || ::syncfs(fd) != 0) {
        std::fprintf(stderr, "syncfs failed\n");
        std::exit(1);
      }
      ::close(fd);
    });
    fs::remove_all(curl_out);
    std::printf("  curl fetching the same files into %s: %.3f s\n", parent.c_str(), curl);
    std::printf("  curl + one syncfs: %.3f s\n", curl_sync);

    // Summed over the threads that did the work, so together they may exceed the wall time.
    auto print_spent = [&](const char* label, double took, const common::WorkTally& spent) {
      using common::Work;
      auto in = [&](Work work) { return seconds(spent.time[static_cast<std::size_t>(work)]); };
      const double counted = in(Work::kFetch) + in(Work::kHash) + in(Work::kWrite) +
                             in(Work::kJournal) + in(Work::kEvents);
      std::printf("  where the %s run's time goes (summed over threads): fetching %.3f s, "
                  "hashing %.3f s, writing and flushing %.3f s, journal %.3f s, events %.3f s; "
                  "%.3f s in all against %.3f s of wall time\n",
                  label, in(Work::kFetch), in(Work::kHash), in(Work::kWrite), in(Work::kJournal),
                  in(Work::kEvents), counted, took);
      using common::Phase;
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
    };
    fresh_installation();
    ::sync();
    const auto [cold, spent] = prepare("cold");
    std::printf("  cold / curl: %.2f (aim at most 1.5 at 4 cores on tmpfs)\n", cold / curl);
    std::printf("  cold / (curl + sync): %.2f (aim at most 1.5 at 4 cores on a disk)\n",
                cold / curl_sync);
    print_spent("cold", cold, spent);

    const auto [warm, hashed] = prepare("warm");
    print_spent("warm", warm, hashed);

    // The floor: every cached server file read and hashed once, one thread.
    std::uint64_t cache_bytes = 0;
    const auto start = SteadyClock::now();
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
      if (!entry.is_regular_file()) continue;
      cache_bytes += entry.file_size();
      if (!connection::hash_file(entry.path())) return 1;
    }
    const double floor = seconds_since(start);
    std::printf("  floor (read + SHA-256 of the cache, one thread): %.3f s, %.1f MiB\n", floor,
                cache_bytes / 1048576.0);
    std::printf("  warm run hashed %.1f MiB (%.2f times the floor's bytes)\n",
                hashed.hashed_bytes / 1048576.0,
                static_cast<double>(hashed.hashed_bytes) / static_cast<double>(cache_bytes));
    std::printf("  warm / floor: %.2f (aim at most 0.7 at 4 cores on tmpfs, 0.9 on a disk)\n",
                warm / floor);
  }
  fs::remove_all(root);
  return 0;
}

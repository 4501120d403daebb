// Downloads into the server cache from the loopback fake game server, against `curl` fetching
// the same files one after another in one process (one connection, written to files), in the
// same run, with one core's SHA-256 rate for the same bytes: a download hashes every byte, which
// curl does not. Then the launcher's resident memory after a small and after a large download,
// which must not grow with the size of the download.
//
//   bench_download_cache [files=200] [file_mib=5] [big_mib=1024] [rounds=3] [cache_parent=/tmp]
//                        [cpus=the CPUs it may use] [server_cpus]
//
// The comparison runs on the first 1, 2 and 4 of the CPUs given (fewer when fewer are given),
// the client and curl pinned to them, and prints the median and the lowest ratio of the rounds
// at each. With server_cpus (apart from cpus), it runs first with the fake server's threads,
// and the connection threads they start, on those CPUs, as a real server would be elsewhere,
// then with the server sharing the client's CPUs.
// The cache folder lies under cache_parent; downloads flush each file to disk as the cache
// requires, while curl does not, so a folder on a RAM disk (/dev/shm) compares the transfer
// itself.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "common/sha256.hpp"
#include "connection/downloads/download.hpp"
#include "connection/context/preparation_context.hpp"
#include "fakes/http_server.hpp"
#include "shell/app.hpp"

extern char** environ;

using noxar::bench::median;
using noxar::bench::seconds_of;

namespace {

namespace fs = std::filesystem;
using namespace noxar;
using namespace noxar::connection;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_download_cache: %s\n", message.c_str());
  std::exit(1);
}

// Writes `size` pseudo-random bytes and gives their SHA-256.
std::string write_payload(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  common::Sha256 digest;
  if (!noxar::bench::write_payload(path, size, seed, [&](const void* data, std::size_t count) {
        digest.update(data, count);
      })) {
    die("cannot write " + path.string());
  }
  return digest.finish_hex();
}

void run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    die("cannot start " + argv[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
}

// "VmRSS" or "VmHWM" of this process in KiB.
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

void reset_folder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

// SHA-256 of `mib` MiB, one download piece at a time from a piece that stays in the cache, as a
// download hashes a piece it has just received.
void hash_alone(std::uint64_t mib) {
  std::string piece(kDownloadPieceSize, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 + i / 7);
  common::Sha256 digest;
  for (std::uint64_t at = 0; at < (mib << 20); at += piece.size()) {
    digest.update(piece.data(), piece.size());
  }
  if (digest.finish_hex().empty()) die("no digest");
}

// The page's side of the events: gone at once, as a window takes them. Keeping them would grow
// memory with a download's length.
class DroppedEvents final : public shell::EventSink {
 public:
  void emit(std::string_view, const shell::JsonValue&) override {}
};

PreparationContext make_context(const fs::path& cache) {
  auto client = http::build_http_client();
  if (!client.ok()) die(client.error());
  ConnectRequest request;
  request.operation_id = "bench";
  return PreparationContext(request, shell::App::for_tests(std::make_shared<DroppedEvents>()),
                            cache, std::move(client).value());
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::uint64_t file_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5;
  const std::uint64_t big_mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1024;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  const fs::path cache_parent = argc > 5 ? fs::path(argv[5]) : fs::temp_directory_path();
  const std::vector<int> cpus =
      argc > 6 ? noxar::bench::parse_cpu_list(argv[6]) : noxar::bench::allowed_cpus();
  if (files <= 0 || file_mib == 0 || big_mib == 0 || rounds <= 0 || cpus.empty()) {
    die("usage: bench_download_cache [files] [file_mib] [big_mib] [rounds] [cache_parent] "
        "[cpus, as taskset -c takes them] [server_cpus]");
  }

  std::string pattern = (fs::temp_directory_path() / "noxar-bench-download-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary folder");
  const fs::path served = pattern;
  std::string cache_pattern = (cache_parent / "noxar-bench-cache-XXXXXX").string();
  if (::mkdtemp(cache_pattern.data()) == nullptr) die("cannot create the cache folder");
  const fs::path cache = cache_pattern;
  const fs::path curl_out = cache / "curl";
  const fs::path ours_out = cache / "ours";

  const std::vector<int> server_cpus =
      argc > 7 ? noxar::bench::parse_cpu_list(argv[7]) : std::vector<int>{};
  for (int cpu : server_cpus) {
    if (std::find(cpus.begin(), cpus.end(), cpu) != cpus.end()) {
      die("the server's CPUs must be apart from the client's");
    }
  }
  const std::vector<pid_t> before_server = noxar::bench::thread_ids();
  fakes::FakeGameServer server("/srv/");
  if (!server_cpus.empty() && !noxar::bench::pin_threads_since(before_server, server_cpus)) {
    die("cannot pin the server to CPUs " + noxar::bench::cpu_list_text(server_cpus));
  }
  std::vector<std::string> hashes;
  for (int i = 0; i < files; ++i) {
    fs::path path = served / ("f" + std::to_string(i));
    hashes.push_back(write_payload(path, file_mib << 20, static_cast<std::uint64_t>(i)));
    server.add_disk_file("api/launcher/files/" + std::to_string(i), path.string(), hashes.back());
  }
  const fs::path config = served / "curl.conf";
  {
    std::ofstream out(config);
    for (int i = 0; i < files; ++i) {
      out << "url = \"" << server.url("api/launcher/files/" + std::to_string(i)) << "\"\n"
          << "output = \"" << (curl_out / ("f" + std::to_string(i))).string() << "\"\n";
    }
  }

  const double total_mib = static_cast<double>(files) * static_cast<double>(file_mib);
  std::printf("download %d x %llu MiB, cache under %s, %d rounds, load average %s\n", files,
              static_cast<unsigned long long>(file_mib), cache_parent.c_str(), rounds,
              noxar::bench::load_average_text().c_str());
  // Apart first: once the server shares the client's CPUs, its threads cannot be told apart.
  std::vector<bool> layouts_apart;
  if (!server_cpus.empty()) layouts_apart.push_back(true);
  layouts_apart.push_back(false);
  for (const bool apart : layouts_apart) {
    std::printf("server %s\n",
                apart ? ("apart, on CPUs " + noxar::bench::cpu_list_text(server_cpus)).c_str()
                      : "on the client's CPUs");
    for (std::size_t cores : {1, 2, 4}) {
      if (cores > cpus.size()) break;
      const std::vector<int> set(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(cores));
      if (!noxar::bench::pin_process(set, apart ? server_cpus : std::vector<int>{})) {
        die("cannot pin to CPUs " + noxar::bench::cpu_list_text(set));
      }
      std::vector<double> curl_s, ours_s, hash_s, ratios;
      for (int round = 0; round < rounds; ++round) {
        hash_s.push_back(seconds_of([&] { hash_alone(file_mib * files); }));
        reset_folder(curl_out);
        curl_s.push_back(
            seconds_of([&] { run({"curl", "-s", "--fail", "-K", config.string()}); }));
        reset_folder(ours_out);
        PreparationContext context = make_context(ours_out);
        ours_s.push_back(seconds_of([&] {
          for (int i = 0; i < files; ++i) {
            auto got =
                download_resource(context, server.url("api/launcher/files/" + std::to_string(i)),
                                  file_mib << 20, hashes[i], "f", false);
            if (!got.ok()) die(got.error());
          }
        }));
        ratios.push_back(curl_s.back() / ours_s.back());
      }
      const double curl_t = median(curl_s);
      const double ours_t = median(ours_s);
      const double hash_t = median(hash_s);
      // On one core, or a second one that is busy, the hash adds to what curl does: curl's time
      // plus one core's hash time is the floor.
      std::printf("  %zu core%s (CPUs %s): curl %.0f MiB/s, download_resource %.0f MiB/s, "
                  "ratio %.2f (lowest round %.2f)\n"
                  "    SHA-256 of the same bytes on one core alone: %.0f MiB/s; the floor (curl "
                  "plus that hash) is a ratio of %.2f; download_resource reaches %.2f of it\n",
                  cores, cores == 1 ? "" : "s", noxar::bench::cpu_list_text(set).c_str(),
                  total_mib / curl_t, total_mib / ours_t, median(ratios),
                  *std::min_element(ratios.begin(), ratios.end()), total_mib / hash_t,
                  curl_t / (curl_t + hash_t), (curl_t + hash_t) / ours_t);
    }
  }
  noxar::bench::pin_process(cpus, server_cpus);
  fs::remove_all(curl_out);
  fs::remove_all(ours_out);

  // Resident memory: a small download, then a large one; the high-water mark must not move
  // with the size.
  const std::string small_hash = hashes[0];
  const fs::path big = served / "big";
  const std::string big_hash = write_payload(big, big_mib << 20, 99);
  server.add_disk_file("big", big.string(), big_hash);
  reset_folder(ours_out);
  PreparationContext context = make_context(ours_out);
  if (!download_resource(context, server.url("api/launcher/files/0"), file_mib << 20, small_hash,
                         "small", false)
           .ok()) {
    die("small download failed");
  }
  const long after_small = status_kib("VmHWM");
  if (!download_resource(context, server.url("big"), big_mib << 20, big_hash, "big", false).ok()) {
    die("large download failed");
  }
  const long after_big = status_kib("VmHWM");
  std::printf(
      "resident peak after a %llu MiB download: %ld KiB; after a %llu MiB download: %ld "
      "KiB (growth %ld KiB; aim: none)\n",
      static_cast<unsigned long long>(file_mib), after_small,
      static_cast<unsigned long long>(big_mib), after_big, after_big - after_small);

  fs::remove_all(served);
  fs::remove_all(cache);
  return 0;
}

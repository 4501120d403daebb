// A whole preparation from the loopback fake game server: cold (empty server cache) and warm
// (everything cached, the previous activation in place), and the warm time as a ratio against
// the floor of reading and SHA-256-hashing, in one thread, every byte the warm run must verify
// (the cached server files), measured in the same run.
//
//   bench_download_preparation [files=1000] [total_mib=1024] [folder=/dev/shm]
//
// Game folder, cache and served files lie under `folder`: on tmpfs flushes do not hide the rest;
// give a folder on the real disk for that figure.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/preparation.hpp"
#include "fakes/http_server.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace noxar;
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

  fakes::FakeGameServer server("/srv/");
  json::Value resources = json::Value::array();
  std::uint64_t total = 0;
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

  connection::ConnectRequest request;
  request.ip = "127.0.0.1";
  request.port = 7777;
  request.resource_url = server.base_url();
  request.runtime_source = client.string();
  request.operation_id = "bench";
  request.offline = true;
  request.player_name = "Bench";
  const shell::App app = shell::App::for_tests();

  auto run = [&](const char* label) {
    const auto start = SteadyClock::now();
    auto prepared = connection::prepare_server_files(request, game, profile, cache, app);
    const double took = seconds_since(start);
    if (!prepared) {
      std::fprintf(stderr, "%s failed: %s\n", label, prepared.error().c_str());
      fs::remove_all(root);
      std::exit(1);
    }
    std::printf("%s: %.3f s (%llu downloaded, %llu cached)\n", label, took,
                static_cast<unsigned long long>(prepared->downloaded_files),
                static_cast<unsigned long long>(prepared->cached_files));
    return took;
  };
  std::printf("%zu files, %.1f MiB, under %s\n", files, total / 1048576.0, root.c_str());
  run("cold");
  const double warm = run("warm");

  // The floor: every cached server file read and hashed once, one thread.
  const auto start = SteadyClock::now();
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    if (!entry.is_regular_file()) continue;
    if (!connection::hash_file(entry.path())) return 1;
  }
  const double floor = seconds_since(start);
  std::printf("floor (read + SHA-256 of the cache, one thread): %.3f s\n", floor);
  std::printf("warm / floor: %.2f (aim at most 1.2)\n", warm / floor);
  fs::remove_all(root);
  return 0;
}

// verify_game_file (size and CRC-32) on a large page-cached file against `cat` of the same file
// to /dev/null, in the same run. Prints each median time and ours as a multiple of cat's; the
// aim is at most 1.2.
//
//   bench_verify_game_file [size_mib=2048] [rounds=5]

#include <fcntl.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "connection/downloads/download.hpp"

// Fills a temporary file with generated bytes, computing the checksum while writing, then times
// cat and verify_game_file over it in turn and compares the medians. The checksum from the write
// becomes the expected value in the GameMod, so the check has a known right answer. Both readers
// go over the file once before timing starts.
extern char** environ;

using noxar::bench::median;
using noxar::bench::seconds_of;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_verify_game_file: %s\n", message.c_str());
  std::exit(1);
}

// Writes `size` pseudo-random bytes and gives their CRC-32.
std::uint32_t write_payload(const fs::path& path, std::uint64_t size) {
  std::uint32_t crc = 0;
  // The checksum is chained: each chunk continues from the value the previous one left, starting
  // at 0, so the result depends on the chunks arriving in file order.
  if (!noxar::bench::write_payload(path, size, 0, [&](const void* data, std::size_t count) {
        crc = libdeflate_crc32(crc, data, count);
      })) {
    die("cannot write " + path.string());
  }
  return crc;
}

void run_cat(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirection applies only in the child, so this program's own stdout still carries the
  // results.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char* args[] = {const_cast<char*>("cat"), path.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "cat", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, with 0 for success.
  if (rc != 0) die("cannot start cat");
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("cat failed");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // Text that is not a number parses to 0 and ends here too; with zero rounds there would be no
  // samples for a median.
  if (size_mib == 0 || rounds <= 0) die("usage: bench_verify_game_file [size_mib] [rounds]");

  // mkdtemp replaces the six X characters in place, so this string holds the folder's real name
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "noxar-bench-verify-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary folder");
  fs::path dir = pattern;
  fs::path file = dir / "Skyrim - Textures0.bsa";
  // A shift by 20 turns MiB into bytes: 2048 becomes 2,147,483,648.
  const std::uint64_t size = size_mib << 20;
  const std::uint32_t crc = write_payload(file, size);
  const noxar::connection::GameMod mod{"Skyrim - Textures0.bsa", size, crc};

  // Warm the page cache and check the answer once.
  if (auto status = noxar::connection::verify_game_file(file, mod); !status.ok()) {
    die(status.error());
  }
  run_cat(file);

  std::vector<double> ours_s, cat_s;
  for (int round = 0; round < rounds; ++round) {
    // This time includes starting the cat process and waiting for its exit, while verify_game_file
    // runs inside this process.
    cat_s.push_back(seconds_of([&] { run_cat(file); }));
    ours_s.push_back(seconds_of([&] {
      if (!noxar::connection::verify_game_file(file, mod).ok()) die("verification failed");
    }));
  }
  const double cat_t = median(cat_s);
  const double ours_t = median(ours_s);
  const double mib = static_cast<double>(size_mib);
  std::printf("verify_game_file on %llu MiB (page-cached), median of %d\n",
              static_cast<unsigned long long>(size_mib), rounds);
  std::printf("  cat > /dev/null:  %.3f s  %.0f MiB/s\n", cat_t, mib / cat_t);
  std::printf("  verify_game_file: %.3f s  %.0f MiB/s\n", ours_t, mib / ours_t);
  std::printf("  time ratio (ours / cat): %.2f (aim: at most 1.20)\n", ours_t / cat_t);
  fs::remove_all(dir);
  return 0;
}

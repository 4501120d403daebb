// SHA-256 throughput of hash_file against the `openssl dgst -sha256` and `sha256sum` tools on the
// same file (page-cached, so the hashing is what is measured), in the same run. Prints each
// median time and our throughput as a ratio of openssl's; the aim is at least 0.95.
//
//   bench_hash_file [size_mib=1024] [rounds=5]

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
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "connection/files/file_hash.hpp"

// run_tool hands this to posix_spawnp, so the tools run with the benchmark's own environment.
extern char** environ;

using noxar::bench::median;
using noxar::bench::seconds_of;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_hash_file: %s\n", message.c_str());
  std::exit(1);
}

void write_test_file(const fs::path& path, std::uint64_t size) {
  if (!noxar::bench::write_payload(path, size, 0, [](const void*, std::size_t) {})) {
    die("cannot write " + path.string());
  }
}

// Runs a tool and gives the first 64 characters it prints (the digest).
std::string run_tool(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the tool; the copy that dup2 makes as its stdout
  // does not carry the flag and survives the exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which outlive the spawn; the cast is there because
  // posix_spawnp takes char* entries.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) die("cannot start " + argv[0]);
  // Reading to end of file comes before waitpid, so a tool never blocks on a full pipe while we
  // wait for it. The end comes only because our own write end is already closed.
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  // A SHA-256 digest is 32 bytes, so 64 hex characters; both tools print it first, before the file
  // name (openssl because of -r).
  return output.substr(0, 64);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // Text that is not a number parses as 0 and ends here too.
  if (size_mib == 0 || rounds <= 0) die("usage: bench_hash_file [size_mib] [rounds]");

  // mkdtemp replaces the six X characters in place, so the string must be writable and afterwards
  // holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "noxar-bench-hash-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary folder");
  fs::path dir = pattern;
  fs::path file = dir / "payload.bin";
  // MiB to bytes: 1024 << 20 is 1,073,741,824.
  write_test_file(file, size_mib << 20);

  // Warm the page cache and check that all three agree.
  auto ours = noxar::connection::hash_file(file);
  if (!ours.ok()) die(ours.error());
  std::string openssl = run_tool({"openssl", "dgst", "-sha256", "-r", file.string()});
  std::string sha256sum = run_tool({"sha256sum", file.string()});
  if (openssl != *ours || sha256sum != *ours) die("digests differ");

  std::vector<double> ours_s, openssl_s, sha256sum_s;
  // The three take turns within each round, so a change in machine load touches all of them rather
  // than one.
  for (int round = 0; round < rounds; ++round) {
    // A tool's time includes starting its process and reading its output, while hash_file runs
    // inside this process; the larger the file, the less that counts.
    openssl_s.push_back(seconds_of([&] {
      run_tool({"openssl", "dgst", "-sha256", "-r", file.string()});
    }));
    ours_s.push_back(seconds_of([&] {
      if (!noxar::connection::hash_file(file).ok()) die("hash_file failed");
    }));
    sha256sum_s.push_back(seconds_of([&] { run_tool({"sha256sum", file.string()}); }));
  }
  fs::remove_all(dir);

  double mib = static_cast<double>(size_mib);
  double t_ours = median(ours_s), t_openssl = median(openssl_s), t_sum = median(sha256sum_s);
  std::printf("file %llu MiB, %d rounds, median times\n", static_cast<unsigned long long>(size_mib),
              rounds);
  std::printf("  hash_file        %8.3f s  %8.1f MiB/s\n", t_ours, mib / t_ours);
  std::printf("  openssl dgst     %8.3f s  %8.1f MiB/s\n", t_openssl, mib / t_openssl);
  std::printf("  sha256sum        %8.3f s  %8.1f MiB/s\n", t_sum, mib / t_sum);
  // The size cancels out, so the throughput ratio is the inverse of the time ratio: 2.0 s for
  // openssl against 2.5 s for hash_file gives 0.800, under the aim.
  std::printf("ratio hash_file/openssl throughput: %.3f (aim >= 0.95)\n", t_openssl / t_ours);
  std::printf("ratio hash_file/sha256sum throughput: %.3f\n", t_sum / t_ours);
  return 0;
}

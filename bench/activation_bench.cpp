// Activation and restore of many small staged files: the time per file must not grow with the
// number of files. The baseline is one plain atomic copy per file into a fresh folder, measured
// in the same run, which is the least an installation of these files can cost.
//
// Runs in a memory-backed folder by default, where a flush costs nothing, so the figures show the
// launcher's own work per file; NOXAR_BENCH_DIR names another folder (a disk) to include flushes.
// Sizes can be given as arguments: activation_bench 2000 10000 20000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "connection/files/activation.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/restore.hpp"
#include "connection/files/staging.hpp"

namespace fs = std::filesystem;
using namespace noxar::connection;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

fs::path bench_base() {
  if (const char* dir = std::getenv("NOXAR_BENCH_DIR")) return dir;
  if (fs::is_directory("/dev/shm")) return "/dev/shm";
  return fs::temp_directory_path();
}

double micros_per_file(Clock::duration elapsed, std::size_t files) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(files);
}

std::string target_of(std::size_t i) {
  return "Data/group" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".esp";
}

struct Figures {
  std::size_t files;
  double baseline;
  double activation;
  double restore;
};

Figures measure(const fs::path& base, std::size_t count) {
  std::string pattern = (base / "noxar-activation-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    die("cannot create a scratch folder in " + base.string());
  const fs::path root = pattern;
  const fs::path game = root / "Skyrim";
  const fs::path profile = root / "Profile";
  const fs::path cache = root / "cache";
  const fs::path state = game / ".noxar-launcher";
  fs::create_directories(profile);
  fs::create_directories(state);

  // Every second file exists before activation and gets a backup; the others are added.
  std::vector<StagedFile> staged;
  staged.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      if (!write_file_atomic(game / target_of(i), "original content " + std::to_string(i)).ok())
        die("cannot write an original file");
    }
    auto file = stage_content(cache, InstallRoot::Game, target_of(i),
                              "server content of file number " + std::to_string(i));
    if (!file.ok()) die(file.error());
    staged.push_back(std::move(file).value());
  }

  Figures figures{count, 0, 0, 0};
  auto start = Clock::now();
  for (const StagedFile& file : staged) {
    if (!write_file_atomic(file.source, root / "baseline" / file.target).ok()) die("baseline copy");
  }
  figures.baseline = micros_per_file(Clock::now() - start, count);

  start = Clock::now();
  auto activated = activate_staged_files(staged, state, game, profile);
  if (!activated.ok()) die(activated.error());
  figures.activation = micros_per_file(Clock::now() - start, count);

  start = Clock::now();
  auto restored = restore_activation(game, profile);
  if (!restored.ok()) die(restored.error());
  figures.restore = micros_per_file(Clock::now() - start, count);

  fs::remove_all(root);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
  if (sizes.empty()) sizes = {2000, 10000, 20000};
  const fs::path base = bench_base();
  std::printf("folder: %s\n", base.c_str());
  std::printf("%8s %14s %16s %8s %16s %8s\n", "files", "copy us/file", "activate us/file", "ratio",
              "restore us/file", "ratio");
  std::vector<Figures> all;
  for (std::size_t count : sizes) {
    Figures f = measure(base, count);
    all.push_back(f);
    std::printf("%8zu %14.1f %16.1f %8.2f %16.1f %8.2f\n", f.files, f.baseline, f.activation,
                f.activation / f.baseline, f.restore, f.restore / f.baseline);
    std::fflush(stdout);
  }
  if (all.size() > 1) {
    const Figures& first = all.front();
    const Figures& last = all.back();
    std::printf(
        "per-file cost at %zu files against %zu files: activation %.2f, restore %.2f "
        "(copy baseline %.2f)\n",
        last.files, first.files, last.activation / first.activation, last.restore / first.restore,
        last.baseline / first.baseline);
  }
  return 0;
}

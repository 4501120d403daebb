#pragma once
// A player switching servers: server A prepared (cold), then server B (cold: other bytes, some
// of A's names, some base-game files of its own), back to A (cached), then the original game
// restored. Each step timed; against it, in the same run, the floor of its bytes: `cp -a` of A's
// files and one syncfs for the way back to A, of the originals the restore puts back for the
// restore. After the restore every file of the game folder is checked against the original.

#include <cstring>
#include <map>

#include "connection/files/file_hash.hpp"
#include "connection/files/restore.hpp"
#include "preparation_bench.hpp"

namespace noxar::bench {

// Which game paths the two servers install. Three tenths of each server's files lie over
// base-game files (half of those the same for both), a fifth of B's have names of A's own files.
struct SwitchLayout {
  std::size_t files = 0;
  std::size_t over_base = 0;
  std::size_t shared = 0;

  explicit SwitchLayout(std::size_t count)
      : files(count), over_base(count * 3 / 10), shared(std::min(count / 5, count - over_base)) {}

  std::size_t base_files() const { return over_base + over_base / 2; }
  static std::string base_path(std::size_t i) {
    return "Data/Textures/base/b" + std::to_string(i) + ".dds";
  }
  std::string a_path(std::size_t i) const {
    if (i < over_base) return base_path(i);
    return "Data/Meshes/a" + std::to_string(i % 8) + "/f" + std::to_string(i) + ".nif";
  }
  std::string b_path(std::size_t j) const {
    if (j < over_base) return base_path(j + over_base / 2);
    if (j < over_base + shared) return a_path(j);
    return "Data/Sound/b" + std::to_string(j % 4) + "/g" + std::to_string(j) + ".wav";
  }
};

// `size` bytes that differ for every (set, index): one pseudo-random buffer with the set and the
// index written into each 4 KiB of it.
class DistinctBytes {
 public:
  explicit DistinctBytes(std::size_t size) : base_(size, '\0') {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::size_t at = 0; at < base_.size(); at += sizeof state) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(&base_[at], &state, std::min(sizeof state, base_.size() - at));
    }
  }

  const std::string& of(char set, std::uint64_t index) {
    bytes_ = base_;
    char stamp[1 + sizeof index];
    stamp[0] = set;
    std::memcpy(stamp + 1, &index, sizeof index);
    for (std::size_t at = 0; at < bytes_.size(); at += 4096) {
      std::memcpy(&bytes_[at], stamp, std::min(sizeof stamp, bytes_.size() - at));
    }
    return bytes_;
  }

 private:
  std::string base_;
  std::string bytes_;
};

class SwitchScenario {
 public:
  // Writes the original game's files and both servers' files under `root`, and serves them.
  SwitchScenario(const fs::path& root, std::size_t files, std::size_t file_bytes,
                 const connection::ConnectRequest& request, std::string_view master_bytes)
      : root_(root), layout_(files), master_(master_bytes), a_("/a/"), b_("/b/") {
    DistinctBytes bytes(file_bytes);
    for (std::size_t i = 0; i < layout_.base_files(); ++i) {
      const std::string path = SwitchLayout::base_path(i);
      const std::string& content = bytes.of('O', i);
      write_bytes((i < layout_.over_base ? under_a() : other_originals()) / path, content);
      originals_[path] = common::sha256_hex(content);
    }
    for (std::size_t i = 0; i < files; ++i) {
      serve(a_, 'A', i, layout_.a_path(i), bytes, root_ / "served-a");
      serve(b_, 'B', i, layout_.b_path(i), bytes, root_ / "served-b");
    }
    a_.publish(master_);
    b_.publish(master_);
    originals_["SkyrimSE.exe"] = common::sha256_hex("game");
    originals_["Data/Skyrim.esm"] = common::sha256_hex(master_);
    request_a_ = request;
    request_a_.resource_url = a_.http.base_url();
    request_b_ = request;
    request_b_.resource_url = b_.http.base_url();
  }

  // The bytes one server serves.
  std::uint64_t server_bytes() const { return a_.total_bytes(); }
  std::size_t originals_under_a() const { return layout_.over_base; }

  void run() {
    fresh_installation();
    const PreparationRun a = prepare_timed("A (cold)", request_a_, game(), profile(), cache());
    report(a, "A");
    const PreparationRun b =
        prepare_timed("B (cold, reverting A)", request_b_, game(), profile(), cache());
    report(b, "B");
    const double floor_a = copy_floor(root_ / "served-a", root_ / "floor");
    std::printf("  floor of A: cp -a of A's files + one syncfs: %.3f s\n", floor_a);
    const PreparationRun back =
        prepare_timed("back to A (cached, reverting B)", request_a_, game(), profile(), cache());
    report(back, "back to A");
    const double floor_restore = copy_floor(under_a(), root_ / "floor");
    std::printf("  floor of the restore: cp -a of the %zu originals it puts back + one syncfs: "
                "%.3f s\n",
                layout_.over_base, floor_restore);

    const auto start = SteadyClock::now();
    auto restored = connection::restore_activation(game(), profile());
    const double restore = seconds_since(start);
    if (!restored) give_up("restore failed: " + restored.error());
    std::printf("  restore: %.3f s\n", restore);
    const std::size_t folders_left = check_original_game();
    std::printf("  after the restore every original file is back, nothing else; %zu empty "
                "folders the servers brought are left\n",
                folders_left);

    std::printf("  back to A / (cp -a A + syncfs): %.2f (aim at most 2.0 at 4 cores on a disk)\n",
                back.seconds / floor_a);
    std::printf("  restore / (cp -a A + syncfs): %.2f (aim at most 0.7 at 4 cores on a disk); "
                "restore / (cp -a of its originals + syncfs): %.2f\n",
                restore / floor_a, restore / floor_restore);
    std::printf("  longest silence while installing: A %.3f s, B %.3f s, back to A %.3f s (aim at "
                "most 0.5)\n",
                a.installing.longest_silence, b.installing.longest_silence,
                back.installing.longest_silence);
  }

 private:
  fs::path game() const { return root_ / "game"; }
  fs::path profile() const { return root_ / "profile"; }
  fs::path cache() const { return root_ / "cache"; }
  fs::path under_a() const { return root_ / "originals-under-a"; }
  fs::path other_originals() const { return root_ / "originals-other"; }

  void serve(ServedServer& server, char set, std::size_t index, const std::string& game_path,
             DistinctBytes& bytes, const fs::path& folder) {
    const std::string& content = bytes.of(set, index);
    const std::string sha256 = common::sha256_hex(content);
    write_bytes(folder / sha256, content);
    server.add(game_path, folder / sha256, sha256, content.size());
  }

  // The game as it was before any server: its originals, no state folder, an empty profile.
  void fresh_installation() {
    for (const fs::path& dir : {game(), profile(), cache()}) fs::remove_all(dir);
    fs::create_directories(game());
    fs::create_directories(profile());
    run_program({"cp", "-a", (under_a() / ".").string(), game().string()});
    run_program({"cp", "-a", (other_originals() / ".").string(), game().string()});
    write_bytes(game() / "SkyrimSE.exe", "game");
    write_bytes(game() / "Data/Skyrim.esm", master_);
    ::sync();
  }

  void report(const PreparationRun& run, const char* label) {
    print_spent(label, run.seconds, run.spent);
    print_installing(label, run.installing);
  }

  // Every file of the game folder (its state folder aside) is an original with its bytes, every
  // original is there and the profile folder is empty again; gives how many folders are left
  // that the original game did not have (empty ones: a file in one is not an original).
  std::size_t check_original_game() const {
    std::size_t found = 0, folders_left = 0;
    for (auto it = fs::recursive_directory_iterator(game()); it != fs::end(it); ++it) {
      const std::string path = fs::relative(it->path(), game()).generic_string();
      if (path == ".noxar-launcher") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory()) {
        const std::string prefix = path + "/";
        bool original = false;
        for (const auto& [name, hash] : originals_) original = original || name.starts_with(prefix);
        folders_left += original ? 0 : 1;
        continue;
      }
      const auto expected = originals_.find(path);
      if (expected == originals_.end()) give_up("left after the restore: " + path);
      const auto hash = connection::hash_file(it->path());
      if (!hash || *hash != expected->second) give_up("not the original after the restore: " + path);
      ++found;
    }
    if (found != originals_.size()) give_up("originals missing after the restore");
    if (!fs::is_empty(profile())) give_up("the profile folder is not empty after the restore");
    return folders_left;
  }

  fs::path root_;
  SwitchLayout layout_;
  std::string master_;
  ServedServer a_;
  ServedServer b_;
  std::map<std::string, std::string> originals_;  // game path -> SHA-256
  connection::ConnectRequest request_a_;
  connection::ConnectRequest request_b_;
};

}  // namespace noxar::bench

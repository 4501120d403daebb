// What the Windows helper adds to a launch under Wine: on a warm wineserver, the time from
// starting the helper until it reports the stand-in game running, against starting the loader
// stand-in through wine directly until the loader has started the game and ended, in the same
// run. Prints both medians and what the helper adds; the aim is at most 0.5 s.
//
//   bench_world_launch [rounds=7]
// Needs wine and the test build's Windows stand-ins and helper (the release preset builds them).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "game/world_launch.hpp"
#include "game_world/windows_paths.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using noxar::bench::median;

const fs::path kStandIns = NOXAR_WINE_STANDINS;
const fs::path kHelper = NOXAR_WINDOWS_HELPER;
const fs::path kPrefixScript = NOXAR_SOURCE_DIR "/tests/wine/prefix";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void touch(const fs::path& file) { std::ofstream(file) << ""; }

// `wine skse64_loader.exe` in the game folder, waited for.
bool run_loader_directly(const fs::path& game, const fs::path& prefix) {
  const std::string command = "cd '" + game.string() + "' && WINEPREFIX='" + prefix.string() +
                              "' WINEDEBUG=-all wine skse64_loader.exe";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const fs::path work = fs::temp_directory_path() / ("noxar-bench-world-" + std::to_string(::getpid()));
  const fs::path prefix = work / "pfx";
  const fs::path game = work / "game";
  fs::create_directories(game);
  for (const char* name : {"SkyrimSE.exe", "skse64_loader.exe"}) {
    fs::copy_file(kStandIns / name, game / name);
  }
  std::ofstream(game / "game.conf") << "exit 0";
  // The prefix, its wineserver and the folder go on every way out.
  struct Cleanup {
    fs::path work, prefix;
    ~Cleanup() {
      (void)std::system((kPrefixScript.string() + " down " + prefix.string()).c_str());
      fs::remove_all(work);
    }
  } cleanup{work, prefix};
  if (std::system((kPrefixScript.string() + " up " + prefix.string()).c_str()) != 0) {
    std::fprintf(stderr, "no Wine prefix\n");
    return 1;
  }
  const std::vector<std::pair<std::string, std::string>> env{{"WINEPREFIX", prefix.string()},
                                                             {"WINEDEBUG", "-all"}};
  noxar::game::LaunchSystem system;
  system.windows_helper = kHelper;
  system.launch_plan = [&](const fs::path& dir, const fs::path& program,
                            const std::vector<std::string>& args) {
    noxar::game::LaunchPlan plan{"wine", {program.string()}, env, dir, "wine", prefix};
    plan.args.insert(plan.args.end(), args.begin(), args.end());
    return noxar::Result<noxar::game::LaunchPlan>(plan);
  };

  std::vector<double> direct, helper;
  // One warm-up of each, then alternating rounds.
  for (int round = -1; round < rounds; ++round) {
    fs::remove(game / "game.release");
    auto start = Clock::now();
    if (!run_loader_directly(game, prefix)) return 1;
    if (round >= 0) direct.push_back(seconds_since(start));
    touch(game / "game.release");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    fs::remove(game / "game.release");
    start = Clock::now();
    auto run = noxar::game::start_in_game_world(game, system);
    if (!run) {
      std::fprintf(stderr, "helper: %s\n", run.error().c_str());
      return 1;
    }
    while (true) {
      auto found = run->find_game();
      if (!found) return 1;
      if (*found) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (round >= 0) helper.push_back(seconds_since(start));
    touch(game / "game.release");
    auto exit = run->open_game(0);
    auto* poll = std::get_if<std::function<noxar::platform::ExitPoll()>>(&exit);
    while (poll && (*poll)().state == noxar::platform::ExitPoll::State::kRunning) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  const double d = median(direct);
  const double h = median(helper);
  std::printf("loader through wine directly: %.3f s (median of %d)\n", d, rounds);
  std::printf("through the helper until the game is reported: %.3f s\n", h);
  std::printf("added by the helper: %.3f s (aim: at most 0.5 s), ratio %.2f\n", h - d, h / d);
  return 0;
}

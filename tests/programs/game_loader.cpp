// A stand-in for the script extender's loader. Reads "loader.conf" in its working folder
// (one "key value" pair per line) and then:
//   game <0|1>   starts ./SkyrimSE.exe (default 1) and records its pid in "loader.game-pid"
//   wait <0|1>   waits for the game to end before going on (default 0)
//   exit <code>  the loader's own exit code (default 0)
//   linger <0|1> once done, stays until "loader.release" exists (default 0)
// Before it ends it writes "loader.done".

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

extern char** environ;

int main() {
  std::map<std::string, int> conf{{"game", 1}, {"wait", 0}, {"exit", 0}, {"linger", 0}};
  std::ifstream in("loader.conf");
  std::string key;
  int value = 0;
  while (in >> key >> value) conf[key] = value;

  if (conf["game"] != 0) {
    char name[] = "./SkyrimSE.exe";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, name, nullptr, nullptr, argv, environ) != 0) return 90;
    std::ofstream("loader.game-pid") << pid;
    if (conf["wait"] != 0) ::waitpid(pid, nullptr, 0);
  }
  std::ofstream("loader.done") << "done";
  // The test that releases it is bounded; a loader left behind ends after a minute by itself.
  for (int i = 0; conf["linger"] != 0 && i < 60'000 && !std::filesystem::exists("loader.release");
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return conf["exit"];
}

// A stand-in for the script extender's loader. Reads "loader.conf" in its working folder
// (one "key value" pair per line) and then:
//   game <0|1>   starts ./SkyrimSE.exe (default 1) and records its pid in "loader.game-pid"
//   wait <0|1>   waits for the game to end before going on (default 0)
//   exit <code>  the loader's own exit code (default 0)
// Before it ends it writes "loader.done".

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

extern char** environ;

int main() {
  std::map<std::string, int> conf{{"game", 1}, {"wait", 0}, {"exit", 0}};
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
  return conf["exit"];
}

// A stand-in for the game. Started (usually through a link named "SkyrimSE.exe") with the folder
// it is controlled through as working folder:
//   writes "game.pid" (its pid) when it is up, then waits until "game.release" exists and acts on
//   its content: "exit <code>" ends with that code, "segv" ends by a segmentation fault.
// With the argument "--exit <code>" it ends at once with that code.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--exit") return std::atoi(argv[2]);
  {
    std::ofstream pid_file("game.pid.tmp");
    pid_file << ::getpid();
  }
  std::rename("game.pid.tmp", "game.pid");
  while (true) {
    std::ifstream release("game.release");
    if (release) {
      std::string action;
      int code = 0;
      release >> action >> code;
      if (action == "segv") {
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
      }
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Holds the installation lock named on the command line, as another launcher process would,
// until its standard input closes.
#include <unistd.h>

#include <cstdio>

#include "platform/file_lock.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto lock = noxar::platform::FileLock::try_lock_exclusive(argv[1]);
  if (!lock.ok()) {
    std::fprintf(stderr, "%s\n", lock.error().c_str());
    return 1;
  }
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

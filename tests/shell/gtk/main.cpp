// The window tests' program. Started with --shell-test-child (by WebKitWebDriver, as the browser
// it drives) it is a window with the test commands instead.

#include <gtest/gtest.h>

#include <cstring>

#include "harness.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--shell-test-child") == 0)
    return noxar::shell::testing::run_child_shell();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

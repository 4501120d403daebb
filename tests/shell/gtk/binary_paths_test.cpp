// The shipped executable names no folder of the machine it was built on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#ifdef NOXAR_LAUNCHER_EXE
TEST(LauncherBinary, CarriesNoBuildMachineFolder) {
#ifdef NOXAR_CLANG_SANITIZER_BUILD
  GTEST_SKIP() << "clang's sanitizer metadata names every source file; the gcc builds check this";
#endif
  std::ifstream file(NOXAR_LAUNCHER_EXE, std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(NOXAR_SOURCE_DIR), std::string::npos);
}
#endif

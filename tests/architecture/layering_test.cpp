/*
 * Checks the real source tree against the library table of the build, then proves on small made-up
 * tables that the checks can fail. The include test writes its own sources into a scratch folder,
 * while the cycle tests need nothing but table text. Expected results are compared in full,
 * including their order.
 */
#include "layering.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::architecture {
namespace {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Layering, TheSourcesKeepTheRules) {
  const Libraries libraries = read_library_table(slurp(NOXAR_MODULE_TABLE));
  // Without this the test could pass for nothing: an empty table gives no file an owner, so no
  // include would be judged.
  ASSERT_TRUE(libraries.contains("noxar_connection"));
  EXPECT_THAT(forbidden_includes(libraries, NOXAR_SOURCE_DIR), IsEmpty());
  EXPECT_THAT(find_cycle(libraries), IsEmpty());
}

TEST(Layering, AnIncludeOfALibraryNotLinkedIsFound) {
  noxar_test::ScratchDir repo;
  const Libraries libraries = read_library_table(
      "noxar_common src/common nlohmann_json::nlohmann_json\n"
      "noxar_low src/low noxar_common\n"
      "noxar_side src/side noxar_common\n"
      "noxar_high src/high noxar_low\n");
  put(repo.path() / "src/low/low.hpp",
      "#include \"common/text.hpp\"\n#include \"high/high.hpp\"\n");
  // Covers two things at once: a file in linux/ counts as part of noxar_low, and spaces around the
  // # do not hide an include.
  put(repo.path() / "src/low/linux/low.cpp",
      "#include \"low/low.hpp\"\n # include \"high/x.hpp\"\n");
  // Through noxar_low, noxar_high links noxar_common too; it never links noxar_side.
  put(repo.path() / "src/high/high.cpp",
      "#include <vector>\n#include \"low/low.hpp\"\n#include \"common/text.hpp\"\n"
      "#include \"side/side.hpp\"\n");
  // No library has the folder src/main, so this include of noxar_side is not reported.
  put(repo.path() / "src/main/main.cpp", "#include \"side/side.hpp\"\n");
  // The reports are sorted as text, which puts src/low/linux/ before src/low/low.hpp.
  EXPECT_THAT(forbidden_includes(libraries, repo.path()),
              ElementsAre("src/high/high.cpp includes side/side.hpp of noxar_side, which "
                          "noxar_high does not link",
                          "src/low/linux/low.cpp includes high/x.hpp of noxar_high, which "
                          "noxar_low does not link",
                          "src/low/low.hpp includes high/high.hpp of noxar_high, which noxar_low "
                          "does not link"));
}

TEST(Layering, CyclesAreFound) {
  // PkgConfig::CURL is dropped while reading, so it does not disturb the cycle.
  EXPECT_THAT(find_cycle(read_library_table("noxar_a src/a noxar_b\n"
                                            "noxar_b src/b noxar_c,PkgConfig::CURL\n"
                                            "noxar_c src/c noxar_a\n")),
              ElementsAre("noxar_a", "noxar_b", "noxar_c", "noxar_a"));
  EXPECT_THAT(find_cycle(read_library_table("noxar_a src/a noxar_a\n")),
              ElementsAre("noxar_a", "noxar_a"));
  // noxar_c is met twice, through noxar_b and directly from noxar_a, but it is finished by the
  // second time, so this is no cycle.
  EXPECT_THAT(find_cycle(read_library_table("noxar_a src/a noxar_b,noxar_c\n"
                                            "noxar_b src/b noxar_c\n"
                                            "noxar_c src/c\n")),
              IsEmpty());
}

}  // namespace
}  // namespace noxar::architecture

#include "connection/files/path_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

// Names one Windows folder cannot hold side by side share a key; names it can hold do not.
TEST(PathCase, SimpleFoldingCodePointByCodePoint) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Data/Textures/Ä.dds", "data/textures/ä.dds", true},
      {"Data/ΣΟΦΙΑ.txt", "data/σοφια.txt", true},
      {"Data/οσ.txt", "Data/ος.txt", true},          // final sigma folds with sigma
      {"Data/\u1E9E.dds", "Data/\u00DF.dds", true},  // capital and small sharp s
      {"Data/Ärger.txt", "Data/äRGER.txt", true},
      {"Data/straße.dds", "Data/strasse.dds", false},  // no fold that changes the length
      {"Data/STRASSE.dds", "Data/straße.dds", false},
      {"Data/\uFB00.txt", "Data/ff.txt", false},  // ligature
      {"Data/\u0130.txt", "Data/i.txt", false},   // dotted capital I has no simple fold
      {"Data/\xFF.esp", "Data/\xFE.esp", true},   // invalid bytes: both U+FFFD
      {"Data/a.esp", "Data/b.esp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(fold_case("Data/Ä.DDS"), "data/ä.dds");
}

TEST(PathCase, TargetKeysKeepTheRootsApart) {
  EXPECT_EQ(target_key(InstallRoot::Game, "Plugins.TXT"), "Game/plugins.txt");
  EXPECT_NE(target_key(InstallRoot::Game, "plugins.txt"),
            target_key(InstallRoot::Profile, "plugins.txt"));
}

}  // namespace
}  // namespace noxar::connection

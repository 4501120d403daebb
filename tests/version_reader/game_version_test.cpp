/*
 * Checks the parser for four-part game versions and both text forms, using plain strings and no
 * files.
 */
#include "version_reader/game_version.hpp"

#include <gtest/gtest.h>

namespace noxar::version_reader {
namespace {

TEST(GameVersionTest, ParsesCompleteVersions) {
  const GameVersion expected{1, 6, 1170, 0};
  // Leading zeros do not change a part's value.
  for (const char* text : {"1.6.1170.0", "01.6.1170.0", "1.6.1170.00000"}) {
    auto parsed = parse_game_version(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
  // 65535 is the largest part accepted; 65536 is refused below.
  EXPECT_EQ(*parse_game_version("65535.0.0.65535"), (GameVersion{65535, 0, 0, 65535}));
}

TEST(GameVersionTest, RefusesIncompleteOrInvalidTexts) {
  // A wrong number of parts gets the hint with an example. Four parts with a bad one, such as the
  // empty last part of "1.6.1170.", get the other error.
  for (const char* text : {"1.6.1170", "1.6.1170.0.1", "", "1"}) {
    EXPECT_EQ(parse_game_version(text).error(),
              std::string("Use a complete game version, for example 1.7.104.0: ") + text);
  }
  for (const char* text : {"1.6.1170.", "1.6.-1.0", "1.6.65536.0", "1.6.+1.0", "1.6. 1170.0",
                           "1..1170.0", "1.6.1170.0 ", "1.6.99999999999999999999.0"}) {
    EXPECT_EQ(parse_game_version(text).error(), std::string("Invalid game version: ") + text);
  }
}

TEST(GameVersionTest, TextForms) {
  EXPECT_EQ(format_game_version({1, 6, 1170, 0}), "1.6.1170.0");
  // A zero first part is left out of the SKSE form.
  EXPECT_EQ(format_skse_version({0, 2, 2, 6}), "2.2.6");
  EXPECT_EQ(format_skse_version({1, 2, 2, 6}), "1.2.2.6");
}

}  // namespace
}  // namespace noxar::version_reader

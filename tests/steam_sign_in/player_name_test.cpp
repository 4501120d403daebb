/*
 * Checks player name validation from two sides: whole names go through validate_player_name, which
 * gives no name, the trimmed name or an error, and single code points go through
 * is_refused_name_character. The cases sit on the limits, so moving a length or a range edge by
 * one code point makes a test fail.
 */
#include "steam_sign_in/player_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noxar::steam_sign_in {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A blank name is a success holding nullopt, not an error, and blank covers Unicode spaces as well
// as ASCII ones.
TEST(ValidatePlayerName, AbsentOrBlankIsNoName) {
  for (const std::optional<std::string>& name :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t\n\u3000\u00a0\u2028")}) {
    auto result = validate_player_name(name);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, std::nullopt);
  }
}

// Trimming comes before counting: 32 letters between two spaces are 34 code points as given and
// still pass.
TEST(ValidatePlayerName, AcceptedNamesAreTrimmed) {
  struct Case {
    std::string name;
    std::string accepted;
  } cases[] = {
      {"  Lydia \u3000", "Lydia"},
      {"\u00a0Dragon Born\u2003", "Dragon Born"},
      {repeat("x", 32), repeat("x", 32)},
      // 32 code points of 4 bytes each: exactly 128 bytes.
      {repeat("\U0001F409", 32), repeat("\U0001F409", 32)},
      {" " + repeat("\u00e9", 32) + " ", repeat("\u00e9", 32)},
      // Characters next to the refused ranges stay allowed.
      {"a\u00a0b\u200ac\u2010d\u2029e\u2070f\u205f", "a\u00a0b\u200ac\u2010d\u2029e\u2070f"},
      {"J\u00f6rgen & \u0414\u0440\u0430\u043a\u043e\u043d",
       "J\u00f6rgen & \u0414\u0440\u0430\u043a\u043e\u043d"},
  };
  for (const Case& c : cases) {
    auto result = validate_player_name(c.name);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(*result, c.accepted);
  }
}

TEST(ValidatePlayerName, LimitsAndRefusedCharacters) {
  // Octal escapes end after three digits, whereas \x1fb would take the b as a digit; the explicit
  // length 3 keeps the null byte from ending the text.
  std::vector<std::string> refused = {
      repeat("x", 33),
      repeat("\U0001F409", 33),
      "a<b",
      "a>b",
      std::string("a\0b", 3),
      "a\037b",
      "a\177b",
      "a\u0080b",
      "a\u009fb",
      "a\u200bb",
      "a\u200eb",
      "a\u200fb",
      "a\u202ab",
      "a\u202eb",
      "a\u2060b",
      "a\u206fb",
      "a\ufeffb",
  };
  for (const std::string& name : refused) {
    auto result = validate_player_name(name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "[PLAYER_NAME_INVALID]");
  }
}

// Neighbours land on opposite sides: U+200A is allowed, U+200B is not.
TEST(IsRefusedNameCharacter, RangeEdges) {
  for (char32_t c : {U'\u001f', U'\u007f', U'\u009f', U'\u200b', U'\u200f', U'\u202a', U'\u202e',
                     U'\u2060', U'\u206f', U'\ufeff', U'<', U'>'}) {
    EXPECT_TRUE(is_refused_name_character(c)) << std::hex << uint32_t(c);
  }
  for (char32_t c : {U' ', U'~', U'\u00a0', U'\u200a', U'\u2010', U'\u2029', U'\u202f', U'\u2070',
                     U'\ufefe', U'\uff00'}) {
    EXPECT_FALSE(is_refused_name_character(c)) << std::hex << uint32_t(c);
  }
}

}  // namespace
}  // namespace noxar::steam_sign_in

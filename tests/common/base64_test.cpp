/*
 * Pins the text that to_base64 gives for known bytes in both alphabets, including that no padding
 * is added.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noxar {
namespace {

std::string encode(std::string_view text, Base64Alphabet alphabet) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return to_base64(bytes, alphabet);
}

TEST(Base64Test, RfcVectorsWithoutPadding) {
  // A group of one, two or three bytes gives two, three or four digits, so the four bytes of
  // "foob" give six.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(encode(text, Base64Alphabet::kStandard), expected) << text;
  }
}

TEST(Base64Test, UrlAlphabetDiffersOnlyInTheLastTwoDigits) {
  // The 24 bits split into the six-bit values 62, 63, 62, 63, the two places where the alphabets
  // differ.
  const std::string bytes = "\xfb\xff\xbf";
  EXPECT_EQ(encode(bytes, Base64Alphabet::kStandard), "+/+/");
  EXPECT_EQ(encode(bytes, Base64Alphabet::kUrl), "-_-_");
}

}  // namespace
}  // namespace noxar

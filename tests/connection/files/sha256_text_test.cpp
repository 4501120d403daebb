/*
 * Parses the SHA-256 texts a manifest may carry and checks that accepted forms come out as 64
 * lower-case digits. A bare digest or one after a lower-case "sha256:" is accepted; the near
 * misses share one error text.
 */
#include "connection/files/sha256_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

const std::string kLower = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kUpper = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

TEST(ParseSha256Text, AcceptedFormsGiveLowerCaseDigits) {
  for (const std::string& text : {kLower, kUpper, "sha256:" + kUpper, "sha256:" + kLower}) {
    auto parsed = parse_sha256_text(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, kLower) << text;
  }
}

TEST(ParseSha256Text, RefusedForms) {
  // Dropping a digit gives 63 characters and adding one gives 65. The rows with "g" or a leading
  // space keep the length at 64, so a length check alone would let them through.
  const std::string refused[] = {
      "",
      "sha256:",
      "SHA256:" + kLower,
      "Sha256:" + kLower,
      kLower.substr(1),
      kLower + "0",
      "sha256:" + kLower.substr(1),
      kLower.substr(1) + "g",
      " " + kLower.substr(1),
      "sha256: " + kLower,
      "sha256:sha256:" + kLower,
  };
  for (const std::string& text : refused) {
    auto parsed = parse_sha256_text(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), "Missing or invalid SHA-256 in manifest");
  }
}

}  // namespace
}  // namespace noxar::connection

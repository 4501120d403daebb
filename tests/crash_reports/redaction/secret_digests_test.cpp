#include "crash_reports/redaction/secret_digests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noxar::crash_reports {
namespace {

const std::string kSalt = "0123456789abcdef0123456789abcdef";

SecretDigests digests_of(const std::string& secret) {
  SecretDigests digests;
  digests.add({kSalt, {}});
  std::vector<std::string> made = secret_piece_digests(kSalt, secret);
  digests.add({kSalt, made});
  return digests;
}

TEST(SecretDigestsTest, OnlyPiecesTooLongToGuessAreKept) {
  struct Case {
    std::string secret;
    std::size_t pieces;
  };
  const Case cases[] = {
      {std::string(19, 'a'), 0},
      {std::string(20, 'a'), 1},
      {std::string(kMaxDigestPieceChars, 'a'), 1},
      {std::string(kMaxDigestPieceChars + 1, 'a'), 0},
      {"short.pieces.of.a.token.each.below.twenty", 0},
      {std::string(25, 'a') + "+" + std::string(19, 'b') + "/" + std::string(22, 'c') + "==", 2},
      {"\xc3\xa9" + std::string(24, 'x') + "\xc3\xa9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secret_piece_digests(kSalt, c.secret).size(), c.pieces) << c.secret;
  }
  // The salt is part of each digest; letter case is not.
  const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz";
  EXPECT_NE(secret_piece_digests(kSalt, token), secret_piece_digests(std::string(32, 'f'), token));
  EXPECT_EQ(secret_piece_digests(kSalt, token),
            secret_piece_digests(kSalt, "abcdefghijklmnopqrstuvwxyz"));
}

TEST(SecretDigestsTest, AKeptPieceIsFoundAsAWholeWordOnly) {
  const std::string token = "Zq8-Lm3_Xp7Rt2Vw9Ny4Kb6";
  const SecretDigests digests = digests_of(token);
  struct Case {
    std::string line;
    bool found;
  };
  const Case cases[] = {
      {token, true},
      {"at start " + token + ", then more", true},
      {"ZQ8-LM3_XP7RT2VW9NY4KB6", true},
      {"x=%22" + token + "%22", true},
      {"%0a" + token, true},
      {R"(\t)" + token, true},
      {R"(\u00a0)" + token, true},
      {token.substr(1), false},
      {token + "a", false},
      {"a" + token, false},
      {"%zz" + token, false},
      {"Zq8-Lm3_Xp7Rt2Vw9Ny4Kb7", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(digests.found_in(c.line), c.found) << c.line;
}

TEST(SecretDigestsTest, DigestsUnderAnotherSaltAreLeftOut) {
  SecretDigests digests = digests_of(std::string(30, 'k'));
  const SecretDigests other{std::string(32, 'f'),
                            secret_piece_digests(std::string(32, 'f'), std::string(30, 'm'))};
  digests.add(other);
  EXPECT_EQ(digests.salt, kSalt);
  EXPECT_EQ(digests.digests.size(), 1u);
  EXPECT_FALSE(digests.found_in(std::string(30, 'm')));
  EXPECT_TRUE(digests.found_in(std::string(30, 'K')));
}

}  // namespace
}  // namespace noxar::crash_reports

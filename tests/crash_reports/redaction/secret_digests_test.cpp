#include "crash_reports/redaction/secret_digests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noxar::crash_reports {
namespace {

const std::string kSalt = "0123456789abcdef0123456789abcdef";

SecretDigestScanner scanner_of(const std::string& secret) {
  return SecretDigestScanner(SecretDigests{kSalt, secret_piece_digests(kSalt, secret)});
}

TEST(SecretDigestsTest, OnlyPiecesTooLongToGuessAreKept) {
  struct Case {
    std::string secret;
    std::size_t kept;
  };
  const Case cases[] = {
      // Pieces, base64 and hexadecimal spellings all below 20 characters.
      {std::string(9, 'a'), 0},
      {"a.b.c.d.e", 0},
      // The piece is too short, its spellings are not.
      {std::string(19, 'q'), 2},
      {std::string(20, 'q'), 3},
      // A hexadecimal token: itself, its text in base64 and its bytes in base64.
      {"140000006a8b1f0c33e2a1b70100100145c26b5f", 3},
      // Longer than any piece kept, in every spelling.
      {std::string(kMaxDigestPieceChars + 1, 'a'), 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> kept = secret_piece_digests(kSalt, c.secret);
    EXPECT_EQ(kept.size(), c.kept) << c.secret.substr(0, 40);
    for (const std::string& piece : kept) EXPECT_TRUE(is_piece_digest(piece)) << piece;
  }
  // A piece of a token too short to keep is not found by itself.
  const SecretDigestScanner scanner = scanner_of("short.pieces.of.a.token");
  for (const std::string line : {"short", "pieces", "token", "short.pieces"}) {
    EXPECT_FALSE(scanner.found_in(line)) << line;
  }
  EXPECT_TRUE(scanner.found_in("c2hvcnQucGllY2VzLm9mLmEudG9rZW4"));
  // The salt is part of each digest; the letter case of a piece is not.
  const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz";
  EXPECT_NE(secret_piece_digests(kSalt, token), secret_piece_digests(std::string(32, 'f'), token));
  EXPECT_EQ(secret_piece_digests(kSalt, token).front(),
            secret_piece_digests(kSalt, "abcdefghijklmnopqrstuvwxyz").front());
}

TEST(SecretDigestsTest, AKeptPieceIsFoundWhereverItStands) {
  const std::string token = "Zq8-Lm3_Xp7Rt2Vw9Ny4Kb6";
  const SecretDigestScanner scanner = scanner_of(token);
  struct Case {
    std::string line;
    bool found;
  };
  const Case cases[] = {
      {token, true},
      {"at start " + token + ", then more", true},
      {"ZQ8-LM3_XP7RT2VW9NY4KB6", true},
      {"x=%22" + token + "%22", true},
      {R"(\u00a0)" + token, true},
      {"sess_" + token, true},
      {"0x" + token + "ff", true},
      {std::string(3000, 'a') + token, true},
      {token.substr(1), false},
      {"Zq8-Lm3_Xp7Rt2Vw9Ny4Kb7", false},
      {"Zq8-Lm3_Xp7Rt2 Vw9Ny4Kb6", false},
      {std::string(5000, 'z'), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scanner.found_in(c.line), c.found) << c.line;
}

TEST(SecretDigestsTest, ATokensBytesAreFoundInTheirOtherSpellings) {
  const SecretDigestScanner ticket = scanner_of("14000000a1b2c3d4e5f60718293a4b5c6d7e8f90");
  const SecretDigestScanner session = scanner_of("Zq8-Lm3_Xp7Rt2Vw9Ny4Kb6");
  struct Case {
    const SecretDigestScanner& scanner;
    std::string line;
    bool found;
  };
  const Case cases[] = {
      {ticket, "b64 FAAAAKGyw9Tl9gcYKTpLXG1+j5A=", true},
      {ticket, "b64url=FAAAAKGyw9Tl9gcYKTpLXG1-j5A", true},
      {ticket, "14 00 00 00 A1 B2 C3 D4 E5 F6 07 18 29 3A 4B 5C 6D 7E 8F 90", true},
      {ticket,
       "{0x14,0x00,0x00,0x00,0xa1,0xb2,0xc3,0xd4,0xe5,0xf6,0x07,0x18,0x29,0x3a,0x4b,"
       "0x5c,0x6d,0x7e,0x8f,0x90}",
       true},
      {ticket, "14000000:a1b2c3d4:e5f60718:293a4b5c:6d7e8f90", true},
      {ticket, "14 00 00 00 A1 B2 C3 D4 E5 F6 07 18 29 3A 4B 5C 6D 7E 8F 91", false},
      {session, "cached WnE4LUxtM19YcDdSdDJWdzlOeTRLYjY=", true},
      {session, "5a 71 38 2d 4c 6d 33 5f 58 70 37 52 74 32 56 77 39 4e 79 34 4b 62 36", true},
      {session, "WnE4LUxtM19YcDdSdDJWdzlOeTRLYjZ=", false},
      {session, "WnE4LUxtM19YcDdSdDJWdzlOeTRLYj", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.scanner.found_in(c.line), c.found) << c.line;
}

TEST(SecretDigestsTest, KeptPiecesReadBackOnlyInTheirOwnForm) {
  const std::string digest(64, 'd');
  EXPECT_TRUE(is_piece_digest("20:0000:0000:" + digest));
  EXPECT_TRUE(is_piece_digest("4096:ffff:1a2b:" + digest));
  for (const std::string& text :
       {digest, "20:0000:" + digest, "19:0000:0000:" + digest, "4097:0000:0000:" + digest,
        "020:0000:0000:" + digest, "20:000:0000:" + digest, "20:0000:FFFF:" + digest,
        "20:0000:0000:" + digest.substr(1), "20:0000:0000:" + std::string(64, 'D'),
        "20:0000:0000:" + digest + "0", "+20:0000:0000:" + digest, "20:0000-0000:" + digest}) {
    EXPECT_FALSE(is_piece_digest(text)) << text;
  }
}

TEST(SecretDigestsTest, DigestsUnderAnotherSaltAreLeftOut) {
  SecretDigests digests{kSalt, secret_piece_digests(kSalt, std::string(30, 'k'))};
  const SecretDigests other{std::string(32, 'f'),
                            secret_piece_digests(std::string(32, 'f'), std::string(30, 'm'))};
  const std::size_t before = digests.digests.size();
  digests.add(other);
  EXPECT_EQ(digests.salt, kSalt);
  EXPECT_EQ(digests.digests.size(), before);
  const SecretDigestScanner scanner(digests);
  EXPECT_FALSE(scanner.found_in(std::string(30, 'm')));
  EXPECT_TRUE(scanner.found_in(std::string(30, 'K')));
}

}  // namespace
}  // namespace noxar::crash_reports

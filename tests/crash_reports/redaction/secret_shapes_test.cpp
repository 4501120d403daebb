// Secrets found by their shape alone: the published token forms, and a long value after a word
// that names a ticket, a session or a token. Ordinary lines with hashes, ids and versions stay.

#include "crash_reports/redaction/secret_shapes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crash_reports/redaction/redaction.hpp"

namespace noxar::crash_reports {
namespace {

const std::string kDropped(kCredentialLineRemoved);
const std::string kHex64 = "9c1f0e7d2b3a4c5d6e7f80912a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
const std::string kTicketHex =
    "140000006a8b1f0c33e2a1b70100100145c26b5f180000000100000002000000c0a8b2f4";

TEST(SecretShapesTest, LinesHoldingASecretsShapeAreDropped) {
  const std::string lines[] = {
      // Code hosts.
      "git remote set-url origin https://ghp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8@h.test/r.git",
      "GH_TOKEN_FALLBACK ghs_Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0Pp9Oo8N",
      "using github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ",
      "ci: glpat-x7Yq2Lm9Nb4Vc8Kd1Rt6 accepted",
      "ATBB3kL9mN2pQ7rS4tU8vW1xY6zA5bC0dE3f cloned",
      // Cloud key ids.
      "aws configure: AKIAQ3EXAMPLE7KEYID2 set for profile mods",
      "role session ASIAZ9Y8X7W6V5U4T3S2 expires",
      "maps=AIzaSyB1c2D3e4F5g6H7i8J9k0L1m2N3o4P5q6R",
      // Chat bots.
      "bot login MTE4NzY1NDMyMTA5ODc2NTQzMg.GxYz12.aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789ab",
      "relay 6123456789:AAH7kX2mQ9pL4vN8rT1wY5zB3cD6eF0gH2j to chat",
      "slack xoxb-2048-1024-AbCdEfGhIjKlMnOp",
      // A long value after a word naming a ticket, session or token, joined to other words.
      "SteamAPI_ISteamUser_GetAuthSessionTicket() returned " + kTicketHex,
      "[NoxarClient] authTicket(len=36) 0x" + kTicketHex,
      "GetAuthTicketForWebApi ok: 14 00 00 00 6a 8b 1f 0c 33 e2 a1 b7 01 00 10 01 45 c2 6b 5f",
      "m_hSessionTOKEN <- " + kHex64,
      "SESSIONBLOB 'q9Zr7Xk2Lm5Vb8Nt3Wc6Yd1Pf4Hg0Js9Qe2Ra7Tu'",
      "restoring webapiticket from cache: FAAAAGqLHwwz4qG3AQAQAUXCa18YAAAA",
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(has_secret_shape(line)) << line;
    EXPECT_EQ(redact_text(line, {}), kDropped) << line;
  }
}

TEST(SecretShapesTest, OrdinaryLinesStay) {
  const std::string lines[] = {
      // Hashes of files without a word naming a secret before them.
      "verified Data/Tessarin.esp sha256 " + kHex64,
      "runtime manifest " + kHex64 + " ok",
      "md5 0f343b0931126a20f133d67c2b018a3b",
      // Papyrus, FormIDs, addresses, versions, 17-digit numbers, servers.
      "[12/18/2026 - 10:42:07AM] error: Cannot call GetValue() on a None object, aborting",
      "stack: [ (0001A2B3)].ObjectReference.Activate() - \"<native>\" Line ?",
      "SKSE64 runtime: initialize (version = 2.2.6 01060640 1D9B6B5F2A34, 64 bit)",
      "module base 0x00007FF6A1B20000 size 0x0000000003C5E000",
      "session 3 started at 127.0.0.1:7777, 12345678901234567 bytes",
      "ticket queue: 4 waiting",
      "token count 1024 of 4096",
      "AKIAQ3EXAMPLE7KEY too short",
      "ghp_short",
      "MainMenu.swf 1.6.1170.0",
      "Session state: loaded save 'Quicksave0' (build 1.6.1170.0)",
      "GetAuthSessionTicket failed: k_EResultNoConnection",
  };
  for (const std::string& line : lines) {
    EXPECT_FALSE(has_secret_shape(line)) << line;
  }
}

}  // namespace
}  // namespace noxar::crash_reports

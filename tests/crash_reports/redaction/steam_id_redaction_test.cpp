// Steam IDs in every form logs write them, the player's own and any other player's, beside the
// ordinary numbers that must come out as they went in.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/redaction/steam_ids.hpp"

namespace noxar::crash_reports {
namespace {

const std::string kRemoved(kSteamIdRemoved);

struct Case {
  std::string name;
  std::string input;
  std::string expected;
};

// One Steam ID as its 64-bit value, its account number, the two halves "STEAM_X:Y:Z" writes and
// its 16 upper-case hexadecimal digits.
struct Player {
  std::string id64;
  std::string account;
  std::string y;
  std::string z;
  std::string hex;
};

// The player the launcher knows (76561198012345678) and another one in the same match.
const Player kOwn{"76561198012345678", "52079950", "0", "26039975", "01100001031AAD4E"};
const Player kOther{"76561198047312905", "87047177", "1", "43523588", "0110000105303C09"};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The ID's values on their own: each is replaced whole.
std::vector<Case> values_of(const Player& p) {
  return {
      {"Decimal", p.id64, kRemoved},
      {"Id3", "[U:1:" + p.account + "]", kRemoved},
      {"Id3WithInstance", "[U:1:" + p.account + ":4]", kRemoved},
      {"Id3WithoutBrackets", "U:1:" + p.account, kRemoved},
      {"LegacyUniverse0", "STEAM_0:" + p.y + ":" + p.z, kRemoved},
      {"LegacyUniverse1", "STEAM_1:" + p.y + ":" + p.z, kRemoved},
      {"LegacyLowerCase", "steam_5:" + p.y + ":" + p.z, kRemoved},
      {"HexPadded", "0x" + p.hex, kRemoved},
      {"HexCapitalX", "0X" + p.hex, kRemoved},
      {"HexLowerUnpadded", "0x" + lower(p.hex.substr(1)), kRemoved},
      {"HexWithoutPrefix", p.hex, kRemoved},
      {"HexWithoutPrefixUnpadded", p.hex.substr(1), kRemoved},
      {"Id3PercentEncoded", "%5BU%3A1%3A" + p.account + "%5D", kRemoved},
      {"LegacyPercentEncoded", "STEAM_1%3A" + p.y + "%3A" + p.z, kRemoved},
      {"Id3JsonEscaped", "\\u005BU:1:" + p.account + "\\u005D", kRemoved},
  };
}

// Where real multiplayer logs put a value; "@" stands for it.
const std::vector<std::string> kPlaces = {
    "@",
    "kicked @ from the server",
    R"({"player":"@","team":2})",
    "3,@,Lydia,1",
    "'@'",
    "(@)",
    "<@>",
    "join?sid=@&team=2",
    "ban\t@\t300",
    "[player @]",
};

std::string planted(const std::string& place, const std::string& value) {
  const std::size_t at = place.find('@');
  return place.substr(0, at) + value + place.substr(at + 1);
}

// The account number after a Steam key word or as Steam's "userdata" folder: only the number
// goes.
std::vector<Case> accounts_of(const Player& p) {
  const std::string a = p.account;
  return {
      {"AccountIdEquals", "accountid=" + a, "accountid=" + kRemoved},
      {"AccountIdJson", R"({"account_id": )" + a + "}", R"({"account_id": )" + kRemoved + "}"},
      {"AccountIdJsonString", R"({"accountId":")" + a + R"("})",
       R"({"accountId":")" + kRemoved + R"("})"},
      {"AccountIdEscapedJson", R"({\"accountid\":\")" + a + R"(\"})",
       R"({\"accountid\":\")" + kRemoved + R"(\"})"},
      {"AccountIdBlank", "AccountID " + a + " joined", "AccountID " + kRemoved + " joined"},
      {"AccountIdWords", "Account ID: " + a, "Account ID: " + kRemoved},
      {"AccountIdCsv", "accountid," + a + ",Lydia", "accountid," + kRemoved + ",Lydia"},
      {"SteamId32", "SteamID32: " + a, "SteamID32: " + kRemoved},
      {"SteamId3Number", "steam_id_3=" + a, "steam_id_3=" + kRemoved},
      {"SteamIdShortNumber", "steamid " + a, "steamid " + kRemoved},
      {"SteamAccountId", "steam-account-id=" + a, "steam-account-id=" + kRemoved},
      {"SdkField", "m_unAccountID = " + a, "m_unAccountID = " + kRemoved},
      {"Xml", "<accountid>" + a + "</accountid>", "<accountid>" + kRemoved + "</accountid>"},
      {"Vdf", "\t\t\"AccountID\"\t\t\"" + a + "\"", "\t\t\"AccountID\"\t\t\"" + kRemoved + "\""},
      {"UserdataWindows", R"(C:\Program Files (x86)\Steam\userdata\)" + a + R"(\760\remote)",
       R"(C:\Program Files (x86)\Steam\userdata\)" + kRemoved + R"(\760\remote)"},
      {"UserdataSlashes", "Steam/userdata/" + a + "/config/localconfig.vdf",
       "Steam/userdata/" + kRemoved + "/config/localconfig.vdf"},
      {"UserdataEscaped", R"("Steam\\userdata\\)" + a + R"(\\7")",
       R"("Steam\\userdata\\)" + kRemoved + R"(\\7")"},
      {"UserdataMixedCase", "steam\\UserData/" + a, "steam\\UserData/" + kRemoved},
      {"UserdataPercentEncoded", "p=Steam%2Fuserdata%2F" + a + "%2Fx",
       "p=Steam%2Fuserdata%2F" + kRemoved + "%2Fx"},
  };
}

std::vector<Case> every_form_of(const Player& p) {
  std::vector<Case> cases = accounts_of(p);
  for (const Case& value : values_of(p)) {
    for (const std::string& place : kPlaces) {
      cases.push_back({value.name + " in " + place, planted(place, value.input),
                       planted(place, value.expected)});
    }
  }
  return cases;
}

KnownValues own_player() {
  PlayerValues player;
  player.steam_ids = {std::stoull(kOwn.id64)};
  return KnownValues(player);
}

TEST(SteamIdRedactionTest, AnyPlayersIdInEveryForm) {
  for (const Case& c : every_form_of(kOther)) {
    EXPECT_EQ(redact_text(c.input, {}), c.expected) << c.name;
    EXPECT_EQ(redact_text(c.input, own_player()), c.expected) << c.name;
  }
}

TEST(SteamIdRedactionTest, ThePlayersOwnIdInEveryForm) {
  const KnownValues known = own_player();
  for (const Case& c : every_form_of(kOwn))
    EXPECT_EQ(redact_text(c.input, known), c.expected) << c.name;
  // The account number alone is the player's only where the launcher knows it.
  EXPECT_EQ(redact_text("player 52079950 ready", known), "player " + kRemoved + " ready");
  EXPECT_EQ(redact_text("player 52079950 ready", {}), "player 52079950 ready");
  EXPECT_EQ(redact_text("player 87047177 ready", known), "player 87047177 ready");
}

// The ID's structure, not one player's prefix: other instances and universes of a person's
// account, and the other account types of the bracketed form.
TEST(SteamIdRedactionTest, FamiliesByStructure) {
  const Case rows[] = {
      {"WebInstanceDecimal", "76561210932214793", kRemoved},
      {"ConsoleInstanceHex", "0x0110000205303C09", kRemoved},
      {"AllInstancesDecimal", "76561193665298433", kRemoved},
      {"BetaUniverseDecimal", "148618792121650453", kRemoved},
      {"DeveloperUniverseHex", "0x4100001FFFFFFFF", kRemoved},
      {"GameServer", "[G:1:12345]", kRemoved},
      {"AnonymousServerWithInstance", "[A:1:2061275136:12007]", kRemoved},
      {"Clan", "[g:1:4]", kRemoved},
      {"LobbyChat", "[L:1:123456:262144]", kRemoved},
      {"AnonymousUser", "[a:1:77]", kRemoved},
      {"Multiseat", "[M:1:55]", kRemoved},
      {"HighestAccount", "[U:1:4294967295]", kRemoved},
      {"HighestLegacyAccount", "STEAM_0:1:2147483647", kRemoved},
      {"Seventeen7656119Digits", "76561190000000000", kRemoved},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, {}), row.expected) << row.name;
}

// Numbers that are no Steam ID: object ids, addresses, builds, times, checksums and hashes, other
// services' ids, and near misses of each Steam form.
TEST(SteamIdRedactionTest, OrdinaryNumbersStay) {
  const char* const lines[] = {
      "FormID 0x0001A332 not found in Skyrim.esm",
      "[0001A332] Lydia",
      "Unhandled exception at 0x7FF6A1B2C3D4",
      "RIP 0x00007FF6A1B2C3D4 RSP 0x000000E1C8AFF5A0",
      "SkyrimSE.exe+0x1C1A2B3",
      "runtime 1.6.1170.0 build 20261218",
      "20261218064233123 frame rendered",
      "13410345678901234",
      "FILETIME 134103456789012345",
      "crc32 0x1C291CA3",
      "crc64 E9C6D914C4B8D9CA",
      "xxh64 9f86d081884c7d65",
      "sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709",
      "md5 D41D8CD98F00B204E9800998ECF8427E",
      "{6B29FC40-CA47-1067-B31D-00DD010662DA}",
      "discord user 1187654321098765432",
      "snowflake 123456789012345678",
      "game server 85568392920051769",
      "clan 103582791429521408",
      "176561198012345678 items",
      "0x0110000105303C09AA",
      "10110000105303C09",
      "0x0110000000000000",
      "steam_appid 489830 found",
      "accountid=0",
      "accountid=87047177x",
      "accounts=87047177",
      "steamid=12345678901",
      "STEAM_6:0:12345",
      "STEAM_0:2:12345",
      "STEAM_0:0:4294967295",
      "[I:1:5]",
      "[U:0:5]",
      "[U:5:5]",
      "[U:1:]",
      "[U:1:42949672950]",
      "MU:1:55",
      "userdata/config/x",
      "Steam\\userdata\\anonymous\\x",
      "userdata/87047177.bak",
      "userdata/0/x",
  };
  const KnownValues known = own_player();
  for (const char* line : lines) {
    EXPECT_EQ(redact_text(line, {}), line);
    EXPECT_EQ(redact_text(line, known), line);
  }
}

// The 64-bit value as a floating-point number goes whole, however many digits were kept.
TEST(SteamIdRedactionTest, ExponentFormGoesWhole) {
  const Case rows[] = {
      {"Lower", "owner 7.6561198047313e+16 joined", "owner " + kRemoved + " joined"},
      {"Upper", "7.65611980473129E+16", kRemoved},
      {"AfterKeyWord", "steamid 7.6561198047313e+16", "steamid " + kRemoved},
      {"NoPlus", "id=7.656119804731e16;", "id=" + kRemoved + ";"},
      {"PaddedExponent", "7.6561198047313E+016", kRemoved},
      {"Csv", "Lydia,7.6561198047313e+16,3", "Lydia," + kRemoved + ",3"},
      // Other numbers in the same notation stay.
      {"OtherMantissa", "7.2e+16 bytes", "7.2e+16 bytes"},
      {"OtherExponent", "7.6561198047313e+15", "7.6561198047313e+15"},
      {"LongerExponent", "7.6561198047313e+161", "7.6561198047313e+161"},
      {"InsideNumber", "17.6561198047313e+16", "17.6561198047313e+16"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, {}), row.expected) << row.name;
}

// Account numbers that only the lines before them show for what they are: a CSV column named
// for them, and the keys of the friends block in localconfig.vdf.
TEST(SteamIdRedactionTest, AccountNumbersUnderTheirColumnOrInTheFriendsBlock) {
  const Case rows[] = {
      {"CsvColumn", "name,SteamID32,hours\nLydia,87047177,40\n\"Vex\",\"52079950\",3",
       "name,SteamID32,hours\nLydia," + kRemoved + ",40\n\"Vex\",\"" + kRemoved + "\",3"},
      {"SemicolonAndSpacedName", "Account ID;Name\n 87047177 ;Lydia",
       "Account ID;Name\n " + kRemoved + " ;Lydia"},
      {"TabsTwoColumns", "friend_id\tsteamid64\tlevel\n87047177\t" + kOther.id64 + "\t12",
       "friend_id\tsteamid64\tlevel\n" + kRemoved + "\t" + kRemoved + "\t12"},
      // A line after the table, or a table without such a column, keeps its numbers.
      {"TableEnds", "steamid,hours\n87047177,40\nloaded 3 plugins\n87047177,40",
       "steamid,hours\n" + kRemoved + ",40\nloaded 3 plugins\n87047177,40"},
      {"NoHeader", "name,hours\nLydia,87047177", "name,hours\nLydia,87047177"},
      {"FriendsBlock",
       "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n\t\t\"PersonaName\"\t\t\"x\"\n"
       "\t\t\"87047177\"\n\t\t{\n\t\t\t\"name\"\t\t\"Vex\"\n\t\t\t\"NameHistory\"\n"
       "\t\t\t{\n\t\t\t\t\"0\"\t\t\"Vex\"\n\t\t\t}\n\t\t}\n"
       "\t\t\"52079950\"\t\t{ \"name\" \"Lydia\" }\n\t}\n\t\"12345678\"\t\t\"1\"\n}",
       "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n\t\t\"PersonaName\"\t\t\"x\"\n"
       "\t\t\"" +
           kRemoved +
           "\"\n\t\t{\n\t\t\t\"name\"\t\t\"Vex\"\n\t\t\t\"NameHistory\"\n"
           "\t\t\t{\n\t\t\t\t\"0\"\t\t\"Vex\"\n\t\t\t}\n\t\t}\n"
           "\t\t\"" +
           kRemoved + "\"\t\t{ \"name\" \"Lydia\" }\n\t}\n\t\"12345678\"\t\t\"1\"\n}"},
      {"FriendsOpenedOnItsLine", "\"friends\" {\n\"87047177\" { }\n}\n\"87047177\" x",
       "\"friends\" {\n\"" + kRemoved + "\" { }\n}\n\"87047177\" x"},
      {"OtherBlock", "\"apps\"\n{\n\t\"489830\"\n\t{\n\t}\n}",
       "\"apps\"\n{\n\t\"489830\"\n\t{\n\t}\n}"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, {}), row.expected) << row.name;
}

TEST(SteamIdRedactionTest, TheIdsStructure) {
  const SteamIdParts parts = steam_id_parts(0x0110000105303C09ull);
  EXPECT_EQ(parts.universe, 1u);
  EXPECT_EQ(parts.type, 1u);
  EXPECT_EQ(parts.instance, 1u);
  EXPECT_EQ(parts.account, 0x05303C09u);
  EXPECT_EQ(steam_id_type_letter(parts.type), 'U');
  EXPECT_EQ(steam_id_type_letter(7), 'g');
  EXPECT_EQ(steam_id_type_letter(9), 'I');
  EXPECT_TRUE(is_individual_steam_id(76561198012345678ull));
  EXPECT_FALSE(is_individual_steam_id(0x0110000100000000ull));  // account 0
  EXPECT_FALSE(is_individual_steam_id(0x0110000800000001ull));  // no such instance
  EXPECT_FALSE(is_individual_steam_id(0x0510000100000001ull));  // no such universe
  EXPECT_FALSE(is_individual_steam_id(0x0170000000000001ull));  // a group
}

}  // namespace
}  // namespace noxar::crash_reports

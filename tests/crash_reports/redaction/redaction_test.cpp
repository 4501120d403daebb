// Redaction, line by line: what is dropped, what is replaced, what stays.

#include "crash_reports/redaction/redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store_fixture.hpp"

namespace noxar::crash_reports {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

const std::string kDropped = "[credential-bearing line removed]";

std::string redact(std::string_view text) {
  return redact_text(text, {});
}

std::string nul_split(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(1, '\0') + std::string(b);
}

class RedactionTable : public ::testing::TestWithParam<Case> {};

TEST_P(RedactionTable, Redacts) {
  EXPECT_EQ(redact(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RedactionTable,
    ::testing::Values(
        Case{"Empty", "", ""}, Case{"LoneNewline", "\n", ""},
        Case{"CrLfLines", "one\r\ntwo\r\n", "one\ntwo"},
        Case{"LastLineWithoutEnd", "one\ntwo", "one\ntwo"},
        Case{"EmptyLinesInside", "a\n\nb\n", "a\n\nb"},
        // Credential words anywhere, any case, also inside longer words.
        Case{"Password", "user PASSWORD was wrong", kDropped},
        Case{"PasswordInWord", "mypasswords.txt loaded", kDropped},
        Case{"Cookie", "set-Cookie header", kDropped},
        Case{"Authorization", "xAuthorizationy", kDropped}, Case{"Passwd", "/etc/passwd", kDropped},
        Case{"BearerWithBlank", "Bearer abc", kDropped},
        Case{"BearerWithoutBlank", "bearerless", "bearerless"},
        Case{"MasterKey", "master-key", kDropped}, Case{"ApiKey", "APIKEY", kDropped},
        Case{"PrivateKey", "private_key.pem", kDropped},
        Case{"ClientSecret", "client-secret", kDropped},
        Case{"SteamTicket", "Steam auth ticket sent", kDropped},
        Case{"SteamSession", "steam_session ok", kDropped},
        Case{"SessionToken", "session-token", kDropped},
        Case{"AccessToken", "accesstoken", kDropped},
        Case{"RefreshToken", "refresh_token", kDropped},
        Case{"AuthData", "auth-data-no-load written", kDropped},
        Case{"LiveTokenPrefix", "value nxh_live_abcdef", kDropped},
        Case{"TokenEquals", "token=abc", kDropped},
        Case{"QuotedSessionColon", "\"session_id\" : 5", kDropped},
        Case{"TicketSpaceEquals", "ticket = 12", kDropped},
        Case{"HotkeyColon", "hotkey: F5", "hotkey: F5"},
        Case{"KeyWithoutSeparator", "key pressed", "key pressed"},
        Case{"TokenQueryParameter", "see https://a.example/x?token=abc", kDropped},
        // Web addresses.
        Case{"UrlFull", "at https://user:pw@example.com:8443/p/q?x=1#f done",
             "at https://example.com:8443/[path removed] done"},
        Case{"UrlDefaultPort", "http://example.com:80/index", "http://example.com/[path removed]"},
        Case{"UrlNoPath", "https://example.com", "https://example.com/[path removed]"},
        Case{"UrlTrailingPunctuation", "(see http://h.example/a).",
             "(see http://h.example/[path removed]"},
        Case{"UrlBadIpv6", "http://[::1 end", "[URL removed] end"},
        Case{"UrlUpperScheme", "HTTPS://example.com/a", "https://example.com/[path removed]"},
        Case{"UrlHostLowered", "https://EXAMPLE.com/a", "https://example.com/[path removed]"},
        Case{"UrlQuotedEnd", "'http://a.example/b' ok", "'http://a.example/[path removed]' ok"},
        // User folders.
        Case{"WindowsUsers", "C:\\Users\\Anna\\Documents\\x.log",
             "%USERPROFILE%\\Documents\\x.log"},
        Case{"WindowsUsersSlashesCase", "d:/USERS/bob/a", "%USERPROFILE%/a"},
        Case{"DocumentsAndSettings", "C:\\Documents and Settings\\ann\\x", "%USERPROFILE%\\x"},
        Case{"HomeFolder", "/home/anna/.local/x", "%USERPROFILE%/.local/x"},
        Case{"MacUsersFolder", "mnt/Users/bob/Library", "mnt%USERPROFILE%/Library"},
        Case{"HomeCaseSensitive", "/HOME/anna/x", "/HOME/anna/x"},
        Case{"RootHome", "/root/.local/share/x", "%USERPROFILE%/.local/share/x"},
        Case{"RootHomeAlone", "cd /root", "cd %USERPROFILE%"},
        Case{"RootPrefixOfOtherFolder", "/rootfs/x", "/rootfs/x"},
        Case{"MediaFolder", "/media/anna/usb/x", "%USERPROFILE%/usb/x"},
        Case{"RunMediaFolder", "/run/media/anna/usb/x", "%USERPROFILE%/usb/x"},
        // Control characters inside a keyword, an address or a path hide nothing: they go first.
        Case{"NulInKeyword", nul_split("pass", "word=hunter2"), kDropped},
        Case{"C1InKeyword", "steam\xc2\x9fticket 1400abcd", kDropped},
        Case{"C1InBearer",
             "Bear\xc2\x90"
             "er abc",
             kDropped},
        Case{"NulInUrl", nul_split("https:/", "/a.example/private/path"),
             "https://a.example/[path removed]"},
        Case{"NulInHome", nul_split("/ho", "me/anna/x"), "%USERPROFILE%/x"},
        Case{"C1InSteamId",
             "7656119\xc2\x80"
             "8000000001",
             "[Steam ID removed]"},
        Case{"NulInEmail", nul_split("anna", "@example.org"), "[email removed]"},
        // Steam IDs.
        Case{"SteamId", "id 76561198000000001 seen", "id [Steam ID removed] seen"},
        Case{"SteamIdInLongerRun", "176561198000000001", "176561198000000001"},
        Case{"SteamIdFollowedByLetter", "76561198000000001x", "[Steam ID removed]x"},
        Case{"SteamIdTooShort", "7656119800000000", "7656119800000000"},
        // E-mail addresses.
        Case{"Email", "mail Anna.B+x@Mail.Example.org now", "mail [email removed] now"},
        Case{"EmailInUrl", "https://a.example/u/x@y.org", "https://a.example/[path removed]"},
        // Control characters go; those that end lines elsewhere end them here.
        Case{"Controls",
             std::string("a\0b\rc\x1b"
                         "d\te\x7f",
                         11) +
                 "\xc2\x85" + "f",
             "ab\ncd\te\nf"}),
    [](const auto& info) { return std::string(info.param.name); });

// What real game, mod and launcher logs hold: each class as written plainly and as a JSON, C or
// Python string escapes it.
const Case kRealLines[] = {
    // Windows user folders: blanks in the name, any run of slashes and backslashes, with or
    // without a drive, "Users" in any case, and drives as other systems mount them.
    {"ProfileWithBlank", R"(C:\Users\Jane Doe\Documents\x.log)",
     R"(%USERPROFILE%\Documents\x.log)"},
    {"ProfileEscaped", R"(C:\\Users\\Jane\\Documents\\x.log)",
     R"(%USERPROFILE%\\Documents\\x.log)"},
    {"ProfileEscapedWithBlank", R"({"path":"C:\\Users\\Jane Doe\\AppData"})",
     R"({"path":"%USERPROFILE%\\AppData"})"},
    {"ProfilePythonRepr", R"(open('C:\\Users\\Jane Doe'))", R"(open('%USERPROFILE%'))"},
    {"ProfileMixedSeparators", R"(c:/USERS\\jane//x)", R"(%USERPROFILE%//x)"},
    {"ProfileWithoutDrive", R"(\Users\Jane\x)", R"(%USERPROFILE%\x)"},
    {"ProfileEscapedSlashes", R"("C:\/Users\/Jane Doe\/x")", R"("%USERPROFILE%\/x")"},
    {"ProfileOnWsl", "/mnt/c/Users/Jane Doe/x", "%USERPROFILE%/x"},
    {"ProfileOnMsys", "/c/Users/Jane/x", "%USERPROFILE%/x"},
    {"ProfileNameToLineEnd", R"(cd C:\Users\Jane Doe)", "cd %USERPROFILE%"},
    {"ProfileNameToQuote", R"("C:\Users\Jane Doe" loaded)", R"("%USERPROFILE%" loaded)"},
    // UNC paths: the machine's name goes, the share stands for the drive and stays.
    {"UncAdminShare", R"(\\DESKTOP-ABC1234\C$\Users\Jane Doe\Documents\x.log)",
     R"(\\[name removed]\C$\%USERPROFILE%\Documents\x.log)"},
    {"UncEscaped", R"({"p":"\\\\DESKTOP-ABC1234\\C$\\Users\\jane\\x"})",
     R"({"p":"\\\\[name removed]\\C$\\%USERPROFILE%\\x"})"},
    {"UncShareWithoutProfile", R"(loading \\nas-01.lan\games\Skyrim\Data)",
     R"(loading \\[name removed]\games\Skyrim\Data)"},
    {"UncLongPath", R"(\\?\UNC\GAMING-PC\D$\Users\jane\x)",
     R"(\\?\UNC\[name removed]\D$\%USERPROFILE%\x)"},
    {"UncWslHome", R"(\\wsl$\Ubuntu\home\jane\.steam)", R"(\\wsl$\Ubuntu\%USERPROFILE%\.steam)"},
    // A Windows program on Linux sees the home folder as a drive path.
    {"WineHome", R"(Z:\home\jane\.steam\x)", R"(%USERPROFILE%\.steam\x)"},
    {"WineHomeEscaped", R"("Z:\\home\\jane\\x")", R"("%USERPROFILE%\\x")"},
    {"HomeEscapedSlashes", R"("\/home\/jane\/x")", R"("%USERPROFILE%\/x")"},
    {"WineRoot", R"(Z:\root\x)", R"(%USERPROFILE%\x)"},
    // Keys named for a secret at either end of a compound name.
    {"CompoundKeyEscaped", R"({\"id_token\":\"eyJhbGciOiJIUzI1NiJ9\"})", kDropped},
    {"CamelKeyQuoted", R"("userToken": "9fQ2xLm7Za")", kDropped},
    {"CompoundKeyAndValue", "license_key ABCD-EFGH", kDropped},
    {"HeaderName", "X-Auth-Token: 7b3f", kDropped},
    {"KeyWithDigit", "token2=abc", kDropped},
    // Web addresses: any letter case, JSON-escaped slashes, and socket and file-transfer schemes.
    {"UrlUpperCase", "HTTPS://Example.com/reset/abc", "https://example.com/[path removed]"},
    {"UrlEscaped", R"({"url":"https:\/\/host.example\/reset\/abc"})",
     R"({"url":"https://host.example/[path removed]"})"},
    {"UrlEscapedQuote", R"({\"u\":\"http:\/\/h.example\/x\"})",
     R"({\"u\":\"http://h.example/[path removed]\"})"},
    {"UrlWebSocket", "ws://127.0.0.1:9/socket/abc", "ws://127.0.0.1:9/[path removed]"},
    {"UrlSecureWebSocket", "WSS://h.example/live?x=1", "wss://h.example/[path removed]"},
    {"UrlFileTransfer", "ftp://h.example/pub/x", "ftp://h.example/[path removed]"},
    // E-mail addresses with non-ASCII letters.
    {"EmailNonAscii",
     "from j\xc3\xbcrgen@b\xc3\xbc"
     "cherei.example today",
     "from [email removed] today"},
    {"EmailNonAsciiEscaped",
     R"({"mail":"j)"
     "\xc3\xbcrgen@b\xc3\xbc"
     R"(cherei.example"})",
     R"({"mail":"[email removed]"})"},
    // Steam IDs wherever no other digit touches them.
    {"SteamIdInFileName", "save_76561198012345678ess.sav", "save_[Steam ID removed]ess.sav"},
    {"SteamIdInKey", "steamid76561198012345678", "steamid[Steam ID removed]"},
    {"SteamIdEscaped", R"({"steamid":"76561198012345678"})", R"({"steamid":"[Steam ID removed]"})"},
    // Private keys: the block from BEGIN to END gives way to one marker line.
    {"PrivateKeyBlock",
     "before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nAbCd==\n"
     "-----END RSA PRIVATE KEY-----\nafter",
     "before\n[private key removed]\nafter"},
    {"PrivateKeyEscaped",
     R"({"pem":"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADAN\n-----END PRIVATE KEY-----\n"})"
     "\nafter",
     "[private key removed]\nafter"},
    {"PrivateKeyWithoutEnd", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\nrest",
     "[private key removed]"},
    // Line ends of every kind end a line before anything is matched, so no run of digits forms.
    {"CarriageReturn", "76561198012345678\r2026-12-17", "[Steam ID removed]\n2026-12-17"},
    {"VerticalTab", "76561198012345678\v2026", "[Steam ID removed]\n2026"},
    {"FormFeed", "76561198012345678\f2026", "[Steam ID removed]\n2026"},
    {"NextLine",
     "76561198012345678\xc2\x85"
     "2026",
     "[Steam ID removed]\n2026"},
    {"LineSeparator",
     "76561198012345678\xe2\x80\xa8"
     "2026",
     "[Steam ID removed]\n2026"},
    {"ParagraphSeparator",
     "76561198012345678\xe2\x80\xa9"
     "2026",
     "[Steam ID removed]\n2026"},
    // Invisible format characters are removed like controls.
    {"ZeroWidthSpace", "pass\xe2\x80\x8bword=x", kDropped},
    {"ZeroWidthNonJoiner",
     "7656119\xe2\x80\x8c"
     "8012345678",
     "[Steam ID removed]"},
    {"ZeroWidthJoiner",
     "C:\\Us\xe2\x80\x8d"
     "ers\\Jane\\x",
     "%USERPROFILE%\\x"},
    {"WordJoiner", "jane\xe2\x81\xa0@example.org", "[email removed]"},
    {"ByteOrderMarkInside", "id_\xef\xbb\xbftoken=q7Xv9Lm2Rt", kDropped},
    {"SoftHyphen", "https:/\xc2\xad/h.example/x", "https://h.example/[path removed]"},
};

// What is no user folder, secret or identifier comes out as it went in.
const char* const kKeptLines[] = {
    R"(C:\Program Files (x86)\Steam\steamapps\common\Skyrim Special Edition\SkyrimSE.exe)",
    R"(Data\Textures\actors\character\male\body.dds)",
    R"(C:\Users\Public\Documents\x.log)",
    R"(C:\\Users\\Public\\Documents)",
    R"(C:\Users\Default\AppData\Local)",
    R"(C:\Users\All Users\Microsoft)",
    R"(C:\Documents and Settings\Default User\x)",
    // Every Proton prefix has the same account, nobody's name.
    "pfx/drive_c/users/steamuser/Documents/My Games/Skyrim Special Edition/SKSE/skse64.log",
    R"(C:\users\steamuser\AppData\Local)",
    // UNC paths to no machine of the player's, and the device and long-path prefixes.
    R"(\\localhost\C$\Games)",
    R"(\\127.0.0.1\mods\x.esp)",
    R"(\\wsl.localhost\Ubuntu\usr\share)",
    R"(\\.\pipe\discord-ipc-0)",
    R"(\\?\C:\Games\Skyrim)",
    // A JSON-escaped path from the root is no UNC path.
    R"("\\Data\\Textures\\x.dds")",
    "/usr/share/games/x",
    "-----BEGIN CERTIFICATE-----",
    "176561198012345678 items",
    "https://example.com/[path removed]",
    "session started, key pressed",
};

class RealLogLines : public ::testing::TestWithParam<Case> {};

TEST_P(RealLogLines, AreRedacted) {
  EXPECT_EQ(redact(GetParam().input), GetParam().expected);
}

// The same lines inside a UTF-16 log of either byte order: decoded first, redacted alike.
TEST_P(RealLogLines, AreRedactedInUtf16Logs) {
  const std::string le = "\xff\xfe" + testing::utf16le(GetParam().input);
  const std::string be = "\xfe\xff" + testing::utf16be(GetParam().input);
  EXPECT_EQ(redact(decode_log(le, log_encoding(le))), GetParam().expected);
  EXPECT_EQ(redact(decode_log(be, log_encoding(be))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Classes, RealLogLines, ::testing::ValuesIn(kRealLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RedactionTest, WhatIsNoSecretIsKept) {
  for (const char* line : kKeptLines) EXPECT_EQ(redact(line), line);
}

// Layer two: what has a secret's shape. A key whose name begins at a word's start with a secret's
// word and is followed by ":" or "=" condemns its line whatever the value; every other key whose
// name holds a secret's word condemns it only with a value that looks like a secret.
TEST(RedactionTest, SecretsByTheirShape) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
      "XgL0";
  const Case rows[] = {
      // Names that begin with a key word, any value.
      {"SessionIdAnyValue", "sessionid=5", kDropped},
      {"AuthCode", "authcode=1234", kDropped},
      {"TokensArray", R"("tokens": [)", kDropped},
      {"SecretsObject", R"("secrets": {"a": 1})", kDropped},
      {"CredentialsColon", "Credentials: name / value", kDropped},
      {"KeyboardColon", "keyboard: us", kDropped},
      // Names that hold a key word elsewhere, with a value that looks like a secret, after every
      // separator a log uses.
      {"CamelEquals", "userToken=Zx81qLm0Vt", kDropped},
      {"SnakeColon", "discord_bot_token: zq81kd7xPq", kDropped},
      {"FatArrow", "'api_signature' => 'a9F0c3Lk1mZq'", kDropped},
      {"CsvComma", "steamKey,Vb7Rt2Kq9Ws4", kDropped},
      {"Tab", "license_key\tQ7ZL-M4XA-9KPD", kDropped},
      {"CompoundBlank", "RefreshCookie 7f3e9a1b2c4d", kDropped},
      {"LongBlobAfterWord", "ticket AAAAB3NzaC1yc2EAAAADAQABAAABAQC7", kDropped},
      {"PwdValue", "db_pwd=Xk9vTr0ub4d", kDropped},
      {"ShortPassword", "dbPwd:hunter2", kDropped},
      {"ShortPasswordCompound", "mail_pass = s3cret!", kDropped},
      // Token shapes on their own.
      {"JsonWebToken", "got " + jwt + " back", kDropped},
      {"JsonWebTokenEscaped", R"({\"jwt\":\")" + jwt + R"(\"})", kDropped},
      {"BasicCredentials", "Basic dXNlcjpwYXNzd29yZA9x", kDropped},
      {"BearerValue", "bearer 7b3f9e1d2c4a", kDropped},
      // Near misses: a name holding a key word with a plain word, a short number, a file name or
      // nothing after it; a blank after a one-part name with a short value.
      {"CompoundPlainWord", "SessionManager initialized", "SessionManager initialized"},
      {"CompoundShortNumber", "Animation KeyFrame 12 of 40 applied",
       "Animation KeyFrame 12 of 40 applied"},
      {"EndingKeyShortNumber", "[Settings] iToggleKey = 157", "[Settings] iToggleKey = 157"},
      {"FileName", "plugin Secret_Passages.esp loaded", "plugin Secret_Passages.esp loaded"},
      {"ValueIsFileName", "ModKey=Secret_Passages.esp", "ModKey=Secret_Passages.esp"},
      {"OneWordBlankShortValue", "ticket 7 queued", "ticket 7 queued"},
      {"BasicPlainWord", "Basic settings loaded", "Basic settings loaded"},
      {"NoJsonWebToken", "eyJ.eyJ.x", "eyJ.eyJ.x"},
      {"VersionValue", "DoorKey=1.6.1170.0", "DoorKey=1.6.1170.0"},
      {"RenderPass", "render pass: shadow2", "render pass: shadow2"},
      {"Bypass", "bypass = true", "bypass = true"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact(row.input), row.expected) << row.name;
}

// A key with an empty value takes the line after it, where a value stands, with it.
TEST(RedactionTest, AValueOnTheLineAfterAnEmptyKey) {
  EXPECT_EQ(redact("password:\n  hunter2\nnext"), kDropped + "\n" + kDropped + "\nnext");
  EXPECT_EQ(redact("\"access_token\":\n\"q8ZxLk2Vb7\",\nok"), kDropped + "\n" + kDropped + "\nok");
  EXPECT_EQ(redact("userToken =\n9fQ2xLm7Za\nok"), kDropped + "\n" + kDropped + "\nok");
  // An empty line between keeps the key's next line.
  EXPECT_EQ(redact("token:\n\nkept"), kDropped + "\n\nkept");
  // An array or object the key opens goes whole, nested ones and brackets in strings counted.
  EXPECT_EQ(
      redact("{\n  \"tokens\": [\n    \"q8ZxLk2Vb7\",\n    \"a]b\"\n  ],\n  \"n\": 1\n}"),
      "{\n" + kDropped + "\n" + kDropped + "\n" + kDropped + "\n" + kDropped + "\n  \"n\": 1\n}");
  std::string six_dropped;
  for (int i = 0; i < 6; ++i) six_dropped += kDropped + "\n";
  EXPECT_EQ(redact("secrets: {\n  a: {\n    b: Zx81qLm0Vt\n  }\n  c: 9fQ2xLm7Za\n}\nafter"),
            six_dropped + "after");
}

// Names, addresses and accounts written in forms beyond the fixed patterns.
TEST(RedactionTest, ShapesReplacedByMarkers) {
  const Case rows[] = {
      {"AddressWithoutScheme", "connect 127.0.0.1:7777/connect?sig=ab12",
       "connect 127.0.0.1:7777/[path removed]"},
      {"AddressBareQuery", "to 127.0.0.1:7777?room=5", "to 127.0.0.1:7777/[path removed]"},
      {"WebhookWithoutScheme", "post discord.com/api/webhooks/123/abc ok",
       "post discord.com/[path removed] ok"},
      {"RequestLineState", "GET /api/users/launcher/status?state=Zq8Lm3Xp7Rt2Vw9N HTTP/1.1",
       "GET /[path removed] HTTP/1.1"},
      {"RequestLineUserFolder", "POST /upload/C:/Users/jkowalski/save.ess HTTP/1.1",
       "POST /[path removed] HTTP/1.1"},
      {"RequestLineHashInQuery", "GET /files?c=9c1f0e7d2b3a4c5d6e7f80912a3b4c5d HTTP/1.1",
       "GET /[path removed] HTTP/1.1"},
      {"RequestLineKeepsPath", "HTTP 200 GET /manifest.json 84 ms",
       "HTTP 200 GET /manifest.json 84 ms"},
      {"RequestLineKeepsHashedFile",
       "GET "
       "/api/resources/download/9c1f0e7d2b3a4c5d6e7f80912a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d "
       "HTTP/1.1",
       "GET "
       "/api/resources/download/9c1f0e7d2b3a4c5d6e7f80912a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d "
       "HTTP/1.1"},
      {"RequestLineKeepsPlainQuery", "GET /api/launcher/manifest?lang=de&v=3 HTTP/1.1",
       "GET /api/launcher/manifest?lang=de&v=3 HTTP/1.1"},
      {"LocationHeader", "Location: /reset/ab12?x=1", "Location: /[path removed]"},
      {"LocationHostPath", "location: host.example.com/a/b",
       "location: host.example.com/[path removed]"},
      {"UserNameVariable", "USERNAME=jkowalski", "USERNAME=[name removed]"},
      {"UserVariableQuoted", R"(env "USER": "jkowalski")", R"(env "USER": "[name removed]")"},
      {"DomainAccount", R"(running as DESKTOP-7QJ1K2L\jkowalski)", "running as [name removed]"},
      {"DomainAccountEscaped", R"({"user":"DESKTOP-7QJ1K2L\\jkowalski"})",
       R"({"user":"[name removed]"})"},
      {"AzureAccount", R"(AzureAD\JaneDoe signed in)", "[name removed] signed in"},
      {"SecurityId", "owner S-1-5-21-3623811015-3361044348-30300820-1013 ok",
       "owner [SID removed] ok"},
      {"PercentEncodedEmail", "mail=jane.doe%40example.org&x", "mail=[email removed]&x"},
      {"UnicodeEscapedEmail", R"({"m":"jane\u0040example.org"})", R"({"m":"[email removed]"})"},
      {"PercentEncodedProfile", "path=C%3A%5CUsers%5Cjkowalski%5CDocuments",
       "path=%USERPROFILE%%5CDocuments"},
      {"PercentEncodedHome", "p=%2Fhome%2Fjkowalski%2Fgames", "p=%USERPROFILE%%2Fgames"},
      {"FileAddressKeepsScheme", "file:///home/jkowalski/x.txt", "file://%USERPROFILE%/x.txt"},
      {"TabEndsProfile", "C:\\Users\\jane\tloaded", "%USERPROFILE%\tloaded"},
      // Near misses.
      {"PathIsNoDomainAccount", R"(Data\SKSE\Plugins\x.dll)", R"(Data\SKSE\Plugins\x.dll)"},
      {"PathPartIsNoDomainAccount", R"(C:\Games\SKSE64\loader)", R"(C:\Games\SKSE64\loader)"},
      {"BuiltInAccount", R"(NT AUTHORITY\SYSTEM)", R"(NT AUTHORITY\SYSTEM)"},
      {"BuiltInSid", "S-1-5-18 SYSTEM", "S-1-5-18 SYSTEM"},
      {"ArchivePath", "Skyrim - Textures0.bsa/textures/x.dds",
       "Skyrim - Textures0.bsa/textures/x.dds"},
      {"RelativePath", "meshes/armor/iron.nif", "meshes/armor/iron.nif"},
      {"MediaNotHome", "/usr/share/media/x", "/usr/share/media/x"},
      {"VersionSlash", "v1.6.1170/notes", "v1.6.1170/notes"},
      {"DottedVersionSlash", "version 1.6.640.0/notes", "version 1.6.640.0/notes"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact(row.input), row.expected) << row.name;
}

// Layer three: ordinary lines of the game, its script extender, mods, Steam, Proton and web
// libraries come out as they went in, however many key words they hold.
TEST(RedactionTest, OrdinaryLinesStayUnchanged) {
  const char* const lines[] = {
      "SessionManager initialized",
      "AuthRequest sent",
      "Animation KeyFrame 12 of 40 applied",
      "[Settings] iToggleKey = 157",
      "plugin Secret_Passages.esp loaded",
      "Property DoorKey on script DoorScript attached to (0001A2B3) cannot be bound",
      "SKSE64 runtime: initialize (version = 2.2.6 01060640 1D9B6B5F2A34, 64 bit)",
      "plugin TokenCounter.dll (00000001 TokenCounter 00010000) loaded correctly",
      "[Info] Hotkey F5 pressed, quicksave",
      "steam_appid 489830 found",
      "fsync: up and running.",
      "wine: using kernel write watches, use_kernel_writewatch 1.",
      "info:  DXVK: v2.3",
      "KeyboardLayout 00000409",
      "SecretChest.esp: 12 records",
      "Passage of time: 3 days",
      "Loading archive 'Skyrim - Textures0.bsa'",
      "pressed key 42",
      "authored by Bethesda",
  };
  for (const char* line : lines) EXPECT_EQ(redact(line), line);
}

// Redacting a redacted text changes nothing, for every line above and for what replacements
// bring together.
TEST(RedactionTest, RedactingTwiceChangesNothing) {
  std::vector<std::string> texts;
  for (const Case& c : kRealLines) texts.push_back(c.input);
  texts.push_back("https://76561198012345678.example/x");
  texts.push_back(std::string(2040, 'x') + " 765611980123456789");
  texts.push_back(std::string(2047, 'x') + " a@b.cd9");
  texts.push_back("a\n\n\n");
  // A table whose rows a replacement changes: read as it comes out, in both passes.
  texts.push_back("steamid,x\nhttps://h.test/a,b\n87047177,1");
  texts.push_back("steamid,x\n87047177,https://h.test/a,b\n87047177,1");
  texts.push_back("steamid,x\n" + std::string(2040, 'x') + ",87047177");
  for (const std::string& text : texts) {
    const std::string once = redact(text);
    EXPECT_EQ(redact(once), once) << text;
  }
}

TEST(RedactionTest, KeepsTheFirst1500Lines) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "line " + std::to_string(i) + "\n";
  const std::string out = redact(input);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1499);
  EXPECT_TRUE(out.ends_with("line 1499"));
}

TEST(RedactionTest, CutsLinesTo2048Characters) {
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "\xc3\xa9";  // two bytes, one character
  const std::string out = redact(line + "\n" + std::string(3000, 'x'));
  EXPECT_EQ(out, [] {
    std::string first;
    for (int i = 0; i < 2048; ++i) first += "\xc3\xa9";
    return first + "\n" + std::string(2048, 'x');
  }());
}

TEST(RedactionTest, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(redact("a\xff"
                   "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(RedactionTest, UnicodeAwareClasses) {
  // Non-ASCII letters are word characters: no word boundary between them and "key".
  EXPECT_EQ(redact("\xc3\xa9key: 1"), "\xc3\xa9key: 1");
  // A no-break space is white space for the bearer rule.
  EXPECT_EQ(redact("bearer\xc2\xa0x"), kDropped);
  // Arabic-Indic digits are digits but not the Steam ID's ASCII prefix.
  EXPECT_EQ(redact("7656119\xd9\xa1\xd9\xa2"), "7656119\xd9\xa1\xd9\xa2");
}

// The user's own home folder is redacted wherever it lies, not only where the patterns look.
TEST(RedactionTest, TheUsersOwnHomeFolders) {
  PlayerValues player;
  player.homes = {"/srv/players/anna", "/srv/players/anna/nested"};
  const KnownValues known(player);
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"loaded /srv/players/anna/.local/share/x.esp", "loaded %USERPROFILE%/.local/share/x.esp"},
      {"home is /srv/players/anna", "home is %USERPROFILE%"},
      {"/srv/players/anna/nested/y", "%USERPROFILE%/y"},
      {"/srv/players/annabel/x", "/srv/players/annabel/x"},
      {"/srv/players/an" + std::string(1, '\0') + "na/x", "%USERPROFILE%/x"},
      {"a /srv/players/anna b /srv/players/anna", "a %USERPROFILE% b %USERPROFILE%"},
      // As a Windows program on Linux, an escaping log and an address write it.
      {R"(Z:\srv\players\anna\x.esp)", R"(%USERPROFILE%\x.esp)"},
      {R"("Z:\\srv\\players\\anna\\x")", R"("%USERPROFILE%\\x")"},
      {R"("\/srv\/players\/anna\/x")", R"("%USERPROFILE%\/x")"},
      {"p=%2Fsrv%2Fplayers%2Fanna%2Fx", "p=%USERPROFILE%%2Fx"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.input, known), c.expected) << c.input;
  EXPECT_EQ(redact("/srv/players/anna/x"), "/srv/players/anna/x");
}

// Layer one: the values the launcher knows about the player, in every form logs write them.
TEST(RedactionTest, KnownValuesInEveryForm) {
  PlayerValues player;
  player.names = {"J\xc3\xbcrgen Quell", "quillhost", "Lydia", "Max", "deck"};
  player.emails = {"anna.k@mail.test"};
  player.secrets = {"tok_5f8e2a9c1b7d"};
  player.steam_ids = {76561198012345678ull};
  const KnownValues known(player);
  const std::string name = "[name removed]";
  const Case rows[] = {
      // Names: any letter case, JSON-escaped, percent-encoded, as whole words only.
      {"NamePlain", "persona J\xc3\xbcrgen Quell joined", "persona " + name + " joined"},
      {"NameUpper", "J\xc3\x9cRGEN QUELL", name},
      {"NameLower", "by j\xc3\xbcrgen quell.", "by " + name + "."},
      {"NameJsonEscaped", R"({"n":"J\u00fcrgen Quell"})", R"({"n":")" + name + R"("})"},
      {"NamePercentEncoded", "?n=J%C3%BCrgen%20Quell&x=1", "?n=" + name + "&x=1"},
      {"NamePercentPlus", "n=j%c3%bcrgen+quell", "n=" + name},
      {"HostName", "host QUILLHOST up", "host " + name + " up"},
      {"HostNameInAddress", "http://quillhost:8080/x", "http://" + name + ":8080/[path removed]"},
      {"NameAfterEscape", R"(said \nLydia)", R"(said \n)" + name},
      {"NameInsideWord", "Lydiana and quillhosts", "Lydiana and quillhosts"},
      {"ShortName", "Max speed", "Max speed"},
      {"GenericName", "deck mode", "deck mode"},
      // E-mail: any case, percent-encoded, escaped "@".
      {"EmailUpper", "ANNA.K@MAIL.TEST", "[email removed]"},
      {"EmailPercent", "m=anna.k%40mail.test", "m=[email removed]"},
      {"EmailUnicodeAt", R"(anna.k\u0040mail.test)", "[email removed]"},
      // The Steam ID in all its forms.
      {"Steam64", "id 76561198012345678", "id [Steam ID removed]"},
      {"AccountId", "account 52079950 ok", "account [Steam ID removed] ok"},
      {"AccountIdInLongerNumber", "1520799501", "1520799501"},
      {"SteamThree", "[U:1:52079950]", "[Steam ID removed]"},
      {"SteamTwo", "STEAM_0:0:26039975", "[Steam ID removed]"},
      {"SteamTwoUniverseOne", "steam_1:0:26039975", "[Steam ID removed]"},
      {"SteamHex", "0x1100001031AAD4E", "[Steam ID removed]"},
      {"SteamHexInHash", "a1100001031aad4e0", "a1100001031aad4e0"},
      // A token the launcher holds drops its line, also escaped or encoded.
      {"Token", "x tok_5f8e2a9c1b7d y", kDropped},
      {"TokenPercent", "q=tok_5f8e2a9c1b7d", kDropped},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, known), row.expected) << row.name;
}

// Learned names as Windows programs, web pages and other writers put them into logs, and the
// same run's tokens wherever and however they stand; ordinary lines around them stay.
TEST(RedactionTest, LearnedValuesInTheFormsOtherWritersUse) {
  PlayerValues player;
  // A persona with accents and a ligature, and a chosen name of one word.
  player.names = {"S\xc3\xa9raphine V\xc5\x93lund", "\xc3\x86lfrida"};
  player.secrets = {"ses-7Hq2Lp9Xw4Zr8Nt3Vb6Mk1Jd5Fg0",
                    "140000006a8b1f0c33e2a1b70100100145c26b5f"};
  const KnownValues known(player);
  const std::string name = "[name removed]";
  const Case rows[] = {
      {"Decomposed", "persona Se\xcc\x81raphine V\xc5\x93lund ready",
       "persona " + name + " ready"},
      {"NoBreakSpace", "S\xc3\xa9raphine\xc2\xa0V\xc5\x93lund", name},
      {"NarrowNoBreakSpaceUpper", "S\xc3\x89RAPHINE\xe2\x80\xafV\xc5\x92LUND", name},
      {"TabAndSpaces", "<td>S\xc3\xa9raphine \t V\xc5\x93lund</td>", "<td>" + name + "</td>"},
      {"NamedReferences", "<b>S&eacute;raphine&nbsp;V&oelig;lund</b>", "<b>" + name + "</b>"},
      {"NumericReferences", "title=\"S&#233;raphine V&#x153;lund\"", "title=\"" + name + "\""},
      {"AccentsLeftOff", "player Seraphine Voelund joined", "player " + name + " joined"},
      {"Windows1252", "C:\\Games\\S\xe9raphine V\x9clund\\save.ess",
       "C:\\Games\\" + name + "\\save.ess"},
      {"ChosenNameWindows1252", "name=\xc6lfrida;", "name=" + name + ";"},
      {"ChosenNameReference", "&AElig;lfrida says hi", name + " says hi"},
      {"ChosenNameFolded", "AELFRIDA", name},
      // Tokens inside longer words and in their other spellings.
      {"TokenInsideWord", "restoring sess_ses-7Hq2Lp9Xw4Zr8Nt3Vb6Mk1Jd5Fg0", kDropped},
      {"TicketAfterPrefix", "buffer 0x140000006A8B1F0C33E2A1B70100100145C26B5F", kDropped},
      {"TicketGrouped", "14 00 00 00 6a 8b 1f 0c 33 e2 a1 b7 01 00 10 01 45 c2 6b 5f", kDropped},
      {"TicketBase64", "FAAAAGqLHwwz4qG3AQAQAUXCa18=", kDropped},
      {"SessionBase64", "c2VzLTdIcTJMcDlYdzRacjhOdDNWYjZNazFKZDVGZzA=", kDropped},
      // Ordinary lines beside them.
      {"Papyrus", "[12/18/2026 - 10:42:07AM] warning: Property Seraph on script X not bound",
       "[12/18/2026 - 10:42:07AM] warning: Property Seraph on script X not bound"},
      {"FormId", "Lund (0001A2B3) placed", "Lund (0001A2B3) placed"},
      {"Hash", "sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SeventeenDigits", "frame 13410345678901234", "frame 13410345678901234"},
      {"Server", "joined 127.0.0.1:7777 (1.6.1170.0)", "joined 127.0.0.1:7777 (1.6.1170.0)"},
      {"Ampersand", "Salt & Pepper &amp; co", "Salt & Pepper &amp; co"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, known), row.expected) << row.name;
}

TEST(RedactUrlTest, OriginAndMarker) {
  EXPECT_EQ(redact_url("https://example.com:443/x"), "https://example.com/[path removed]");
  EXPECT_EQ(redact_url("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/[path removed]");
  EXPECT_EQ(redact_url("http://[::1]:9/x"), "http://[::1]:9/[path removed]");
  EXPECT_EQ(redact_url("http://"), "[URL removed]");
  EXPECT_EQ(redact_url("http://exa mple"), "[URL removed]");
  // A host written longer than any name a resolver takes.
  std::string labels;
  for (int i = 0; i < 338; ++i) labels += "\xc3\xa4.";
  EXPECT_EQ(redact_url("http://" + labels + "x/p"), "[URL removed]");
  EXPECT_EQ(redact_url("http://user:pw@" + labels.substr(0, 999) + "x/p").substr(0, 15),
            "http://xn--4ca.");
  EXPECT_EQ(redact_url("http://" + std::string(1012, 'a') + "/p"),
            "http://" + std::string(1012, 'a') + "/[path removed]");
}

}  // namespace
}  // namespace noxar::crash_reports

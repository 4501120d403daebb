// Redaction, line by line: what is dropped, what is replaced, what stays.

#include "crash_reports/redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {
namespace {

// Runs sample text through the redactor and compares the result with the exact text expected. A
// parameterized table covers the single-line rules, one generated test per row, with a helper that
// passes no home folders. The tests after it cover what a table row shows badly: the limits on
// lines and characters, invalid bytes, Unicode letters and blanks, home folders handed in by the
// caller, and the address function called directly. The rows also fix an order: control characters
// go before any rule looks at the text, so a keyword split by one is still found.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// The marker replaces the whole line, not just the keyword: "user PASSWORD was wrong" leaves
// neither "user" nor "wrong" behind.
const std::string kDropped = "[credential-bearing line removed]";

// The empty list means no known home folders, so a table row can match only the general path
// patterns.
std::string redact(std::string_view text) {
  return redact_text(text, {});
}

// Adds the zero byte as a string of length one. Written inside a plain literal it would end the
// text there, because the conversion from a character pointer stops at the first zero.
std::string nul_split(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(1, '\0') + std::string(b);
}

class RedactionTable : public ::testing::TestWithParam<Case> {};

TEST_P(RedactionTable, Redacts) {
  EXPECT_EQ(redact(GetParam().input), GetParam().expected);
}

// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. Expected text has no final line break, since lines are joined and not terminated. A
// Steam ID has to stand alone as 17 digits: the rows with 18 digits, with 16, or with a letter
// behind stay as they are. In the Controls row the length 11 covers the ten written characters and
// the literal's own closing zero; of the control characters there, the tab alone survives.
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
        Case{"KeyboardColon", "keyboard: us", kDropped},
        Case{"AuthorColon", "author: someone", kDropped},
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
        Case{"UrlUpperScheme", "HTTPS://example.com/a", "HTTPS://example.com/a"},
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
        Case{"NelInBearer",
             "Bear\xc2\x85"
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
        Case{"SteamIdFollowedByLetter", "76561198000000001x", "76561198000000001x"},
        Case{"SteamIdTooShort", "7656119800000000", "7656119800000000"},
        // E-mail addresses.
        Case{"Email", "mail Anna.B+x@Mail.Example.org now", "mail [email removed] now"},
        Case{"EmailInUrl", "https://a.example/u/x@y.org", "https://a.example/[path removed]"},
        // Control characters.
        Case{"Controls",
             std::string("a\0b\rc\x1b"
                         "d\te\x7f",
                         11) +
                 "\xc2\x85" + "f",
             "abcd\tef"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactionTest, KeepsTheFirst1500Lines) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "line " + std::to_string(i) + "\n";
  const std::string out = redact(input);
  // 1500 lines joined by line breaks hold 1499 of them; a count of 1500 would mean a break after
  // the last line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1499);
  EXPECT_TRUE(out.ends_with("line 1499"));
}

// The limit counts characters, not bytes: 2048 two-byte letters stay as 4096 bytes. Cutting at
// 2048 bytes would keep 1024 of them. The second line shows that the limit starts anew for the
// next line.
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

// The byte 0xff cannot occur in UTF-8, and U+FFFD, three bytes long, takes its place. The literals
// are split because "b" is a hex digit and would otherwise be read as part of the escape before
// it.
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
  // The second folder lies inside the first and is listed after it. The longer match has to win
  // whatever the list order, or "/srv/players/anna/nested/y" would become
  // "%USERPROFILE%/nested/y".
  const std::vector<std::string> homes = {"/srv/players/anna", "/srv/players/anna/nested"};
  // Hides the outer Case inside this test; these rows need no name.
  struct Case {
    std::string input;
    std::string expected;
  };
  // A home folder matches as a whole path part, so the longer name "annabel" is left alone. The
  // row with the zero byte matches because control characters are gone before the folders are
  // compared.
  const Case cases[] = {
      {"loaded /srv/players/anna/.local/share/x.esp", "loaded %USERPROFILE%/.local/share/x.esp"},
      {"home is /srv/players/anna", "home is %USERPROFILE%"},
      {"/srv/players/anna/nested/y", "%USERPROFILE%/y"},
      {"/srv/players/annabel/x", "/srv/players/annabel/x"},
      {"/srv/players/an" + std::string(1, '\0') + "na/x", "%USERPROFILE%/x"},
      {"a /srv/players/anna b /srv/players/anna", "a %USERPROFILE% b %USERPROFILE%"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.input, homes), c.expected) << c.input;
  // The same path without the list stays unchanged, which proves that the rows above are redacted
  // through the list and not by a general pattern.
  EXPECT_EQ(redact_text("/srv/players/anna/x", {}), "/srv/players/anna/x");
}

// A port is dropped when it is the default of its scheme, as 443 is for https, and kept otherwise.
// The path marker appears even where the path is just a slash. An address without a usable host
// gives no origin to keep, so the whole of it is replaced.
TEST(RedactUrlTest, OriginAndMarker) {
  EXPECT_EQ(redact_url("https://example.com:443/x"), "https://example.com/[path removed]");
  EXPECT_EQ(redact_url("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/[path removed]");
  EXPECT_EQ(redact_url("http://[::1]:9/x"), "http://[::1]:9/[path removed]");
  EXPECT_EQ(redact_url("http://"), "[URL removed]");
  EXPECT_EQ(redact_url("http://exa mple"), "[URL removed]");
}

}  // namespace
}  // namespace noxar::crash_reports

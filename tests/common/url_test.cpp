/*
 * Runs the URL parser against the web-platform test data and then against small tables for what
 * this project relies on itself. The data file is first repaired as text, since the JSON reader
 * would refuse some of its escapes, and then each case goes through check_case, which reports
 * differences as a string. Only cases with an http or https scheme have to pass; the rest are
 * counted and printed. The later tables cover error wording, host kinds, ports, joining, path
 * replacement and international names.
 */
#include "common/url.hpp"
#include "fakes/file_text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>

namespace noxar::common {
namespace {

using nlohmann::json;

// The web-platform data holds lone UTF-16 surrogates, which a browser turns into U+FFFD before
// parsing and which the JSON reader refuses; rewrite them the browser's way.
std::string replace_lone_surrogates(const std::string& text) {
  auto code_at = [&](size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    int code = code_at(i);
    if (code < 0) {  // some other escape: keep it and its escaped character
      out += text.substr(i, 2);
      // Both characters are skipped together. Otherwise the second half of an escaped backslash
      // followed by "u" would look like the start of a new escape.
      ++i;
      continue;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      // The partner must follow directly, and this escape is six characters long.
      int next = code_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out += text.substr(i, 12);
        // Both escapes take 12 characters; the loop's own step adds the last one.
        i += 11;
        continue;
      }
    }
    out += (code >= 0xD800 && code <= 0xDFFF) ? std::string("\\uFFFD") : text.substr(i, 6);
    i += 5;
  }
  return out;
}

json load_cases() {
  // The path starts at the source folder, so the test does not depend on the directory it is run
  // from.
  return json::parse(replace_lone_surrogates(noxar_test::slurp(
      std::filesystem::path(NOXAR_SOURCE_DIR) / "tests/data/wpt-url/urltestdata.json")));
}

// The scheme the input names itself, the way the parser's scheme states read it; "" if none.
std::string leading_scheme(std::string input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.erase(0, 1);
  std::string scheme;
  for (char c : input) {
    // Tabs and line breaks are ignored wherever they stand, so "ht", a newline and "tp:" still
    // name http.
    if (c == '\t' || c == '\n' || c == '\r') continue;
    bool alpha = std::isalpha(static_cast<unsigned char>(c));
    bool other = std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; digits, plus, minus and dot count only after it.
    if (alpha || (!scheme.empty() && other)) {
      scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      // What was collected is a scheme only if a colon ends it. "example/x:" stops at the slash
      // and gives "".
      return c == ':' ? scheme : "";
    }
  }
  return "";
}

bool is_http(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

// Compares one case; gives "" when it passes, else what went wrong.
std::string check_case(const json& test) {
  const std::string input = test["input"];
  // Kept in this scope because the parser is handed a pointer to it; it stays empty when the case
  // has no base.
  std::optional<Url> base;
  if (test["base"].is_string()) {
    auto parsed = Url::parse(test["base"].get<std::string>());
    if (!parsed.ok()) return "base does not parse: " + parsed.error();
    base = *parsed;
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  // Cases that should succeed need not carry the key, so its absence counts as false.
  if (test.value("failure", false)) {
    return url.ok() ? "expected failure, got " + url->href() : "";
  }
  if (!url.ok()) return "failed: " + url.error();

  // The data writes a missing part and an empty one alike, as "", so the difference is dropped
  // here. It has a test of its own further down.
  std::string port = url->port() ? std::to_string(*url->port()) : "";
  std::string query = url->query().value_or("");
  std::string fragment = url->fragment().value_or("");
  // These names are the keys of the test data. The data includes the separators, so the colon, "?"
  // and "#" are added to the parser's bare values.
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},
      {"protocol", url->scheme() + ":"},
      {"username", url->username()},
      {"password", url->password()},
      {"host", url->hostname() + (port.empty() ? "" : ":" + port)},
      {"hostname", url->hostname()},
      {"port", port},
      {"pathname", url->pathname()},
      {"search", query.empty() ? "" : "?" + query},
      {"hash", fragment.empty() ? "" : "#" + fragment},
  };
  std::string faults;
  for (const auto& [key, value] : actual) {
    // A key the case does not give is not compared. The differences are gathered, so one run shows
    // each part that is wrong.
    if (test.contains(key) && test[key].get<std::string>() != value) {
      faults += std::string(key) + ": got \"" + value + "\" want \"" +
                test[key].get<std::string>() + "\"; ";
    }
  }
  return faults;
}

TEST(UrlWebPlatformData, EveryHttpCasePasses) {
  json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  int selected = 0, passed = 0, others = 0, others_passed = 0;
  for (const auto& test : cases) {
    // The list also holds entries that are not objects and describe no case.
    if (!test.is_object()) continue;
    std::string scheme;
    if (!test.value("failure", false)) {
      std::string protocol = test["protocol"];
      // Cuts off the final colon, so "https:" gives "https".
      scheme = protocol.substr(0, protocol.size() - 1);
    } else {
      // A case that must fail lists no parts, so its scheme has to come from the input itself or,
      // if that names none, from the base.
      scheme = leading_scheme(test["input"]);
      if (scheme.empty() && test["base"].is_string()) {
        auto base = Url::parse(test["base"].get<std::string>());
        if (base.ok()) scheme = base->scheme();
      }
    }
    // Run for other schemes as well, since their results go into the printed counts.
    std::string fault = check_case(test);
    if (is_http(scheme)) {
      ++selected;
      if (fault.empty()) {
        ++passed;
      } else {
        ADD_FAILURE() << "input " << test["input"].dump() << " base " << test["base"].dump() << ": "
                      << fault;
      }
    } else {
      ++others;
      if (fault.empty()) ++others_passed;
    }
  }
  std::cout << "http(s) cases: selected " << selected << ", passed " << passed
            << "; other cases: " << others << ", passed " << others_passed << "\n";
  RecordProperty("selected", selected);
  RecordProperty("passed", passed);
  RecordProperty("others", others);
  RecordProperty("others_passed", others_passed);
  // Guards against an empty success: if the data were cut short or the selection went wrong, zero
  // selected and zero passed would still be equal.
  EXPECT_GT(selected, 300);
  EXPECT_EQ(selected, passed);
}

struct FaultCase {
  const char* input;
  const char* base;  // nullptr: none
  const char* fault;
};

// The callers pass these descriptions on to the player, so their wording matters.
TEST(UrlParse, NamesTheFault) {
  // The rows separate neighbouring faults. A port or user name without a host is an empty host,
  // 65536 is one above the largest port, and a fifth number or a part above 255 makes a bad IPv4
  // address, not a domain. The last two rows need a base: one has none, and the other has one that
  // no relative path can extend.
  const FaultCase cases[] = {
      {"http://", nullptr, "empty host"},
      {"http://user@/x", nullptr, "empty host"},
      {"http://:8080/", nullptr, "empty host"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1.2.3.4:80]:8080/", nullptr, "invalid IPv6 address"},
      {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"http://256.0.0.1/", nullptr, "invalid IPv4 address"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"sc://a^b/", nullptr, "invalid domain character"},
      {"http://xn--pokxncvks/", nullptr, "invalid international domain name"},
      {"http://h:65536/", nullptr, "invalid port number"},
      {"http://h:80a/", nullptr, "invalid port number"},
      {"example.com", nullptr, "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL with a cannot-be-a-base base"},
  };
  for (const auto& c : cases) {
    std::optional<Url> base;
    // Read without a check, so each base in the table has to parse.
    if (c.base) base = *Url::parse(c.base);
    auto url = Url::parse(c.input, base ? &*base : nullptr);
    // The message after the assertion is built only if it fails, which is when there is a URL to
    // print.
    ASSERT_FALSE(url.ok()) << c.input << " gave " << url->href();
    EXPECT_EQ(url.error(), c.fault) << c.input;
  }
}

TEST(UrlParse, KeepsAnEmptyQueryOrFragmentApartFromNone) {
  auto plain = *Url::parse("http://h/p");
  EXPECT_FALSE(plain.query().has_value());
  EXPECT_FALSE(plain.fragment().has_value());
  auto bare = *Url::parse("http://h/p?#");
  EXPECT_EQ(bare.query(), std::optional<std::string>(""));
  EXPECT_EQ(bare.fragment(), std::optional<std::string>(""));
  // The bare signs have to survive in the text as well, or writing and reading again would lose
  // the difference.
  EXPECT_EQ(bare.href(), "http://h/p?#");
}

TEST(UrlParse, GivesHostKindsAndPorts) {
  struct Case {
    const char* input;
    Url::HostKind kind;
    const char* hostname;
    std::optional<std::uint16_t> port, port_or_default;
  };
  // A port equal to the scheme's default is dropped, so ":80" on http gives no port but still 80
  // as the effective one. In "0x7f.1" the first part is hexadecimal and the last fills the
  // remaining three bytes, giving 127.0.0.1. Under the unknown scheme "sc" the host keeps its
  // capital letter, and only a written port is known.
  const Case cases[] = {
      {"http://BÜcher.DE:8080/", Url::HostKind::kDomain, "xn--bcher-kva.de", 8080, 8080},
      {"https://0x7f.1/", Url::HostKind::kIpv4, "127.0.0.1", std::nullopt, 443},
      {"http://[0:0::1]:80/", Url::HostKind::kIpv6, "[::1]", std::nullopt, 80},
      {"sc://Host:7/", Url::HostKind::kOpaque, "Host", 7, 7},
      {"sc:/p", Url::HostKind::kNone, "", std::nullopt, std::nullopt},
      {"file:///c:/x", Url::HostKind::kEmpty, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->port_or_known_default(), c.port_or_default) << c.input;
  }
}

TEST(UrlParse, ReplacesBrokenUtf8) {
  // The path holds a byte that is never valid and the query a sequence cut off at its end. Each
  // becomes U+FFFD, which is then percent-encoded as %EF%BF%BD.
  auto url = Url::parse(
      "http://h/a\xFF"
      "b?\xC3");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD");
}

TEST(UrlJoin, ResolvesEndpointsAgainstABaseAddress) {
  // The final slash matters: joining replaces what follows the last slash, so without it "files"
  // would vanish from the first result.
  auto base = *Url::parse("http://[::1]:8080/files/");
  const std::pair<const char*, const char*> cases[] = {
      {"api/launcher/manifest", "http://[::1]:8080/files/api/launcher/manifest"},
      {"/api/x", "http://[::1]:8080/api/x"},
      {"../up", "http://[::1]:8080/up"},
      {"https://other/", "https://other/"},
  };
  for (const auto& [input, want] : cases) {
    auto joined = base.join(input);
    ASSERT_TRUE(joined.ok()) << input << ": " << joined.error();
    EXPECT_EQ(joined->href(), want);
  }
}

TEST(UrlSetPathname, ReplacesOnlyThePath) {
  // The new path is normalised like a parsed one: "x y/../z" drops its first part and gives "/z",
  // and an empty path becomes "/" for http. "?" and "#" are encoded, since they would otherwise
  // start a query or fragment. A mailto address has no path made of segments, so it stays as it
  // was.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://h/a/b?q#f", "/files/", "http://h/files/?q#f"},
      {"http://h/a", "", "http://h/"},
      {"http://h/a", "x y/../z", "http://h/z"},
      {"http://h/a", "?#", "http://h/%3F%23"},
      {"sc://h/a", "b", "sc://h/b"},
      {"mailto:someone", "/x", "mailto:someone"},
  };
  for (const auto& [input, path, want] : cases) {
    auto url = *Url::parse(input);
    url.set_pathname(path);
    EXPECT_EQ(url.href(), want) << input << " with " << path;
  }
}

// The bidirectional rule judges only labels beyond ASCII, as browsers do; a label that breaks it
// still fails, also when it arrives as "xn--".
TEST(UrlParse, AppliesTheBidirectionalRuleToNonAsciiLabelsOnly) {
  struct Case {
    const char* input;
    const char* href;  // nullptr: refused as an invalid international name
  };
  const Case cases[] = {
      {"https://1.\u064A/x", "https://1.xn--mhb/x"},
      {"https://a1.\u05D0/", "https://a1.xn--4db/"},
      {"https://\u05D0\u0031.b/", "https://xn--1-zhc.b/"},
      {"https://0\u00E0.\u05D0/", nullptr},
      {"https://\u05D0a.b/", nullptr},
      {"https://xn--a-0hc.b/", nullptr},
      {"https://\u00E0\u05D0/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    // A null href marks a name that must be refused, and the error text is checked so that another
    // fault cannot pass for it.
    if (c.href == nullptr) {
      ASSERT_FALSE(url.ok()) << c.input << " gave " << url->href();
      EXPECT_EQ(url.error(), "invalid international domain name") << c.input;
    } else {
      ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

}  // namespace
}  // namespace noxar::common

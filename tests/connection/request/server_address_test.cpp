/*
 * Covers the checks on what a user types as a server: a host with its port, and a base URL. The
 * host check trims and unwraps the text but otherwise returns it as typed, whereas the URL check
 * returns a parsed, normalised URL. The default base URL is built from a bare host, the form the
 * host check returns, so it has to put the brackets back around IPv6. In both checks, rule
 * violations share one general message and parser faults carry their own reason.
 */
#include "connection/request/server_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

constexpr char kEnter[] = "Enter a hostname or IP and a game port from 1 to 65535";

TEST(ValidateServerAddress, ReturnsTheHostAsTyped) {
  // Outer blanks go first, then the square brackets on each side, however many there are and
  // whether or not they pair up. The second case loses U+3000 and the tab, then two brackets at
  // each end, leaving "::1". Letter case and non-ASCII letters stay.
  struct Case {
    const char* host;
    const char* cleaned;
  } cases[] = {
      {"  [2001:db8::1]  ", "2001:db8::1"},
      {"\u3000[[::1]]\t", "::1"},
      {"[::1", "::1"},
      {"::1]", "::1"},
      {"Play.Example.ORG", "Play.Example.ORG"},
      {"b\u00fccher.example", "b\u00fccher.example"},
      {"192.168.0.10", "192.168.0.10"},
  };
  for (const Case& c : cases) {
    auto result = validate_server_address(c.host, 7777);
    ASSERT_TRUE(result.ok()) << c.host << ": " << result.error();
    EXPECT_EQ(*result, c.cleaned);
  }
}

TEST(ValidateServerAddress, Refusals) {
  // A colon makes the host read as IPv6, so a port typed into the host field ends in the IPv6
  // message, not in one about ports.
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string error;
  } cases[] = {
      {"", 7777, kEnter},
      {" \t ", 7777, kEnter},
      {"[]", 7777, kEnter},
      {"example.org", 0, kEnter},
      {"example.org/x", 7777, kEnter},
      {"example.org#x", 7777, kEnter},
      {"example.org?x", 7777, kEnter},
      {"user@example.org", 7777, kEnter},
      {"example\\org", 7777, kEnter},
      {"my server", 7777, kEnter},
      {"my\u00a0server", 7777, kEnter},
      {"192.168.0.10:7777", 7777, "Invalid server host: invalid IPv6 address"},
      {"[1:2]", 7777, "Invalid server host: invalid IPv6 address"},
      {"256.0.0.1", 7777, "Invalid server host: invalid IPv4 address"},
      {"a<b", 7777, "Invalid server host: invalid domain character"},
      {"xn--a", 7777, "Invalid server host: invalid international domain name"},
  };
  for (const Case& c : cases) {
    auto result = validate_server_address(c.host, c.port);
    ASSERT_FALSE(result.ok()) << c.host;
    EXPECT_EQ(result.error(), c.error) << c.host;
  }
}

TEST(DefaultBaseUrl, BracketsOnlyIpv6) {
  EXPECT_EQ(default_base_url("2001:db8::1"), "http://[2001:db8::1]:8080/");
  EXPECT_EQ(default_base_url("10.0.0.5"), "http://10.0.0.5:8080/");
  EXPECT_EQ(default_base_url("Play.Example.org"), "http://Play.Example.org:8080/");
}

TEST(ValidateHttpUrl, NormalisesThePathToEndInOneSlash) {
  // Scheme and host become lower case, the default port 80 is dropped, ".." is resolved and
  // trailing slashes shrink to one.
  struct Case {
    const char* text;
    const char* href;
  } cases[] = {
      {"  https://example.org/files//  ", "https://example.org/files/"},
      {"http://example.org", "http://example.org/"},
      {"HTTP://Example.ORG:8080/a/b", "http://example.org:8080/a/b/"},
      {"http://example.org:80///", "http://example.org/"},
      {"http://[::1]:8080/x/../y", "http://[::1]:8080/y/"},
  };
  for (const Case& c : cases) {
    auto result = validate_http_url(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
    EXPECT_EQ(result->href(), c.href);
  }
  // Endpoint paths resolve below the base.
  auto base = validate_http_url("http://example.org:8080/files");
  ASSERT_TRUE(base.ok());
  // Joining replaces whatever follows the last slash, so without the added slash "files" would be
  // lost from the result.
  EXPECT_EQ(base->join("api/launcher/manifest")->href(),
            "http://example.org:8080/files/api/launcher/manifest");
}

TEST(ValidateHttpUrl, Refusals) {
  const std::string plain = "Use an http(s) URL without credentials, query or fragment";
  // A bare "?" or "#" is refused although nothing follows it, and so is a password without a user
  // name.
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"ftp://example.org/", plain},
      {"file:///C:/files/", plain},
      {"mailto:admin@example.org", plain},
      {"http://user@example.org/", plain},
      {"http://:secret@example.org/", plain},
      {"http://example.org/files/?", plain},
      {"http://example.org/files/?a=1", plain},
      {"http://example.org/files/#", plain},
      {"http://", "Invalid HTTP URL: empty host"},
      {"example.org", "Invalid HTTP URL: relative URL without a base"},
      {"http://[::1/", "Invalid HTTP URL: invalid IPv6 address"},
      {"http://example.org:99999/", "Invalid HTTP URL: invalid port number"},
  };
  for (const Case& c : cases) {
    auto result = validate_http_url(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace noxar::connection

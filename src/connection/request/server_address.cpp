/*
 * Checks server and base addresses and brings them into one form. A game server's host is tested
 * by building a whole URL around it and parsing that, but the cleaned host text is returned, not
 * the parser's form. For a base address the parsed and adjusted URL itself is returned.
 */
#include "connection/request/server_address.hpp"

#include "common/text.hpp"

namespace noxar::connection {
namespace {

constexpr char kEnterHostAndPort[] = "Enter a hostname or IP and a game port from 1 to 65535";

// A colon is taken as the sign of IPv6. Without brackets it would be read as the start of the
// port, so "::1" becomes "[::1]".
std::string bracketed_if_ipv6(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  return "[" + std::string(host) + "]";
}

}  // namespace

Result<std::string> validate_server_address(std::string_view host, std::uint16_t port) {
  host = text::trim_white_space(host);
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  if (host.empty() || port == 0) return fail(kEnterHostAndPort);
  // In the probe these would end the host or begin another part: "a/b" would parse with the host
  // "a" and pass.
  if (host.find_first_of("#/?@\\") != std::string_view::npos) return fail(kEnterHostAndPort);
  if (text::contains_white_space(host)) return fail(kEnterHostAndPort);

  std::string probe = "http://" + bracketed_if_ipv6(host) + ":" + std::to_string(port) + "/";
  auto parsed = common::Url::parse(probe);
  if (!parsed.ok()) return fail("Invalid server host: " + parsed.error());
  if (!parsed->has_host()) return fail("Invalid server host");
  return std::string(host);
}

std::string default_base_url(std::string_view host) {
  return "http://" + bracketed_if_ipv6(host) + ":8080/";
}

Result<common::Url> validate_http_url(std::string_view text) {
  auto parsed = common::Url::parse(text::trim_white_space(text));
  if (!parsed.ok()) return fail("Invalid HTTP URL: " + parsed.error());
  common::Url url = std::move(parsed).value();
  if ((url.scheme() != "http" && url.scheme() != "https") || !url.has_host() ||
      !url.username().empty() || !url.password().empty() || url.query().has_value() ||
      url.fragment().has_value()) {
    return fail("Use an http(s) URL without credentials, query or fragment");
  }
  // "/files//" and "/files" both become "/files/", and an empty path becomes "/".
  std::string path = url.pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  url.set_pathname(path + "/");
  return url;
}

}  // namespace noxar::connection

#pragma once
// URLs parsed, joined and serialised by the WHATWG URL rules, as a browser would.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace noxar::common {

namespace url_detail {
class Parser;
}

class Url {
 public:
  enum class HostKind { kNone, kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

  // Fails with the parser's description of the fault, e.g. "invalid IPv6 address".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Resolves a possibly relative reference against this URL.
  Result<Url> join(std::string_view input) const { return parse(input, this); }

  std::string href() const;

  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_kind_ != HostKind::kNone; }
  HostKind host_kind() const { return host_kind_; }
  // Serialised host without port; IPv6 addresses in brackets; "" when there is none.
  const std::string& hostname() const { return host_; }
  // Absent when none was given or it equals the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_known_default() const;
  // "Cannot be a base": the path is one opaque text instead of segments ("mailto:x").
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  std::string pathname() const;
  // Without the leading "?" / "#"; absent differs from empty ("http://h/?").
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the path as the standard's pathname setter does; ignored for opaque paths.
  void set_pathname(std::string_view input);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class url_detail::Parser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::kNone;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Default port of a special scheme ("http" 80, "https" 443, "ws", "wss", "ftp"); none otherwise.
std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace noxar::common

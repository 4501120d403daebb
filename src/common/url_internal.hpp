#pragma once
// Pieces shared by the URL parser's source files; not for use elsewhere.

#include <unicode/uidna.h>

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/url.hpp"

namespace noxar::common::url_detail {

inline constexpr char kEmptyHost[] = "empty host";
inline constexpr char kInvalidIdn[] = "invalid international domain name";
inline constexpr char kInvalidPort[] = "invalid port number";
inline constexpr char kInvalidIpv4[] = "invalid IPv4 address";
inline constexpr char kInvalidIpv6[] = "invalid IPv6 address";
inline constexpr char kInvalidDomainCharacter[] = "invalid domain character";
inline constexpr char kRelativeWithoutBase[] = "relative URL without a base";
inline constexpr char kRelativeWithOpaqueBase[] = "relative URL with a cannot-be-a-base base";
inline constexpr char kTooLong[] = "URLs more than 4 GB are not supported";

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Appends one byte of UTF-8, as "%XX" when the set holds it (every byte above 0x7E is held).
void percent_encode_byte(unsigned char c, EncodeSet set, std::string& out);
std::string percent_encode(std::string_view text, EncodeSet set);
std::string percent_decode(std::string_view text);

struct Host {
  Url::HostKind kind = Url::HostKind::kNone;
  std::string text;  // serialised form
};

// Host parser; `not_special` selects the opaque host form of non-special schemes.
Result<Host> parse_host(std::string_view input, bool not_special);

// Whether a domain, already converted to ASCII by `idna`, keeps the bidirectional rule.
bool passes_bidi_rule(const UIDNA* idna, std::string_view ascii_domain);

}  // namespace noxar::common::url_detail

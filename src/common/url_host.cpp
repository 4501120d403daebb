// Host parsing: domains through UTS 46, IPv4 in all its legacy forms, IPv6, opaque hosts.

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "common/url_internal.hpp"

namespace noxar::common::url_detail {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_forbidden_host_char(unsigned char c) {
  // The length is given because the list begins with a NUL byte; read as a C string it would end
  // there and be empty.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives at least one part, so callers can use back() without a check: "" gives one empty part,
// "a." gives "a" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. Values saturate above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && text::is_ascii_hex_digit(c)) {
      digit = text::ascii_hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The cap, 2^33, lies above the largest limit parse_ipv4 compares with, 2^32, so an overlong
    // part stays out of range and the sum cannot wrap round 64 bits.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<Host> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail(kInvalidIpv4);
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(kInvalidIpv4);
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));

  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) text += '.';
  }
  return Host{Url::HostKind::kIpv4, std::move(text)};
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs, and `best` starting at 1 leaves a
    // lone zero piece written as "0".
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before has already written one ':', so only a run at the start needs both. The
      // pieces 1, 0, 0, 2, 0, 0, 0, 3 come out as "[1:0:0:2::3]".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::uint16_t v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (v >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Fills eight 16-bit pieces from left to right; the caller has removed the brackets. A "::" takes
// up one slot, and `compress` holds the slot after it. The pieces from there on are moved to the
// end once the input is read.
Result<Host> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(kInvalidIpv6);
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail(kInvalidIpv6);
    if (at(p) == ':') {
      if (compress) return fail(kInvalidIpv6);
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && text::is_ascii_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + text::ascii_hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail(kInvalidIpv6);
      // The digits were read as hex before the dot showed them to be decimal, so they are read
      // again from their start. The IPv4 tail fills two pieces, so it can begin at index 6 at the
      // latest.
      p -= length;
      if (piece_index > 6) return fail(kInvalidIpv6);
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail(kInvalidIpv6);
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail(kInvalidIpv6);
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail(kInvalidIpv6);
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail(kInvalidIpv6);
          ++p;
        }
        // Two decimal parts make one piece: 1 then 2 gives 1 * 0x100 + 2 = 0x0102, and the index
        // moves on after the second and the fourth.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail(kInvalidIpv6);
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail(kInvalidIpv6);
    } else if (at(p) != -1) {
      return fail(kInvalidIpv6);
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // "::1" arrives here with compress 1 and piece_index 2, so one swap exchanges slots 1 and 7
    // and leaves zeros between. Working back from the last piece keeps the moved pieces in order.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail(kInvalidIpv6);
  }
  return Host{Url::HostKind::kIpv6, serialise_ipv6(address)};
}

const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The browser profile: no STD3 rules, no DNS length limits, hyphens unchecked (below), and
    // the bidirectional rule checked by our own code (url_bidi.cpp).
    UIDNA* created = uidna_openUTS46(
        UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // ASCII text needs only lowering, unless a label begins with "xn--": that marks Punycode, which
  // ICU has to decode and check.
  bool plain = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) {
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && text::ascii_lower(label[0]) == 'x' &&
          text::ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-') {
        plain = false;
        break;
      }
    }
  }
  if (plain) {
    std::string lowered(domain);
    for (char& c : lowered) c = text::ascii_lower(c);
    return lowered;
  }

  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs, so the buffer is sized for a second call.
    // `status` must be reset first, since ICU does nothing when handed a failing status.
    out.resize(static_cast<size_t>(length));
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  // Faults in the name itself arrive in info.errors, not in `status`. Empty labels are let
  // through, as they are on the plain path above, which accepts "a..b".
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  if (!passes_bidi_rule(idna, out)) return std::nullopt;
  return out;
}

// No decoding, lowering or IPv4 reading takes place here, and '%' is accepted, so existing escapes
// are kept. An empty input gives an empty host, not an error.
Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) return fail(kInvalidDomainCharacter);
  }
  return Host{Url::HostKind::kOpaque, percent_encode(input, EncodeSet::kC0Control)};
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(kInvalidIpv6);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (not_special) return parse_opaque_host(input);
  // The order matters. Characters are checked after decoding and mapping, since decoding can
  // produce a forbidden one, as "%2F" gives '/'. The IPv4 test comes last to see the final ASCII
  // form; once it says yes, there is no falling back to a domain.
  std::string domain = text::lossy_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return fail(kInvalidIdn);
  if (ascii->empty()) return fail(kEmptyHost);
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return fail(kInvalidDomainCharacter);
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{Url::HostKind::kDomain, std::move(*ascii)};
}

}  // namespace noxar::common::url_detail

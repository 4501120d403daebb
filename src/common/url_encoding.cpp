// Percent-encoding sets of the URL rules.

#include "common/text.hpp"
#include "common/url_internal.hpp"

namespace noxar::common::url_detail {
namespace {

// Each set holds the control bytes and everything above 0x7E. kQuery, kPath and kUserinfo each add
// to the one before; kFragment stands apart, with '`' but not '#'. '%' is in no set, so escapes
// already in the text pass unchanged: "%20" stays "%20".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::kC0Control) return false;
  if (set == EncodeSet::kFragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::kQuery) return query;
  if (set == EncodeSet::kSpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::kPath) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

}  // namespace

void percent_encode_byte(unsigned char c, EncodeSet set, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) percent_encode_byte(static_cast<unsigned char>(c), set, out);
  return out;
}

// A '%' without two hex digits after it is kept as it stands, so "100%" and "%4g" come out
// unchanged. The output is not decoded a second time: "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && text::ascii_hex_value(text[i + 1]) >= 0 &&
        text::ascii_hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(text::ascii_hex_value(text[i + 1]) * 16 + text::ascii_hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace noxar::common::url_detail

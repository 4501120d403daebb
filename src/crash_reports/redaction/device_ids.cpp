/*
 * Swaps machine identifiers and a registered owner's name in a log line for fixed markers, leaving
 * the remaining text as it was. The scan stops at word starts; at each it first looks for a known
 * key name with a value after it, and only if that fails tries the word itself as a MAC address.
 * For a key, the name selects a Key, value_start steps over the separator, and value_end decides
 * by that Key how far the value reaches and whether it qualifies. A refusal comes back as an empty
 * optional, and the text then stays.
 */
#include "crash_reports/redaction/device_ids.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/known_values.hpp"

namespace noxar::crash_reports {
namespace {

constexpr std::size_t kMacPairs = 6;
// Counted over the whole value with hyphens and braces ignored, so a GUID written 8-4-4-4-12
// counts 32 with or without braces, while a word such as "unknown" counts 0 and stays.
constexpr std::size_t kMinIdHexDigits = 16;
constexpr std::size_t kMinSerialChars = 4;

// Selects the rule value_end applies to the value, and for kOwner also a different marker.
enum class Key { kGuid, kSerial, kMac, kOwner };

// Key names with "_" and "-" left out, in lower case.
constexpr std::array<std::string_view, 5> kGuidKeys = {"machineguid", "hwprofileguid", "machineid",
                                                       "guid", "deviceguid"};
constexpr std::array<std::string_view, 9> kSerialKeys = {
    "serial",     "serialnumber", "serialno",     "idserial",          "idserialshort",
    "diskserial", "driveserial",  "volumeserial", "volumeserialnumber"};
constexpr std::array<std::string_view, 4> kMacKeys = {"mac", "macaddress", "macaddr", "hwaddr"};
// Words that may stand between a key's first word and its separator ("Serial Number:").
constexpr std::array<std::string_view, 5> kKeySecondWords = {"number", "no", "address", "id",
                                                             "guid"};

bool is_key_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return scan::is_ascii_letter(byte) || scan::is_ascii_digit(byte) || c == '_' || c == '-';
}

// Lets one table entry match several spellings: "Serial_Number" and "serial-number" both become
// "serialnumber".
std::string folded_key(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c != '_' && c != '-') out.push_back(text::ascii_lower(c));
  }
  return out;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// two_words is true only once a joining second word has been seen, because "machine" alone is too
// common a word to count as a key. The "guid" test has to precede the table lookup, since
// kGuidKeys holds that word too.
std::optional<Key> key_of(std::string_view word, bool two_words) {
  const std::string key = folded_key(word);
  // "guid" alone names too many things (COM classes, plug-ins); only as "Machine GUID".
  if (key == "guid") return std::nullopt;
  if (key == "registeredowner") return Key::kOwner;
  if (among(kGuidKeys, key) || key.ends_with("uuid")) return Key::kGuid;
  if (among(kSerialKeys, key)) return Key::kSerial;
  if (among(kMacKeys, key)) return Key::kMac;
  if (two_words && key == "machine") return Key::kGuid;
  return std::nullopt;
}

std::size_t word_end(std::string_view line, std::size_t at) {
  while (at < line.size() && is_key_char(line[at])) ++at;
  return at;
}

// After a key: its closing quote, blanks, dots (". . . :" as ipconfig aligns them), one ":" or "=",
// a quote, and a registry type ("REG_SZ") as "reg query" writes it.
std::size_t value_start(std::string_view line, std::size_t at) {
  // In "serial": "AB12" this passes the key's closing quote, the colon, the blank and the opening
  // quote and stops at A, so the value's own quotes stay around the marker.
  at = scan::after_quote(line, at);
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '.')) ++at;
  if (at < line.size() && (line[at] == ':' || line[at] == '=')) ++at;
  at = scan::skip_blanks(line, at);
  if (line.substr(at).starts_with("REG_SZ")) at = scan::skip_blanks(line, at + 6);
  if (at < line.size() && scan::is_quote(line[at])) ++at;
  return at;
}

std::size_t count_hex(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), text::is_ascii_hex_digit));
}

// Six pairs of hexadecimal digits joined by one kind of separator, or twelve digits; no
// hexadecimal digit or further pair touching either end.
std::optional<std::size_t> mac_end(std::string_view line, std::size_t at, bool bare_allowed) {
  const auto pair_at = [&](std::size_t i) {
    return i + 1 < line.size() && text::is_ascii_hex_digit(line[i]) &&
           text::is_ascii_hex_digit(line[i + 1]);
  };
  // Refuses to start inside a longer chain. With seven joined pairs the first start fails on the
  // extra pair at the end; without this test the scan would then match the last six.
  if (at > 0 && (text::is_ascii_hex_digit(line[at - 1]) ||
                 ((line[at - 1] == ':' || line[at - 1] == '-') && at > 1 &&
                  text::is_ascii_hex_digit(line[at - 2])))) {
    return std::nullopt;
  }
  if (!pair_at(at)) return std::nullopt;
  std::size_t end = at + 2;
  const char separator = end < line.size() ? line[end] : '\0';
  if (separator == ':' || separator == '-') {
    // The first pair is already taken, so five rounds of separator plus pair follow: 2 + 5 * 3 =
    // 17 characters. Mixed separators fail.
    for (std::size_t pair = 1; pair < kMacPairs; ++pair) {
      if (end >= line.size() || line[end] != separator || !pair_at(end + 1)) return std::nullopt;
      end += 3;
    }
  } else {
    if (!bare_allowed) return std::nullopt;
    while (end < line.size() && text::is_ascii_hex_digit(line[end])) ++end;
    if (end - at != 2 * kMacPairs) return std::nullopt;
  }
  if (end < line.size() && (text::is_ascii_hex_digit(line[end]) ||
                            ((line[end] == ':' || line[end] == '-') && pair_at(end + 1)))) {
    return std::nullopt;
  }
  // Separators are not counted, so twelve zeros or twelve f's identify the empty and broadcast
  // addresses in both the joined and the bare form.
  const std::string_view digits = line.substr(at, end - at);
  const std::size_t zeros = static_cast<std::size_t>(std::count(digits.begin(), digits.end(), '0'));
  const std::size_t fs = static_cast<std::size_t>(
      std::count_if(digits.begin(), digits.end(), [](char c) { return c == 'f' || c == 'F'; }));
  if (zeros == 2 * kMacPairs || fs == 2 * kMacPairs) return std::nullopt;
  return end;
}

// The value after a key: where it ends, or nothing when it is no such identifier.
std::optional<std::size_t> value_end(std::string_view line, std::size_t at, Key key) {
  switch (key) {
    case Key::kMac:
      return mac_end(line, at, true);
    case Key::kGuid: {
      std::size_t end = at;
      while (end < line.size() &&
             (is_key_char(line[end]) || line[end] == '{' || line[end] == '}')) {
        ++end;
      }
      if (count_hex(line.substr(at, end - at)) < kMinIdHexDigits) return std::nullopt;
      return end;
    }
    case Key::kSerial: {
      std::size_t end = at;
      while (end < line.size() && !scan::is_quote(line[end]) && line[end] != ',' &&
             line[end] != ';' && line[end] != ')' && !scan::is_space(scan::at(line, end).value)) {
        end += scan::at(line, end).size;
      }
      const std::string_view value = line.substr(at, end - at);
      const bool digit = std::any_of(value.begin(), value.end(), [](char c) {
        return scan::is_ascii_digit(static_cast<unsigned char>(c));
      });
      // The length test comes first, so front() is not reached for an empty value. "AB1" is too
      // short, "AB12" passes, and "none" fails for want of a digit. A leading "[" keeps an already
      // placed marker from being replaced again.
      if (value.size() < kMinSerialChars || !digit || value.front() == '[') return std::nullopt;
      return end;
    }
    case Key::kOwner: {
      std::size_t end = at;
      // Blanks do not end the value, because an owner's name may have several words; those at its
      // end are trimmed afterwards.
      while (end < line.size() && !scan::is_quote(line[end]) && line[end] != ',' &&
             line[end] != ';') {
        ++end;
      }
      while (end > at && scan::is_space(scan::before(line, end).value)) --end;
      if (end == at || line[at] == '[') return std::nullopt;
      return end;
    }
  }
  return std::nullopt;
}

std::optional<scan::Range> keyed_value_at(std::string_view line, std::size_t at) {
  const std::size_t end = word_end(line, at);
  std::optional<Key> key = key_of(line.substr(at, end - at), false);
  std::size_t after = end;
  // A second word: "Serial Number", "MAC Address", "Machine ID", "GPU UUID".
  const std::size_t second = scan::skip_blanks(line, end);
  if (second > end && second < line.size()) {
    const std::size_t second_end = word_end(line, second);
    const std::string second_word = folded_key(line.substr(second, second_end - second));
    const bool joins = among(kKeySecondWords, second_word) ||
                       (second_end < line.size() && line[second_end] == '.' && second_word == "no");
    // "Serial Number" keeps the key of its first word, while "Machine ID" gets one only on the
    // second lookup. In "Serial AB12" the second word does not join, so `after` stays behind
    // "Serial" and AB12 is read as the value.
    if (joins && (key || key_of(line.substr(at, end - at), true))) {
      key = key ? key : key_of(line.substr(at, end - at), true);
      after = second_end < line.size() && line[second_end] == '.' ? second_end + 1 : second_end;
    } else if (!key && second_word.ends_with("uuid")) {
      key = Key::kGuid;  // "GPU UUID", "Partition UUID"
      after = second_end;
    }
  }
  if (!key) return std::nullopt;
  const std::size_t start = value_start(line, after);
  // At least one separating character must follow the key; a blank alone is enough.
  if (start == after) return std::nullopt;
  const auto stop = value_end(line, start, *key);
  if (!stop || *stop == start) return std::nullopt;
  return scan::Range{start, *stop, *key == Key::kOwner ? kNameRemoved : kDeviceIdRemoved};
}

}  // namespace

std::string replace_device_ids(std::string_view line) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (!scan::word_starts_at(line, at) || !is_key_char(line[at])) {
      at += std::max<std::size_t>(1, scan::at(line, at).size);
      continue;
    }
    std::optional<scan::Range> found = keyed_value_at(line, at);
    if (!found) {
      if (const auto end = mac_end(line, at, false))
        found = scan::Range{at, *end, kDeviceIdRemoved};
    }
    if (!found) {
      // Skips the rest of the word, so its inside is not tried as a key. Only the first word is
      // passed over: in "disk serial: AB12", "serial" still gets its own turn.
      at = std::max(at + 1, word_end(line, at));
      continue;
    }
    // Copies the untouched text since the last match, then the marker. Resuming at found->end
    // keeps matches in order and apart, which the substr arithmetic relies on.
    out.append(line.substr(copied, found->begin - copied));
    out.append(found->marker);
    copied = found->end;
    at = found->end;
  }
  out.append(line.substr(copied));
  return out;
}

}  // namespace noxar::crash_reports

/*
 * Gathers what is known about the player and takes it out of report lines. The identity functions
 * and PlayerRegistry collect raw PlayerValues; the KnownValues constructor filters them and
 * expands each into the lower-cased spellings a log may hold, so that the later scans are plain
 * substring searches. holds_secret tells whether a line contains a token, while replace puts
 * markers in place of names, e-mail addresses and Steam IDs, first by exact spelling and then by
 * folded name. replace does not look at secrets, so a caller has to ask holds_secret as well.
 */
#include "crash_reports/redaction/known_values.hpp"

#include <pwd.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/identifiers.hpp"
#include "crash_reports/redaction/name_forms.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/redaction/steam_ids.hpp"
#include "crash_reports/redaction/token_spellings.hpp"
#include "platform/known_folders.hpp"

namespace noxar::crash_reports {
namespace {

// Names shorter than this, or generic ones, would match ordinary words.
constexpr std::size_t kMinNameChars = 4;
// Counted in bytes after trimming. Secrets are matched without word edges, so a shorter one could
// drop ordinary lines.
constexpr std::size_t kMinSecretChars = 8;
// A longer home, secret, e-mail address or name is ignored whole, not cut to this length.
constexpr std::size_t kMaxValueBytes = 256;
// The smallest account number written on its own; shorter ones are ordinary numbers.
constexpr std::uint32_t kMinPlainAccountId = 100'000;

// Compared with the whole name in any ASCII case: "Steam" is skipped, "steamfan" still counts as a
// name.
constexpr std::array<std::string_view, 14> kGenericNames = {
    "root",   "user",  "users",   "admin",  "administrator", "guest",  "deck",
    "player", "steam", "default", "public", "localhost",     "system", "unknown"};

// Keeps the order of first arrival; adding the same list twice changes nothing.
template <class T>
void append_new(std::vector<T>& to, const std::vector<T>& from) {
  for (const T& value : from) {
    if (std::find(to.begin(), to.end(), value) == to.end()) to.push_back(value);
  }
}

std::string icu_case(std::string_view text, bool upper) {
  const std::u16string units = text::text_to_utf16(text);
  // One UTF-16 unit can grow to three when its case changes ("ß" becomes "SS"), so the buffer is
  // sized for the worst case and cut to the real length afterwards.
  std::u16string out(units.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root locale, so the result does not depend on the player's language;
  // Turkish rules, for one, would turn "i" into a dotted capital.
  const int32_t length = (upper ? u_strToUpper : u_strToLower)(
      out.data(), static_cast<int32_t>(out.size()), units.data(),
      static_cast<int32_t>(units.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(length));
  return text::utf16_to_text(out);
}

// The letter cases a name is written in: as given, lower, upper, and capitalised.
std::vector<std::string> letter_cases(const std::string& name) {
  const std::string lower = icu_case(name, false);
  const scan::CodePoint first = scan::at(lower, 0);
  // Only the first code point is raised, not the first byte, so a name beginning with "é" is
  // capitalised whole. The name must not be empty; the constructor's length check sees to that.
  return {name, lower, icu_case(name, true),
          icu_case(lower.substr(0, first.size), true) + lower.substr(first.size)};
}

void append_hex(std::string& out, unsigned value, int digits) {
  // Eight digits of a 32-bit value and the closing zero.
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  out += text;
}

std::string json_escaped(std::string_view text, bool escape_slash) {
  std::string out;
  for (char16_t unit : text::text_to_utf16(text)) {
    if (unit == u'"' || unit == u'\\' || (escape_slash && unit == u'/')) {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x20 || unit >= 0x80) {
      out += "\\u";
      append_hex(out, unit, 4);
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}

std::string percent_encoded(std::string_view text, bool plus_for_space) {
  std::string out;
  // Works on UTF-8 bytes, so "é" becomes "%C3%A9". Letters, digits and "-._~" stand as they are.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (scan::is_ascii_letter(byte) || scan::is_ascii_digit(byte) || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else if (c == ' ' && plus_for_space) {
      out += '+';
    } else {
      out += '%';
      append_hex(out, byte, 2);
    }
  }
  return out;
}

// A value as logs write it: plainly, JSON-escaped (slashes escaped or not, non-ASCII as \u
// escapes), percent-encoded (a blank as %20 or +).
std::vector<std::string> spellings(const std::string& value) {
  return {value, json_escaped(value, false), json_escaped(value, true),
          percent_encoded(value, false), percent_encoded(value, true)};
}

// A word ends here unless a word character touches it; an escape ("%41", "\n") before a name
// ends the word before it.
bool word_edge_before(std::string_view line, std::size_t at) {
  const scan::CodePoint before = scan::before(line, at);
  if (before.size == 0 || !scan::is_word(before.value)) return true;
  // In "%20Lydia" the character before the name is "0", a word character, yet it belongs to the
  // escape; without this test the name would be missed.
  if (at >= 3 && line[at - 3] == '%' && text::is_ascii_hex_digit(line[at - 2]) &&
      text::is_ascii_hex_digit(line[at - 1])) {
    return true;
  }
  return at >= 2 && line[at - 2] == '\\' &&
         scan::is_ascii_letter(static_cast<unsigned char>(line[at - 1]));
}

bool word_edge_after(std::string_view line, std::size_t at) {
  const scan::CodePoint after = scan::at(line, at);
  return after.size == 0 || !scan::is_word(after.value);
}

// Decides whether a match at [begin, end) stands alone, by the rule its form carries. The digit
// rules let other letters touch the match, so a number directly after "id" still counts; the ends
// of the line count as edges.
bool edges_hold(std::string_view line, std::size_t begin, std::size_t end, KnownValues::Edge edge) {
  switch (edge) {
    case KnownValues::Edge::kWord:
      return word_edge_before(line, begin) && word_edge_after(line, end);
    case KnownValues::Edge::kDigit:
      return (begin == 0 || !scan::is_ascii_digit(static_cast<unsigned char>(line[begin - 1]))) &&
             (end == line.size() || !scan::is_ascii_digit(static_cast<unsigned char>(line[end])));
    case KnownValues::Edge::kHexDigit:
      return (begin == 0 || !text::is_ascii_hex_digit(line[begin - 1])) &&
             (end == line.size() || !text::is_ascii_hex_digit(line[end]));
  }
  return false;
}

void add_forms(std::vector<KnownValues::Form>& forms, const std::vector<std::string>& written,
               std::string_view marker, KnownValues::Edge edge) {
  for (const std::string& text : written) {
    if (text.empty()) continue;
    // The marker is kept as a view, so the text behind it must outlive the form.
    KnownValues::Form form{text::ascii_lower(text), marker, edge};
    // Different spellings often fall together: a plain ASCII name has the same JSON,
    // percent-encoded and lower-cased form, and one entry is enough.
    const bool known = std::any_of(forms.begin(), forms.end(), [&](const KnownValues::Form& f) {
      return f.lower == form.lower && f.marker == form.marker;
    });
    if (!known) forms.push_back(std::move(form));
  }
}

std::string trimmed(std::string_view value) {
  return std::string(text::trim_white_space(value));
}

bool is_generic_name(std::string_view name) {
  return std::any_of(kGenericNames.begin(), kGenericNames.end(),
                     [&](std::string_view generic) { return text::ascii_iequals(name, generic); });
}

// The player's Steam ID as logs write it, no digit touching it: the 64-bit value, "[U:1:n]" with
// and without brackets and instance, "STEAM_X:Y:Z" for every X games write, and the account
// number alone when it is long enough not to be an ordinary number.
std::vector<std::string> steam_id_forms(std::uint64_t id) {
  // The account's lowest bit is Y and the rest is Z in the older form: account 123457 gives
  // "STEAM_0:1:61728", since 61728 * 2 + 1 is 123457.
  const SteamIdParts parts = steam_id_parts(id);
  const std::string account = std::to_string(parts.account);
  const std::string textual = std::string(1, steam_id_type_letter(parts.type)) + ":" +
                              std::to_string(parts.universe) + ":" + account;
  const std::string with_instance = textual + ":" + std::to_string(parts.instance);
  std::vector<std::string> forms = {std::to_string(id), "[" + textual + "]", textual,
                                    "[" + with_instance + "]", with_instance};
  for (unsigned universe = 0; universe <= kLastLegacySteamUniverse; ++universe) {
    forms.push_back("STEAM_" + std::to_string(universe) + ":" + std::to_string(parts.account & 1u) +
                    ":" + std::to_string(parts.account >> 1));
  }
  if (parts.account >= kMinPlainAccountId) forms.push_back(account);
  return forms;
}

// The 64-bit value in hexadecimal, no hexadecimal digit touching it: zero-padded or not, with
// "0x" or without.
std::vector<std::string> steam_id_hex_forms(std::uint64_t id) {
  // Sixteen hexadecimal digits hold any 64-bit value; the seventeenth place is the closing zero.
  char plain[17];
  char padded[17];
  std::snprintf(plain, sizeof plain, "%" PRIx64, id);
  std::snprintf(padded, sizeof padded, "%016" PRIx64, id);
  return {std::string("0x") + plain, plain, std::string("0x") + padded, padded};
}

}  // namespace

void PlayerValues::add(const PlayerValues& other) {
  append_new(homes, other.homes);
  append_new(names, other.names);
  append_new(emails, other.emails);
  append_new(secrets, other.secrets);
  append_new(steam_ids, other.steam_ids);
  secret_digests.add(other.secret_digests);
}

void PlayerRegistry::add(const PlayerValues& values) {
  // The callback is copied under the lock and called after it is released, so it may use the
  // registry itself without a deadlock, and slow work in it does not hold up other threads. Two
  // threads adding at once may run it at the same time, so it has to bear that. It gets only the
  // set just added, not the whole register.
  std::function<void(const PlayerValues&)> keep;
  {
    std::lock_guard lock(mutex_);
    values_.add(values);
    keep = keep_;
  }
  if (keep) keep(values);
}

// Sets added before this call are not handed over; an empty function stops the handing over.
void PlayerRegistry::keep_with(std::function<void(const PlayerValues&)> keep) {
  std::lock_guard lock(mutex_);
  keep_ = std::move(keep);
}

PlayerValues PlayerRegistry::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

PlayerValues environment_identity(const Environment& env) {
  PlayerValues values;
  for (const char* variable : {"USER", "USERNAME", "LOGNAME", "HOSTNAME", "COMPUTERNAME"}) {
    if (auto value = env.get(variable)) values.names.push_back(*value);
  }
  // "/" alone or a relative path would match far too much text to count as a home folder.
  if (auto home = env.get("HOME"); home && home->size() > 1 && home->front() == '/') {
    values.homes.push_back(*home);
  }
  return values;
}

PlayerValues system_identity(const Environment& env) {
  PlayerValues values = environment_identity(env);
  // Replaces the home taken from the environment rather than adding to it.
  values.homes = platform::home_folders(env);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // The call returns 0 with a null result when the user has no entry, so both are checked. The
  // strings of the entry point into the buffer and are copied while it lives.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr) {
    if (result->pw_name != nullptr) values.names.emplace_back(result->pw_name);
    // The full name is the first field of the comment.
    if (result->pw_gecos != nullptr) {
      const std::string_view gecos = result->pw_gecos;
      values.names.emplace_back(gecos.substr(0, gecos.find(',')));
    }
  }
  char host[256] = {};
  // A name that is cut short may come without a closing zero; the last byte of the zeroed array is
  // held back to provide it.
  if (::gethostname(host, sizeof host - 1) == 0) {
    const std::string_view name = host;
    values.names.emplace_back(name);
    // "desk.lan" is kept both whole and as "desk". Without a dot both are the same, and add_forms
    // drops the repeat.
    values.names.emplace_back(name.substr(0, name.find('.')));
  }
  return values;
}

// Turns the raw values into search forms once, so that each line costs only searches. Values that
// are too short, too long or too common are left out here, which is why the functions that gather
// them need not filter.
KnownValues::KnownValues(const PlayerValues& values) : secret_digests_(values.secret_digests) {
  for (const std::string& home : values.homes) {
    if (home.size() > 1 && home.size() <= kMaxValueBytes) homes_.push_back(home);
  }
  // Longest first, so that a folder inside another one is tried before its parent.
  std::sort(homes_.begin(), homes_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : values.secrets) {
    const std::string value = trimmed(text::lossy_utf8(secret));
    if (value.size() < kMinSecretChars || value.size() > kMaxValueBytes) continue;
    std::vector<std::string> written = spellings(value);
    for (std::string& spelling : token_spellings(value)) written.push_back(std::move(spelling));
    add_forms(secrets_, written, kCredentialLineRemoved, Edge::kWord);
  }
  for (const std::string& email : values.emails) {
    const std::string value = trimmed(text::lossy_utf8(email));
    if (value.find('@') == std::string::npos || value.size() > kMaxValueBytes) continue;
    std::string unicode_at = value;
    unicode_at.replace(unicode_at.find('@'), 1, "\\u0040");
    std::vector<std::string> written = spellings(value);
    written.push_back(unicode_at);
    add_forms(forms_, written, kEmailRemoved, Edge::kWord);
  }
  for (std::uint64_t id : values.steam_ids) {
    if (id == 0) continue;
    // Decimal and hexadecimal forms need different edges: the letter "a" may follow the decimal
    // number, but after the hexadecimal one it would be a further digit of a longer value.
    add_forms(forms_, steam_id_forms(id), kSteamIdRemoved, Edge::kDigit);
    add_forms(forms_, steam_id_hex_forms(id), kSteamIdRemoved, Edge::kHexDigit);
  }
  for (const std::string& name : values.names) {
    const std::string value = trimmed(text::lossy_utf8(name));
    if (text::code_point_count(value) < kMinNameChars || value.size() > kMaxValueBytes ||
        is_generic_name(value)) {
      continue;
    }
    // Four letter cases are needed although matching ignores ASCII case, because that does not
    // reach other letters: "é" and "É" have different bytes and different escapes.
    for (const std::string& written : letter_cases(value)) {
      add_forms(forms_, spellings(written), kNameRemoved, Edge::kWord);
    }
    // These are compared with a folded line in the second pass of replace. windows_1252_name gives
    // nothing for a plain ASCII name, hence the check for empty.
    for (std::string folded : {fold_name(value), windows_1252_name(value)}) {
      if (!folded.empty() &&
          std::find(folded_names_.begin(), folded_names_.end(), folded) == folded_names_.end()) {
        folded_names_.push_back(std::move(folded));
      }
    }
  }
}

// Looks for digests of earlier tokens first, then for the spellings of the tokens held now. Word
// edges are ignored on purpose: a token glued to other text must still be found, and a false hit
// costs only a line.
bool KnownValues::holds_secret(std::string_view line) const {
  if (secret_digests_.found_in(line)) return true;
  if (secrets_.empty()) return false;
  const std::string lower = text::ascii_lower(line);
  const std::string hex = hex_digits(lower);
  return std::any_of(secrets_.begin(), secrets_.end(), [&](const Form& form) {
    // Only long spellings in the digits alone: short ones could be made of ordinary words' letters.
    return lower.find(form.lower) != std::string::npos ||
           (form.lower.size() >= kMinDigestPieceChars && hex.find(form.lower) != std::string::npos);
  });
}

namespace {

struct Match {
  std::size_t begin;
  std::size_t end;
  std::string_view marker;
};

// Leftmost first, the longest of those that start together.
std::string replace_matches(std::string_view line, std::vector<Match> matches) {
  if (matches.empty()) return std::string(line);
  // "U:1:5" and "U:1:5:1" can both match at the same place; taking the longer first leaves no ":1"
  // behind the marker.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::string out;
  std::size_t copied = 0;
  for (const Match& match : matches) {
    // This match begins inside one already replaced, as "U:1:5" does within "[U:1:5]".
    if (match.begin < copied) continue;
    out.append(line.substr(copied, match.begin - copied));
    out.append(match.marker);
    copied = match.end;
  }
  out.append(line.substr(copied));
  return out;
}

}  // namespace

std::string KnownValues::replace(std::string_view line) const {
  std::string text(line);
  if (!forms_.empty()) {
    // Positions found in this copy are used on the line itself, which holds because lower-casing
    // ASCII letters moves no byte.
    const std::string lower = text::ascii_lower(line);
    std::vector<Match> matches;
    for (const Form& form : forms_) {
      // Goes on one byte after each hit, so a hit refused for its edges does not hide a later one
      // that overlaps it.
      for (std::size_t at = lower.find(form.lower); at != std::string::npos;
           at = lower.find(form.lower, at + 1)) {
        const std::size_t end = at + form.lower.size();
        if (edges_hold(line, at, end, form.edge)) matches.push_back({at, end, form.marker});
      }
    }
    text = replace_matches(line, std::move(matches));
  }
  if (folded_names_.empty()) return text;
  // The second pass runs on the text with the exact matches already replaced, and finds names
  // whose accents, blanks or character references differ.
  const FoldedLine folded = fold_line(text);
  std::vector<Match> matches;
  for (const std::string& name : folded_names_) {
    for (std::size_t at = folded.text.find(name); at != std::string::npos;
         at = folded.text.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if (word_edge_after(folded.text, end) && scan::word_starts_at(folded.text, at)) {
        // Positions are taken back to the unfolded text through origin. For "Jos&eacute; x" the
        // name "jose" is found at 0 to 4, and origin[4] is 11, the blank after the reference, so
        // the whole reference goes too.
        matches.push_back({folded.origin[at], folded.origin[end], kNameRemoved});
      }
    }
  }
  return replace_matches(text, std::move(matches));
}

}  // namespace noxar::crash_reports

/*
 * Turns secrets into salted digests and later finds the same secrets in lines of text from those
 * digests alone. Making and scanning must agree on the salt, the folding, the rolling hash and its
 * base, or a kept piece no longer matches. The scanner parses the digests once into a table sorted
 * by anchor and a bitmap of anchors. Each line is then tested from cheap to costly: anchor bit,
 * table search, fingerprint of the whole window, and last the SHA-256 that decides.
 */
#include "crash_reports/redaction/secret_digests.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "common/sha256.hpp"
#include "common/text.hpp"
#include "crash_reports/redaction/token_spellings.hpp"

namespace noxar::crash_reports {
namespace {

// Odd, so that no byte's weight vanishes modulo 2^64.
constexpr std::uint64_t kRollingBase = 0x100000001B3ull;
// Leaves the top 16 bits of the 64-bit hash, so a fingerprint fits four hex digits and can index
// the anchor bitmap without a range check.
constexpr int kFingerprintShift = 48;
constexpr std::size_t kFingerprintWords = (1u << 16) / 64;
// The last characters of every piece, whose fingerprint says where a piece may end: random in
// every token, unlike the first, which a service's prefix or a token's header may share.
constexpr std::size_t kAnchorChars = kMinDigestPieceChars;

// A dot, an equals sign or a byte beyond ASCII ends a run, so the dotted parts of a token become
// separate pieces.
bool is_piece_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Capitals are refused because digests are compared as text, so each may have only one spelling.
bool is_lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// For n bytes this is c1*B^(n-1) + ... + cn modulo 2^64; the unsigned overflow is intended. The
// cast gives bytes from 0x80 up the same value whether char is signed or not. found_in_view
// repeats this step for its prefixes, so the two must change together.
std::uint64_t rolling_hash(std::string_view text) {
  std::uint64_t hash = 0;
  for (char c : text) hash = hash * kRollingBase + static_cast<unsigned char>(c);
  return hash;
}

std::uint64_t power(std::size_t exponent) {
  std::uint64_t result = 1;
  for (std::size_t i = 0; i < exponent; ++i) result *= kRollingBase;
  return result;
}

unsigned fingerprint_of(std::uint64_t hash) {
  return static_cast<unsigned>(hash >> kFingerprintShift);
}

// The salt goes in as its hex text, not as the bytes it stands for. Callers pass one hasher again
// and again, which relies on finish_hex leaving it ready for a new message.
std::string salted_digest(common::Sha256& sha, std::string_view salt, std::string_view piece) {
  sha.update(salt);
  sha.update(piece);
  return sha.finish_hex();
}

// Letters folded, and base64's two alphabets read as one, so one digest serves both.
std::string folded(std::string_view text) {
  std::string out = text::ascii_lower(text);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

bool long_enough(std::string_view piece) {
  return piece.size() >= kMinDigestPieceChars && piece.size() <= kMaxDigestPieceChars;
}

bool hex_prefix(std::string_view text, std::size_t digits) {
  return text.size() >= digits &&
         std::all_of(text.begin(), text.begin() + static_cast<long>(digits),
                     text::is_ascii_hex_digit);
}

// Calls `each` with the start and the text of every maximal run of piece characters.
template <class Each>
void for_each_run(std::string_view text, Each&& each) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_piece_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_piece_char(text[end])) ++end;
    each(at, text.substr(at, end - at));
    at = end;
  }
}

// `digest` is a view into the parsed text and is valid only as long as that text; the scanner
// copies it.
struct Parsed {
  std::size_t chars;
  unsigned fingerprint;
  unsigned anchor;
  std::string_view digest;
};

std::optional<unsigned> fingerprint_text(std::string_view text) {
  if (!is_lower_hex(text, 4)) return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + 4, value, 16);
  return value;
}

// "<length>:<fingerprint>:<anchor>:<digest>".
std::optional<Parsed> parse(std::string_view text) {
  const std::size_t first = text.find(':');
  // A leading zero is refused so that a length has one spelling: from_chars alone would read "020"
  // as 20.
  if (first == std::string_view::npos || first == 0 || text[0] == '0') return std::nullopt;
  std::size_t chars = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + first, chars);
  // The end check catches a number that stops early, such as "20x:", and the error check one that
  // overflows.
  if (error != std::errc() || end != text.data() + first || chars < kMinDigestPieceChars ||
      chars > kMaxDigestPieceChars) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(first + 1);
  // The size is tested first, so the fixed offsets after it are in range: fingerprint at 0, colon
  // at 4, anchor at 5, colon at 9, digest at 10, 74 characters in all.
  if (rest.size() != 4 + 1 + 4 + 1 + 64 || rest[4] != ':' || rest[9] != ':' ||
      !is_lower_hex(rest.substr(10), 64)) {
    return std::nullopt;
  }
  const auto fingerprint = fingerprint_text(rest.substr(0, 4));
  const auto anchor = fingerprint_text(rest.substr(5, 4));
  if (!fingerprint || !anchor) return std::nullopt;
  return Parsed{chars, *fingerprint, *anchor, rest.substr(10)};
}

}  // namespace

bool is_salt(std::string_view text) {
  return is_lower_hex(text, 2 * kSaltBytes);
}

bool is_piece_digest(std::string_view text) {
  return parse(text).has_value();
}

bool is_word_digest(std::string_view text) {
  return is_lower_hex(text, 64);
}

void SecretDigests::add(const SecretDigests& other) {
  if (other.digests.empty() && other.salt.empty()) return;
  if (salt.empty()) salt = other.salt;
  if (other.salt != salt) return;
  digests.insert(digests.end(), other.digests.begin(), other.digests.end());
  // Sorting comes first because unique drops only neighbouring repeats.
  std::sort(digests.begin(), digests.end());
  digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
}

// Runs and spellings are treated alike: too short or too long ones are left out, the rest folded
// before hashing. A secret of 4 letters, a dot and 24 letters yields from its runs one entry,
// beginning "24:".
std::vector<std::string> secret_piece_digests(std::string_view salt, std::string_view secret) {
  std::vector<std::string> pieces;
  for_each_run(secret, [&](std::size_t, std::string_view run) { pieces.emplace_back(run); });
  for (std::string& spelling : token_spellings(secret)) pieces.push_back(std::move(spelling));
  std::vector<std::string> out;
  common::Sha256 sha;
  for (const std::string& piece : pieces) {
    if (!long_enough(piece)) continue;
    const std::string lower = folded(piece);
    // The longest head is "4096:", two groups of four digits and their colons: 15 characters and
    // the terminator.
    char head[32];
    std::snprintf(
        head, sizeof head, "%zu:%04x:%04x:", lower.size(), fingerprint_of(rolling_hash(lower)),
        fingerprint_of(rolling_hash(std::string_view(lower).substr(lower.size() - kAnchorChars))));
    std::string kept = head + salted_digest(sha, salt, lower);
    if (std::find(out.begin(), out.end(), kept) == out.end()) out.push_back(std::move(kept));
  }
  return out;
}

SecretDigestScanner::SecretDigestScanner(const SecretDigests& digests)
    : salt_(digests.salt), anchors_(kFingerprintWords), anchor_shift_(power(kAnchorChars)) {
  for (const std::string& text : digests.digests) {
    if (is_word_digest(text)) {
      words_.push_back(text);
      continue;
    }
    const auto parsed = parse(text);
    if (!parsed) continue;
    pieces_.push_back({parsed->anchor, parsed->chars, parsed->fingerprint, power(parsed->chars),
                       std::string(parsed->digest)});
    // Anchor 0x0102 is 258, which sets bit 2 of word 4.
    anchors_[parsed->anchor / 64] |= std::uint64_t{1} << (parsed->anchor % 64);
  }
  // Pieces that share an anchor must stand together, since found_in_view walks them from the first
  // one on.
  std::sort(pieces_.begin(), pieces_.end(),
            [](const Piece& a, const Piece& b) { return a.anchor < b.anchor; });
  std::sort(words_.begin(), words_.end());
}

bool SecretDigestScanner::found_in(std::string_view line) const {
  if (!words_.empty() && found_as_word(text::ascii_lower(line))) return true;
  // This return also protects a default-constructed scanner, whose bitmap is empty and must not be
  // indexed.
  if (pieces_.empty()) return false;
  const std::string lower = folded(line);
  return found_in_view(lower) || found_in_view(hex_digits(lower));
}

bool SecretDigestScanner::found_as_word(std::string_view lower) const {
  common::Sha256 sha;
  const auto known = [&](std::string_view word) {
    return long_enough(word) &&
           std::binary_search(words_.begin(), words_.end(), salted_digest(sha, salt_, word));
  };
  bool found = false;
  // As the earlier build looked: a word right after a percent escape ("%3d") or a backslash
  // escape ("\n", "\u0022") also without the escape's characters that cling to it.
  for_each_run(lower, [&](std::size_t at, std::string_view run) {
    if (found || run.size() < kMinDigestPieceChars) return;
    // Neither "%" nor a backslash is a piece character, so an escape's remainder opens the run:
    // "%3d" before a word gives a run starting "3d", and the byte before it tells which escape to
    // strip.
    const char before = at > 0 ? lower[at - 1] : '\0';
    found = known(run) || (before == '%' && hex_prefix(run, 2) && known(run.substr(2))) ||
            (before == '\\' &&
             (known(run.substr(1)) ||
              (run.front() == 'u' && hex_prefix(run.substr(1), 4) && known(run.substr(5)))));
  });
  return found;
}

bool SecretDigestScanner::found_in_view(std::string_view view) const {
  if (view.size() < kAnchorChars) return false;
  // prefix[i]: the rolling hash of the view's first i bytes; a window's hash follows from two.
  std::vector<std::uint64_t> prefix(view.size() + 1);
  for (std::size_t i = 0; i < view.size(); ++i) {
    prefix[i + 1] = prefix[i] * kRollingBase + static_cast<unsigned char>(view[i]);
  }
  common::Sha256 sha;
  // A window repeated in the line (a run of one character) is hashed once.
  std::unordered_set<std::uint64_t> checked;
  // Every piece ends with its anchor: one pass over the line finds where a piece may end,
  // whatever the pieces' lengths.
  for (std::size_t at = 0; at + kAnchorChars <= view.size(); ++at) {
    const std::size_t end = at + kAnchorChars;
    // Taking off the earlier prefix times B^20 leaves the window's own hash. In small, for "bc" in
    // "abc": (aB^2 + bB + c) - a*B^2 = bB + c, just what rolling_hash gives for "bc".
    const unsigned anchor = fingerprint_of(prefix[end] - prefix[at] * anchor_shift_);
    if ((anchors_[anchor / 64] >> (anchor % 64) & 1) == 0) continue;
    auto piece = std::lower_bound(pieces_.begin(), pieces_.end(), anchor,
                                  [](const Piece& p, unsigned value) { return p.anchor < value; });
    for (; piece != pieces_.end() && piece->anchor == anchor; ++piece) {
      // Such a piece would begin before the view does, and the subtraction below would wrap
      // around.
      if (piece->chars > end) continue;
      const std::size_t start = end - piece->chars;
      const std::uint64_t hash = prefix[end] - prefix[start] * piece->shift;
      if (fingerprint_of(hash) != piece->fingerprint) continue;
      if (!checked.insert(hash ^ piece->chars).second) continue;
      // Matching fingerprints can be chance; only an equal digest counts as a find.
      if (salted_digest(sha, salt_, view.substr(start, piece->chars)) == piece->digest) return true;
    }
  }
  return false;
}

}  // namespace noxar::crash_reports

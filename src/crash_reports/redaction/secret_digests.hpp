#pragma once
// Tokens, tickets and sessions of earlier runs, kept on disk only as salted SHA-256 digests. A
// line that holds a word with one of the digests is dropped, as a line holding the token itself
// would be. Only the token-shaped pieces of a secret are kept (runs of ASCII letters, digits, "_"
// and "-", letters folded to lower case) and only from 20 characters on: a shorter piece could be
// guessed back from its digest, since the salt is stored beside it. A piece needs no escape in a
// URL or in JSON, so the same word stands in a log however the line around it is escaped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

inline constexpr std::size_t kMinDigestPieceChars = 20;
inline constexpr std::size_t kMaxDigestPieceChars = 4096;
// Random bytes of a salt; it is written as twice as many lower-case hex digits.
inline constexpr std::size_t kSaltBytes = 16;

struct SecretDigests {
  std::string salt;                  // 32 lower-case hex digits; empty while none is drawn
  std::vector<std::string> digests;  // 64 lower-case hex digits each, sorted, no repeats

  // Takes those of `other` made with the same salt, or its salt and all of them while this has
  // none; digests under another salt could never match here and are left out.
  void add(const SecretDigests& other);
  // Some token-shaped word of the line has one of the digests. A word right after a percent
  // escape ("%3D") or a backslash escape ("\n", "\u0022") is also taken without the escape's
  // characters that cling to it.
  bool found_in(std::string_view line) const;
};

// The digests of a secret's pieces under `salt`; none for a secret without a long enough piece.
std::vector<std::string> secret_piece_digests(std::string_view salt, std::string_view secret);

bool is_salt(std::string_view text);
bool is_digest(std::string_view text);

}  // namespace noxar::crash_reports

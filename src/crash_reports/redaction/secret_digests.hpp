#pragma once
// Tokens, tickets and sessions of earlier runs, kept on disk only as salted SHA-256 digests. A
// line that holds one of the kept pieces anywhere, also inside a longer word ("sess_<token>",
// "0x<ticket>"), is dropped, as a line holding the token itself would be. Kept are the
// token-shaped pieces of a secret (runs of ASCII letters, digits, "_" and "-") and its other
// spellings (token_spellings.hpp), letters folded to lower case, each only from 20 characters
// on: a shorter piece could be guessed back from its digest, since the salt is stored beside it.
//
// Each piece is kept as "<length>:<fingerprint>:<anchor>:<digest>": 16 bits of a rolling hash of
// the piece and 16 of its last 20 characters. They let one pass over a line find where a piece
// may end, whatever the pieces' lengths, without a SHA-256 at each offset; 32 bits say too little
// about a piece of 20 characters or more to help guess it.
//
// An earlier build kept the bare digest of each whole piece (64 hex digits). Those are still
// read and looked for as it did, as whole words, so that an update does not forget the tokens
// of the run before it; they age out of the register like any entry.

#include <cstddef>
#include <cstdint>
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
  std::vector<std::string> digests;  // kept pieces and word digests as above, sorted, no repeats

  // Takes those of `other` made with the same salt, or its salt and all of them while this has
  // none; digests under another salt could never match here and are left out.
  void add(const SecretDigests& other);
};

// The kept pieces of a secret under `salt`; none for a secret without a long enough piece.
std::vector<std::string> secret_piece_digests(std::string_view salt, std::string_view secret);

bool is_salt(std::string_view text);
// "<length>:<4 hex digits>:<4 hex digits>:<64 hex digits>", lower-case, the length in range.
bool is_piece_digest(std::string_view text);
// 64 lower-case hex digits: a whole word's digest as the earlier build kept it.
bool is_word_digest(std::string_view text);

// Finds the kept pieces in lines, in their hexadecimal spellings also when grouped, and the
// words of the word digests.
class SecretDigestScanner {
 public:
  SecretDigestScanner() = default;
  explicit SecretDigestScanner(const SecretDigests& digests);

  bool found_in(std::string_view line) const;

 private:
  struct Piece {
    unsigned anchor = 0;
    std::size_t chars = 0;
    unsigned fingerprint = 0;
    std::uint64_t shift = 0;  // the rolling base to the power of `chars`
    std::string digest;
  };
  bool found_in_view(std::string_view view) const;
  bool found_as_word(std::string_view lower) const;

  std::string salt_;
  std::vector<std::uint64_t> anchors_;  // a bit for each of the 65,536 anchors
  std::uint64_t anchor_shift_ = 0;
  std::vector<Piece> pieces_;       // by anchor
  std::vector<std::string> words_;  // word digests, sorted
};

}  // namespace noxar::crash_reports

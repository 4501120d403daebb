#include "crash_reports/redaction/secret_digests.hpp"

#include <algorithm>

#include "common/sha256.hpp"
#include "common/text.hpp"

namespace noxar::crash_reports {
namespace {

bool is_piece_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool hex_prefix(std::string_view text, std::size_t digits) {
  return text.size() >= digits &&
         std::all_of(text.begin(), text.begin() + static_cast<long>(digits),
                     text::is_ascii_hex_digit);
}

// One hasher and one buffer serve every word of a line.
class PieceHasher {
 public:
  explicit PieceHasher(std::string_view salt) : salt_(salt) {}

  std::string digest(std::string_view piece) {
    lower_.assign(piece);
    for (char& c : lower_) c = text::ascii_lower(c);
    sha_.update(salt_);
    sha_.update(lower_);
    return sha_.finish_hex();
  }

 private:
  std::string_view salt_;
  std::string lower_;
  common::Sha256 sha_;
};

bool long_enough(std::string_view piece) {
  return piece.size() >= kMinDigestPieceChars && piece.size() <= kMaxDigestPieceChars;
}

// Calls `each` with every maximal run of piece characters.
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

}  // namespace

bool is_salt(std::string_view text) {
  return is_lower_hex(text, 2 * kSaltBytes);
}
bool is_digest(std::string_view text) {
  return is_lower_hex(text, 64);
}

void SecretDigests::add(const SecretDigests& other) {
  if (other.digests.empty() && other.salt.empty()) return;
  if (salt.empty()) salt = other.salt;
  if (other.salt != salt) return;
  digests.insert(digests.end(), other.digests.begin(), other.digests.end());
  std::sort(digests.begin(), digests.end());
  digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
}

bool SecretDigests::found_in(std::string_view line) const {
  if (digests.empty()) return false;
  PieceHasher hasher(salt);
  const auto known = [&](std::string_view word) {
    return long_enough(word) &&
           std::binary_search(digests.begin(), digests.end(), hasher.digest(word));
  };
  bool found = false;
  for_each_run(line, [&](std::size_t at, std::string_view run) {
    if (found || run.size() < kMinDigestPieceChars) return;
    const char before = at > 0 ? line[at - 1] : '\0';
    found = known(run) || (before == '%' && hex_prefix(run, 2) && known(run.substr(2))) ||
            (before == '\\' &&
             (known(run.substr(1)) ||
              (run.front() == 'u' && hex_prefix(run.substr(1), 4) && known(run.substr(5)))));
  });
  return found;
}

std::vector<std::string> secret_piece_digests(std::string_view salt, std::string_view secret) {
  std::vector<std::string> out;
  PieceHasher hasher(salt);
  for_each_run(secret, [&](std::size_t, std::string_view piece) {
    if (long_enough(piece)) out.push_back(hasher.digest(piece));
  });
  return out;
}

}  // namespace noxar::crash_reports

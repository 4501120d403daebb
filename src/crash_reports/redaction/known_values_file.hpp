#pragma once
// "known-values.json" in the store root: what earlier runs learned about the player, each value
// with the last time it was seen. Names, e-mail addresses and Steam IDs stand as they are; tokens
// only as salted digests of their pieces (secret_digests.hpp), under the file's own random salt.
// This reads the text of the file and writes it; player_memory.hpp keeps it up to date.
//
//   {"version": 1, "salt": "<32 hex digits>",
//    "entries": [{"kind": "name", "value": "Lydia", "lastSeen": 1700000000}, ...]}
//
// Kinds: "name", "email", "steamId" (decimal text), "secretDigest" (a kept piece:
// "<length>:<fingerprint>:<anchor>:<digest>", or the 64 hex digits of a whole word that an
// earlier build wrote; secret_digests.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "crash_reports/redaction/known_values.hpp"

namespace noxar::crash_reports {

inline constexpr std::string_view kKnownValuesFileName = "known-values.json";
// Far above what the bounds below let the writer produce; one byte more is refused unread.
inline constexpr std::uint64_t kMaxKnownValuesFileBytes = 256 * 1024;
inline constexpr std::size_t kMaxRememberedValues = 128;
inline constexpr std::size_t kMaxRememberedValueBytes = 256;
// Longer than any stored report lives (30 days), so each report is redacted again on its way
// out with what was known when it was built.
inline constexpr std::uint64_t kRememberedValueMaxAgeSeconds = 90 * 24 * 60 * 60;

enum class RememberedKind { kName, kEmail, kSteamId, kSecretDigest };

struct RememberedValue {
  RememberedKind kind = RememberedKind::kName;
  std::string value;
  std::uint64_t last_seen = 0;  // seconds since 1970

  bool operator==(const RememberedValue&) const = default;
};

struct RememberedValues {
  std::string salt;  // empty until a token needs it
  std::vector<RememberedValue> entries;

  bool operator==(const RememberedValues&) const = default;
};

struct RememberedRead {
  RememberedValues values;
  // Why the text gave nothing, or less than it held; empty when every entry read.
  std::string problem;
};

// A value of that kind as it is kept, or empty when it is none (a blank or over-long name, an
// e-mail address without "@", a Steam ID that is not a non-zero 64-bit decimal, a digest that is
// neither a kept piece nor a word digest). Names and e-mail addresses are trimmed of white space.
std::string remembered_form(RememberedKind kind, std::string_view value);

// Leaves out what is older than the age limit at `now`, moves a time after `now` back to it (a
// clock put back must not keep a value for ever), folds repeats into the newest, and keeps the
// newest kMaxRememberedValues, in their order.
void bound_remembered_values(RememberedValues& values, std::uint64_t now);

// Entries that do not read (wrong kind, type or form) are skipped and counted in `problem`; a
// text that is not such a record gives nothing. Bounded as bound_remembered_values does; digests
// without a valid salt are dropped, since nothing could match them.
RememberedRead read_remembered_values(std::string_view text, std::uint64_t now);
json::Value remembered_values_json(const RememberedValues& values);

// As the register takes them: the names, e-mail addresses, Steam IDs and digests with the salt.
PlayerValues player_values_of(const RememberedValues& values);

}  // namespace noxar::crash_reports

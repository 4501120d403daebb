// "known-values.json" as read back at start-up: whatever the bytes, what is read is bounded, aged,
// free of repeats and in the form the writer keeps; written and read again it is the same, fits
// the reader's size cap and reads without a problem; and the register built from it redacts.
#include "crash_reports/redaction/known_values_file.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/redaction/secret_digests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::crash_reports;
  constexpr std::uint64_t kNow = 1'700'000'000;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RememberedRead read = read_remembered_values(text, kNow);

  const RememberedValues& values = read.values;
  if (values.entries.size() > kMaxRememberedValues) __builtin_trap();
  if (!values.salt.empty() && !is_salt(values.salt)) __builtin_trap();
  std::set<std::pair<RememberedKind, std::string>> seen;
  for (const RememberedValue& entry : values.entries) {
    if (remembered_form(entry.kind, entry.value) != entry.value) __builtin_trap();
    if (entry.last_seen > kNow || kNow - entry.last_seen > kRememberedValueMaxAgeSeconds) {
      __builtin_trap();
    }
    if (entry.kind == RememberedKind::kSecretDigest && values.salt.empty()) __builtin_trap();
    if (!seen.emplace(entry.kind, entry.value).second) __builtin_trap();
  }

  const std::string written = noxar::json::to_pretty(remembered_values_json(values));
  if (written.size() > kMaxKnownValuesFileBytes) __builtin_trap();
  const RememberedRead again = read_remembered_values(written, kNow);
  if (!again.problem.empty() || !(again.values.entries == values.entries)) __builtin_trap();

  const KnownValues known(player_values_of(values));
  (void)redact_text(text.substr(0, 4096), known);
  return 0;
}

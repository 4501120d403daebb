/*
 * Carries what the launcher learns about the player from one run to the next, so that redaction
 * knows those values early. remember_player_values reads the stored file into the register of the
 * store, then hands the register a callback that owns a PlayerMemory. From then on newly learned
 * values arrive through learn, which merges them under a mutex and rewrites the file when
 * something changed or an earlier write failed. Secrets go in as salted digests of their pieces,
 * the other kinds as normalized text.
 */
#include "crash_reports/store/player_memory.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "common/hex.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/redaction/known_values_file.hpp"
#include "crash_reports/redaction/secret_digests.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {
namespace {

// Holds the in-memory copy of the file. The clock and the random source are references, so both
// must outlive the callback that keeps this object alive.
class PlayerMemory {
 public:
  PlayerMemory(std::filesystem::path file, const Clock& clock, RandomSource& random,
               RememberedValues values)
      : file_(std::move(file)), clock_(clock), random_(random), values_(std::move(values)) {}

  void learn(const PlayerValues& learned) {
    // Held through the file write as well, so two threads cannot interleave their changes or
    // replace the file out of order.
    std::lock_guard lock(mutex_);
    const std::uint64_t now = unix_now(clock_);
    bool changed = false;
    const auto note = [&](RememberedKind kind, std::string_view value) {
      std::string form = remembered_form(kind, value);
      // note_seen stands left of the "or": the other way round, the first change would
      // short-circuit it and later values would be skipped.
      if (!form.empty()) changed = note_seen(kind, std::move(form), now) || changed;
    };
    for (const std::string& name : learned.names) note(RememberedKind::kName, name);
    for (const std::string& email : learned.emails) note(RememberedKind::kEmail, email);
    for (std::uint64_t id : learned.steam_ids) note(RememberedKind::kSteamId, std::to_string(id));
    // Without a salt the secrets are passed over this time, while names, emails and ids are still
    // kept.
    if (!learned.secrets.empty() && has_salt()) {
      for (const std::string& secret : learned.secrets) {
        for (const std::string& digest : secret_piece_digests(values_.salt, secret)) {
          note(RememberedKind::kSecretDigest, digest);
        }
      }
    }
    if (!changed && !unsaved_) return;
    bound_remembered_values(values_, now);
    // A failed write is tried again with the next value learned.
    unsaved_ = !write_json_atomically(file_, remembered_values_json(values_),
                                      platform::FileAccess::kOwnerOnly)
                    .ok();
  }

 private:
  // True when the file should change: a new value, or one whose stored time is old.
  bool note_seen(RememberedKind kind, std::string value, std::uint64_t now) {
    const auto known = std::find_if(
        values_.entries.begin(), values_.entries.end(),
        [&](const RememberedValue& entry) { return entry.kind == kind && entry.value == value; });
    if (known == values_.entries.end()) {
      values_.entries.push_back({kind, std::move(value), now});
      return true;
    }
    // With a stored time of 1,000,000, a sighting before 1,086,400 changes nothing; from then on
    // the time is renewed.
    if (now < known->last_seen + kRememberedRefreshSeconds) return false;
    known->last_seen = now;
    return true;
  }

  // Drawn with the first token; a file whose salt is lost keeps no token.
  bool has_salt() {
    if (!values_.salt.empty()) return true;
    std::array<std::uint8_t, kSaltBytes> salt{};
    if (!random_.fill(salt).ok()) return false;
    values_.salt = to_hex(salt);
    return true;
  }

  const std::filesystem::path file_;
  const Clock& clock_;
  RandomSource& random_;
  std::mutex mutex_;
  RememberedValues values_;
  bool unsaved_ = false;
};

}  // namespace

std::optional<std::string> remember_player_values(const ReportStore& store) {
  const std::filesystem::path file = store.root / kKnownValuesFileName;
  RememberedRead loaded;
  std::optional<std::string> note;
  const auto read = platform::read_whole_file(file, {.cap = kMaxKnownValuesFileBytes});
  if (!read.ok()) {
    note = read.error->missing() ? "crash-report known values: none stored"
                                 : "crash-report known values unreadable (" +
                                       read.error->description() + "); starting empty";
  } else {
    loaded = read_remembered_values(read.bytes, unix_now(*store.clock));
    if (!loaded.problem.empty()) {
      note = "crash-report known values: " + loaded.problem +
             (loaded.values.entries.empty() ? "; starting empty" : "");
    }
  }
  // The loaded values enter the register before the callback is set, and they are read here before
  // the next statement moves them away.
  store.player->add(player_values_of(loaded.values));
  // Shared ownership lets the callback be copied, which the mutex inside PlayerMemory would
  // otherwise prevent.
  auto memory =
      std::make_shared<PlayerMemory>(file, *store.clock, *store.random, std::move(loaded.values));
  store.player->keep_with([memory](const PlayerValues& learned) { memory->learn(learned); });
  return note;
}

}  // namespace noxar::crash_reports

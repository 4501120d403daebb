/*
 * Converts remembered player values between JSON text, RememberedValues and the PlayerValues that
 * redaction uses. Reading goes from the whole record to its salt and then entry by entry, so one
 * bad entry costs only itself, and ends by applying the limits on age and number. remembered_form
 * defines how a value is written, and entry_of holds each entry read to it. Writing applies no
 * limits, so callers have to bound the values first.
 */
#include "crash_reports/redaction/known_values_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <utility>

#include "common/text.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/redaction/secret_digests.hpp"

namespace noxar::crash_reports {
namespace {

// A record with any other version is refused whole, so raising this makes existing files
// unreadable unless the reader learns both.
constexpr int kVersion = 1;

// Used in both directions. The strings are part of the file format: after renaming one, entries
// already stored under the old name would be skipped.
constexpr std::array<std::pair<RememberedKind, std::string_view>, 4> kKindNames = {{
    {RememberedKind::kName, "name"},
    {RememberedKind::kEmail, "email"},
    {RememberedKind::kSteamId, "steamId"},
    {RememberedKind::kSecretDigest, "secretDigest"},
}};

std::string_view kind_name(RememberedKind kind) {
  for (const auto& [known, name] : kKindNames) {
    if (known == kind) return name;
  }
  return {};
}

std::optional<RememberedKind> kind_of(std::string_view name) {
  for (const auto& [kind, known] : kKindNames) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> steam_id_of(std::string_view text) {
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be digits: from_chars stops at the first other character, which leaves end
  // short, and reports a number beyond 64 bits as an error.
  if (error != std::errc() || end != text.data() + text.size() || id == 0) return std::nullopt;
  return id;
}

std::optional<RememberedValue> entry_of(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto kind = entry.find("kind");
  const auto value = entry.find("value");
  const auto last_seen = entry.find("lastSeen");
  // All three fields must be present before the iterators are read; the order of these tests
  // matters.
  if (kind == entry.end() || value == entry.end() || last_seen == entry.end() ||
      !kind->is_string() || !value->is_string()) {
    return std::nullopt;
  }
  const auto known = kind_of(kind->get_ref<const std::string&>());
  const auto seen = non_negative_integer(*last_seen);
  if (!known || !seen) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  // Kept exactly as the writer keeps it, or not at all.
  if (remembered_form(*known, text) != text) return std::nullopt;
  return RememberedValue{*known, text, *seen};
}

}  // namespace

// Applying this to its own result changes nothing, and entry_of depends on that to recognise a
// stored value. A Steam ID is rewritten from its number, so "042" becomes "42", and an entry
// holding "042" is refused.
std::string remembered_form(RememberedKind kind, std::string_view value) {
  switch (kind) {
    case RememberedKind::kName:
    case RememberedKind::kEmail: {
      if (!text::is_valid_utf8(value)) return {};
      const std::string_view trimmed = text::trim_white_space(value);
      if (trimmed.empty() || trimmed.size() > kMaxRememberedValueBytes) return {};
      if (kind == RememberedKind::kEmail && trimmed.find('@') == std::string_view::npos) return {};
      return std::string(trimmed);
    }
    case RememberedKind::kSteamId: {
      const auto id = steam_id_of(value);
      return id ? std::to_string(*id) : std::string();
    }
    case RememberedKind::kSecretDigest:
      return is_piece_digest(value) || is_word_digest(value) ? std::string(value) : std::string();
  }
  return {};
}

void bound_remembered_values(RememberedValues& values, std::uint64_t now) {
  std::vector<RememberedValue> kept;
  std::map<std::pair<RememberedKind, std::string>, std::size_t> places;
  for (RememberedValue& entry : values.entries) {
    // This has to come before the subtraction below: the times are unsigned, and a time after now
    // would wrap round to a huge age and drop the entry.
    entry.last_seen = std::min(entry.last_seen, now);
    if (now - entry.last_seen > kRememberedValueMaxAgeSeconds) continue;
    // Maps each kind and value to its index in kept. The key takes its own copy of the value, so
    // the entry can be moved afterwards.
    const auto [place, added] = places.try_emplace({entry.kind, entry.value}, kept.size());
    if (added) {
      kept.push_back(std::move(entry));
    } else {
      // A repeat keeps the place of the first and takes the later of the two times.
      kept[place->second].last_seen = std::max(kept[place->second].last_seen, entry.last_seen);
    }
  }
  if (kept.size() > kMaxRememberedValues) {
    // The newest stay, in their order; of equally old ones, the first.
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, cuts them, then sorts them back into the entries' order. With room for two
    // and times 7, 5, 9 the order is 2, 0, 1, cut to 2, 0 and restored to 0, 2, leaving 7 and 9.
    // The stable sort is what favours the first of equal times.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return kept[a].last_seen > kept[b].last_seen;
    });
    order.resize(kMaxRememberedValues);
    std::sort(order.begin(), order.end());
    std::vector<RememberedValue> bounded;
    bounded.reserve(order.size());
    for (std::size_t i : order) bounded.push_back(std::move(kept[i]));
    kept = std::move(bounded);
  }
  values.entries = std::move(kept);
}

RememberedRead read_remembered_values(std::string_view text, std::uint64_t now) {
  RememberedRead read;
  auto parsed = json::parse(text);
  if (!parsed) {
    read.problem = "not JSON";
    return read;
  }
  const json::Value& root = parsed.value();
  const auto version = root.is_object() ? root.find("version") : root.end();
  const auto entries = root.is_object() ? root.find("entries") : root.end();
  // A version that is no non-negative integer gives an empty optional, which also differs from
  // kVersion.
  if (!root.is_object() || version == root.end() || non_negative_integer(*version) != kVersion ||
      entries == root.end() || !entries->is_array()) {
    read.problem = "not a known-values record";
    return read;
  }
  const auto salt = root.find("salt");
  // A missing or malformed salt does not refuse the record: names, e-mail addresses and Steam IDs
  // still load, and only the digests are skipped below.
  if (salt != root.end() && salt->is_string() && is_salt(salt->get_ref<const std::string&>())) {
    read.values.salt = salt->get<std::string>();
  }
  std::size_t skipped = 0;
  for (const json::Value& entry : *entries) {
    auto value = entry_of(entry);
    if (!value || (value->kind == RememberedKind::kSecretDigest && read.values.salt.empty())) {
      ++skipped;
      continue;
    }
    read.values.entries.push_back(std::move(*value));
  }
  // Entries that fall out here for age or number are not counted as a problem.
  bound_remembered_values(read.values, now);
  if (skipped != 0) read.problem = std::to_string(skipped) + " unreadable entries skipped";
  return read;
}

json::Value remembered_values_json(const RememberedValues& values) {
  json::Value root = json::Value::object();
  root["version"] = kVersion;
  root["salt"] = values.salt;
  json::Value entries = json::Value::array();
  for (const RememberedValue& entry : values.entries) {
    json::Value item = json::Value::object();
    item["kind"] = kind_name(entry.kind);
    item["value"] = entry.value;
    item["lastSeen"] = entry.last_seen;
    entries.push_back(std::move(item));
  }
  root["entries"] = std::move(entries);
  return root;
}

// Home folders are not remembered, so homes stays empty.
PlayerValues player_values_of(const RememberedValues& values) {
  PlayerValues player;
  player.secret_digests.salt = values.salt;
  for (const RememberedValue& entry : values.entries) {
    switch (entry.kind) {
      case RememberedKind::kName:
        player.names.push_back(entry.value);
        break;
      case RememberedKind::kEmail:
        player.emails.push_back(entry.value);
        break;
      case RememberedKind::kSteamId:
        if (auto id = steam_id_of(entry.value)) player.steam_ids.push_back(*id);
        break;
      case RememberedKind::kSecretDigest:
        player.secret_digests.digests.push_back(entry.value);
        break;
    }
  }
  // Puts the digests in ascending order, whatever order the entries have.
  std::sort(player.secret_digests.digests.begin(), player.secret_digests.digests.end());
  return player;
}

}  // namespace noxar::crash_reports

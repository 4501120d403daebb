#pragma once
// What the launcher itself knows about the player, kept out of every report by its exact value:
// the OS account and host names, the home folders, the Steam ID in every form it is written in,
// the Steam persona, the online account's names and e-mail, the Discord user and the tokens the
// launcher holds. Each value is looked for as logs write it: plainly, in any letter case,
// names also in the forms of name_forms.hpp,
// JSON-escaped and percent-encoded; a token also inside longer words and in its base64 and
// hexadecimal spellings (token_spellings.hpp). Names count only as whole words and from four
// characters on, so a short or generic name never eats ordinary text; a line holding a token is
// dropped.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/environment.hpp"
#include "crash_reports/redaction/secret_digests.hpp"

namespace noxar::crash_reports {

inline constexpr std::string_view kNameRemoved = "[name removed]";

struct PlayerValues {
  std::vector<std::string> homes;  // absolute folders
  std::vector<std::string> names;  // account, persona, host and Discord names
  std::vector<std::string> emails;
  std::vector<std::string> secrets;  // tokens, tickets, sessions
  std::vector<std::uint64_t> steam_ids;
  // The tokens of earlier runs, known only by their digests.
  SecretDigests secret_digests;

  void add(const PlayerValues& other);
};

// The values as the launcher learns them, shared by every copy of the report store; any thread
// may add while another takes a copy.
class PlayerRegistry {
 public:
  void add(const PlayerValues& values);
  PlayerValues values() const;
  // From now on every added set is also handed to `keep`, so that it outlives the run
  // (player_memory.hpp).
  void keep_with(std::function<void(const PlayerValues&)> keep);

 private:
  mutable std::mutex mutex_;
  PlayerValues values_;
  std::function<void(const PlayerValues&)> keep_;
};

// The OS account (its login and full name) and the host name as the environment and the system
// give them, and the home folders.
PlayerValues system_identity(const Environment& env);
// The same from the environment alone: USER, USERNAME, LOGNAME, HOSTNAME, COMPUTERNAME, HOME.
PlayerValues environment_identity(const Environment& env);

class KnownValues {
 public:
  KnownValues() = default;
  explicit KnownValues(const PlayerValues& values);

  // The home folders, longest first, for the user-folder scan.
  const std::vector<std::string>& homes() const { return homes_; }
  // A token the launcher holds stands in the line.
  bool holds_secret(std::string_view line) const;
  // Every name, e-mail and Steam ID form replaced by its marker.
  std::string replace(std::string_view line) const;

  enum class Edge { kWord, kDigit, kHexDigit };
  struct Form {
    std::string lower;  // ASCII letters lower-cased
    std::string_view marker;
    Edge edge = Edge::kWord;
  };

 private:
  std::vector<std::string> homes_;
  SecretDigestScanner secret_digests_;
  std::vector<Form> secrets_;
  std::vector<Form> forms_;
  std::vector<std::string> folded_names_;  // name_forms.hpp
};

}  // namespace noxar::crash_reports

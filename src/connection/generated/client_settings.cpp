/*
 * Merges a connect request into the client's existing JSON settings. Keys from earlier connections
 * are dropped first, then the server keys and the player name are set. The sign-in data follows in
 * one of three ways: Steam proof, offline profile, or neither, where just the master URL is
 * checked. Keys not touched here pass through from the previous content.
 */
#include "connection/generated/client_settings.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "connection/request/server_address.hpp"
#include "steam_sign_in/player_name.hpp"

namespace noxar::connection {
namespace {

// White space goes first, then each trailing slash, so " host// " becomes "host". A missing URL
// gives an empty text.
std::string master_text(const std::optional<std::string>& master_url) {
  if (!master_url) return {};
  std::string_view master = text::trim_white_space(*master_url);
  while (!master.empty() && master.back() == '/') master.remove_suffix(1);
  return std::string(master);
}

// A missing value becomes JSON null, so the key is still written.
json::Value optional_text(const std::optional<std::string>& value) {
  if (!value) return json::Value(nullptr);
  return json::Value(*value);
}

// Removing first and then setting moves an existing key to the end, as a fresh key would go.
void replace_player_name(json::Value& object, const std::optional<std::string>& name) {
  json::swap_remove(object, "playerName");
  if (name) object["playerName"] = *name;
}

}  // namespace

Result<std::string> build_client_settings(const std::optional<std::string_view>& previous,
                                          const ConnectRequest& request, std::string_view host) {
  json::Value settings = json::Value::object();
  if (previous) {
    auto parsed = json::parse(*previous);
    // Unreadable settings fail instead of being replaced, since starting from an empty object
    // would lose the client's own keys.
    if (!parsed) return fail("Existing client settings are invalid: " + parsed.error());
    if (!parsed->is_object()) return fail("Client settings must be a JSON object");
    settings = std::move(*parsed);
  }

  // Without this, "gameData" from an earlier sign-in would survive a request that writes none,
  // such as one with neither proof nor offline mode.
  json::swap_remove(settings, "gameData");
  json::swap_remove(settings, "master-key");
  json::swap_remove(settings, "server-public-keys");

  settings["server-ip"] = std::string(host);
  settings["server-port"] = request.port;
  settings["server-info-ignore"] = true;
  settings["master"] = master_text(request.master_url);
  // An empty key counts as no key and is written as null.
  const bool has_master_key = request.server_master_key && !request.server_master_key->empty();
  settings["server-master-key"] =
      has_master_key ? json::Value(*request.server_master_key) : json::Value(nullptr);

  // The result holds an optional: `*name` may be empty even on success, and `**name` is the text.
  auto name = steam_sign_in::validate_player_name(request.player_name);
  if (!name) return std::move(name).take_error();
  replace_player_name(settings, *name);

  if (request.steam_proof) {
    const SteamProof& proof = *request.steam_proof;
    json::Value game_data = json::Value::object();
    game_data["steamSession"] = proof.steam_session;
    game_data["steamId"] = proof.steam_id;
    game_data["accountLoginRequired"] = proof.account_login_required;
    game_data["playerName"] = optional_text(*name);
    settings["gameData"] = std::move(game_data);
  } else {
    if (request.offline) {
      // No profile ID means profile 1, while an explicit 0 fails the range check.
      const std::uint32_t profile_id = request.profile_id.value_or(1);
      if (profile_id < 1 || profile_id > kMaxOfflineProfileId)
        return fail("Offline profile ID must be from 1 to 2147483647");
      json::Value game_data = json::Value::object();
      game_data["profileId"] = profile_id;
      settings["gameData"] = std::move(game_data);
    } else {
      // Only checked: "master" keeps the trimmed text written above.
      NOXAR_TRY(validate_http_url(request.master_url.value_or("")));
    }
    if (*name) {
      settings["playerName"] = **name;
    } else {
      json::swap_remove(settings, "playerName");
    }
    auto data = settings.find("gameData");
    // The old "gameData" was removed above, so here it exists only for offline requests.
    if (data != settings.end() && data->is_object() && *name) (*data)["playerName"] = **name;
  }

  return json::to_pretty(settings);
}

}  // namespace noxar::connection

#pragma once
// The request of prepare_server and join_server, read from the command's "request" argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "steam_sign_in/steam_proof.hpp"

namespace noxar::connection {

// The proof a join obtains from the server's Steam sign-in.
using SteamProof = steam_sign_in::SteamProof;

struct ConnectRequest {
  std::string ip;
  std::uint16_t port = 0;
  std::optional<std::string> skyrim_dir;
  std::optional<std::string> resource_url;
  std::optional<std::string> master_url;
  std::optional<std::string> server_master_key;
  bool offline = false;
  std::optional<std::uint32_t> profile_id;
  std::optional<std::string> runtime_source;
  std::string operation_id;
  std::optional<std::string> player_name;
  // Never read from JSON: a join stores the server's proof here before the preparation runs.
  std::optional<SteamProof> steam_proof;
};

// The request under the key "request" of a command's arguments, or the command's error text
// "invalid args `request` for command `{command}`: {reason}".
Result<ConnectRequest> connect_request_arg(std::string_view command, const json::Value& args);

}  // namespace noxar::connection

// Declaration order is also the order of the array form; an array may stop before "playerName",
// and "offline" defaults to false wherever it is missing.
template <>
struct noxar::json::RecordTraits<noxar::connection::ConnectRequest> {
  using T = noxar::connection::ConnectRequest;
  static constexpr std::string_view name = "ConnectRequest";
  static constexpr auto fields = std::make_tuple(
      field("ip", &T::ip), field("port", &T::port), field("skyrimDir", &T::skyrim_dir),
      field("resourceUrl", &T::resource_url), field("masterUrl", &T::master_url),
      field("serverMasterKey", &T::server_master_key), field("offline", &T::offline, Default),
      field("profileId", &T::profile_id), field("runtimeSource", &T::runtime_source),
      field("operationId", &T::operation_id), field("playerName", &T::player_name, Default));
};

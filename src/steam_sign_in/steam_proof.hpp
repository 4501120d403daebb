#pragma once
// A game server's answer to a Steam sign-in; the client settings carry it to the game.

#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"

namespace noxar::steam_sign_in {

struct SteamProof {
  std::string steam_id;
  std::string steam_session;
  bool account_login_required = false;
};

}  // namespace noxar::steam_sign_in

template <>
struct noxar::json::RecordTraits<noxar::steam_sign_in::SteamProof> {
  using T = noxar::steam_sign_in::SteamProof;
  static constexpr std::string_view name = "SteamProof";
  static constexpr auto fields =
      std::make_tuple(field("steamId", &T::steam_id), field("steamSession", &T::steam_session),
                      field("accountLoginRequired", &T::account_login_required));
};

/*
 * Turns policy and verification settings into scripted replies of the HTTP server, one path for
 * each endpoint. The overloads taking values build the JSON and pass through the status-and-body
 * forms to the reply forms, which also accept faults such as a stall or reset.
 */
#include "fakes/steam_game_server.hpp"

namespace noxar::fakes {

void FakeSteamGameServer::policy(int status, std::string body) {
  policy_reply(FakeReply::answer(status, std::move(body), {{"Content-Type", "application/json"}}));
}

void FakeSteamGameServer::policy(bool required, bool configured, std::uint32_t app_id,
                                 std::string_view identity) {
  // The identity is inserted without JSON escaping, so it must not contain quotes or backslashes.
  policy(200, std::string("{\"steamRequired\":") + (required ? "true" : "false") +
                  ",\"steamConfigured\":" + (configured ? "true" : "false") +
                  ",\"steamAppId\":" + std::to_string(app_id) + ",\"ticketIdentity\":\"" +
                  std::string(identity) + "\"}");
}

void FakeSteamGameServer::policy_reply(FakeReply reply) {
  // A script of one reply, which therefore answers every attempt on this path.
  http_.script(std::string(kPolicyPath), {std::move(reply)});
}

void FakeSteamGameServer::verification(int status, std::string body) {
  verification_reply(
      FakeReply::answer(status, std::move(body), {{"Content-Type", "application/json"}}));
}

void FakeSteamGameServer::verification_reply(FakeReply reply) {
  http_.script(std::string(kVerifyPath), {std::move(reply)});
}

void FakeSteamGameServer::proof(std::string_view steam_id, std::string_view session,
                                bool account_login_required) {
  // Both strings go into the JSON unescaped.
  verification(
      200, std::string("{\"steamId\":\"") + std::string(steam_id) + "\",\"steamSession\":\"" +
               std::string(session) +
               "\",\"accountLoginRequired\":" + (account_login_required ? "true" : "false") + "}");
}

std::vector<ReceivedRequest> FakeSteamGameServer::requests_to(std::string_view path) const {
  std::vector<ReceivedRequest> found;
  for (auto& request : http_.requests()) {
    // Without a "?" find gives npos and the whole target is kept; "/a?x=1" is compared as "/a".
    const std::string target = request.target.substr(0, request.target.find('?'));
    if (target == path) found.push_back(request);
  }
  return found;
}

}  // namespace noxar::fakes

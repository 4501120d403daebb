#pragma once
// A game server's two Steam endpoints, answered at the host root by the scripted loopback server:
// "/api/launcher/auth-policy" and "/api/launcher/auth/steam".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_server.hpp"

namespace noxar::fakes {

class FakeSteamGameServer {
 public:
  static constexpr std::string_view kPolicyPath = "/api/launcher/auth-policy";
  static constexpr std::string_view kVerifyPath = "/api/launcher/auth/steam";

  void policy(int status, std::string body);
  void policy(bool required, bool configured, std::uint32_t app_id, std::string_view identity);
  void policy_reply(FakeReply reply);
  void verification(int status, std::string body);
  void verification_reply(FakeReply reply);
  // A 2xx proof for `steam_id`.
  void proof(std::string_view steam_id, std::string_view session, bool account_login_required);

  // The server's address with `path` (the file service's base, as a resourceUrl names it).
  std::string resource_url(std::string_view path = "/") const { return http_.url(path); }
  std::vector<ReceivedRequest> requests_to(std::string_view path) const;
  std::size_t request_count() const { return http_.requests().size(); }
  FakeHttpServer& http() { return http_; }

 private:
  FakeHttpServer http_;
};

}  // namespace noxar::fakes

#pragma once
// A fake online account service on loopback: answers the sign-in status, "me" and sign-out paths
// with scripted statuses and bodies, one reply per request in order (the last one repeating).
// A reply can be held back until the test releases it, so a test decides exactly how long the
// service takes without sleeping.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_server.hpp"

namespace noxar::fakes {

struct AccountReply {
  FakeReply reply;
  bool held = false;  // wait for release() before answering

  static AccountReply json(int status, std::string body);
  static AccountReply hold(AccountReply reply);
};

class FakeAccountService {
 public:
  static constexpr std::string_view kStatusPath = "/api/users/launcher/status";
  static constexpr std::string_view kMePath = "/api/users/launcher/me";
  static constexpr std::string_view kLogoutPath = "/api/users/launcher/logout";

  FakeAccountService();
  ~FakeAccountService();  // releases every held reply first
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  // The API origin, without a trailing slash.
  std::string api_base() const;

  void status_replies(std::vector<AccountReply> replies) {
    script(kStatusPath, std::move(replies));
  }
  void me_replies(std::vector<AccountReply> replies) { script(kMePath, std::move(replies)); }
  void logout_replies(std::vector<AccountReply> replies) {
    script(kLogoutPath, std::move(replies));
  }

  // Blocks until `count` requests are being held.
  void wait_for_held(std::size_t count);
  // Lets every held request answer.
  void release();

  std::vector<ReceivedRequest> requests() const { return http_.requests(); }
  std::size_t request_count(std::string_view path) const { return http_.request_count(path); }

 private:
  void script(std::string_view path, std::vector<AccountReply> replies);
  FakeReply answer(const ReceivedRequest& request);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::pair<std::vector<AccountReply>, std::size_t>>> scripts_;
  std::size_t held_ = 0;
  std::size_t releases_ = 0;
  bool closing_ = false;
  // Last, so it stops (and joins its workers) while the members above still exist.
  FakeHttpServer http_;
};

}  // namespace noxar::fakes

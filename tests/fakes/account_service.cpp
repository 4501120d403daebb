/*
 * Answers each request from the script stored for its path and can park a reply until the test
 * lets it go. The scripts, the hold counters and the closing flag share one mutex, and one
 * condition variable wakes both the test waiting for held requests and the handlers waiting for
 * release.
 */
#include "fakes/account_service.hpp"

namespace noxar::fakes {

AccountReply AccountReply::json(int status, std::string body) {
  return AccountReply{
      FakeReply::answer(status, std::move(body), {{"Content-Type", "application/json"}}), false};
}

AccountReply AccountReply::hold(AccountReply reply) {
  reply.held = true;
  return reply;
}

FakeAccountService::FakeAccountService() {
  http_.set_handler([this](const ReceivedRequest& request) { return answer(request); });
}

FakeAccountService::~FakeAccountService() {
  // The guard ends with this body, before http_ is destroyed and joins its workers. Without the
  // flag a held handler would block that join.
  std::lock_guard lock(mutex_);
  closing_ = true;
  changed_.notify_all();
}

std::string FakeAccountService::api_base() const {
  std::string url = http_.url("/");
  url.pop_back();
  return url;
}

void FakeAccountService::script(std::string_view path, std::vector<AccountReply> replies) {
  std::lock_guard lock(mutex_);
  for (auto& [known, script] : scripts_) {
    if (known == path) {
      // Replacing a script also restarts it at its first reply.
      script = {std::move(replies), 0};
      return;
    }
  }
  scripts_.emplace_back(std::string(path), std::make_pair(std::move(replies), std::size_t{0}));
}

void FakeAccountService::wait_for_held(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return held_ >= count; });
}

void FakeAccountService::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
  changed_.notify_all();
}

FakeReply FakeAccountService::answer(const ReceivedRequest& request) {
  const std::string_view path =
      std::string_view(request.target).substr(0, request.target.find('?'));
  std::unique_lock lock(mutex_);
  for (auto& [known, script] : scripts_) {
    auto& [replies, used] = script;
    if (known != path || replies.empty()) continue;
    // A copy, because the wait below gives up the mutex and script() may change the list
    // meanwhile. With two replies, requests one to three get entries 0, 1 and 1.
    AccountReply reply = replies[std::min(used, replies.size() - 1)];
    ++used;
    if (reply.held) {
      // Only a release after this point counts, so a request held later needs another one.
      const std::size_t release = releases_;
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return closing_ || releases_ > release; });
      --held_;
    }
    return reply.reply;
  }
  return FakeReply::answer(404, "{}");
}

}  // namespace noxar::fakes

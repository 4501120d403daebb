/*
 * Copies of a reply share one state: its flag lets a single answer through, and its main_thread,
 * when set, carries that answer to the deliverer.
 */
#include "shell/reply.hpp"

#include "shell/main_thread.hpp"

namespace noxar::shell {

struct Reply::State {
  std::atomic<bool> answered{false};
  std::shared_ptr<MainThread> main_thread;
  Deliver deliver;
};

Reply::Reply() : state_(std::make_shared<State>()) {}

Reply::Reply(std::shared_ptr<MainThread> main_thread, Deliver deliver)
    : state_(std::make_shared<State>()) {
  state_->main_thread = std::move(main_thread);
  state_->deliver = std::move(deliver);
}

void Reply::ok(JsonValue result) const {
  answer(Outcome{true, std::move(result)});
}

void Reply::err(std::string text) const {
  answer(Outcome{false, JsonValue(std::move(text))});
}

bool Reply::answered() const {
  return state_->answered.load();
}

void Reply::answer(Outcome outcome) const {
  // Setting the flag and reading its old value is one atomic step, so of two threads answering at
  // once only one goes on.
  if (state_->answered.exchange(true)) return;
  if (!state_->deliver) return;
  // The task shares ownership of the state, so the deliverer survives in the queue after the last
  // Reply copy is gone.
  auto task = [state = state_, outcome = std::move(outcome)]() mutable {
    state->deliver(std::move(outcome));
  };
  if (state_->main_thread)
    state_->main_thread->post(std::move(task));
  else
    task();
}

}  // namespace noxar::shell

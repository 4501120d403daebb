#pragma once
// One answer to one command message, given from any thread and delivered on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/json.hpp"

namespace noxar::shell {

using JsonValue = json::Value;

class MainThread;

// What the page receives: a result value, or an error text (as a JSON string).
struct Outcome {
  bool ok = false;
  JsonValue value;
};

// Cheap to copy; every copy answers the same message. Only the first answer counts, later ones
// are ignored. The answer is handed to `deliver` on the main thread; the deliverer drops it when
// the window that asked is gone.
class Reply {
 public:
  using Deliver = std::function<void(Outcome)>;

  // A reply that answers nowhere (for messages nobody waits for).
  Reply();
  Reply(std::shared_ptr<MainThread> main_thread, Deliver deliver);

  void ok(JsonValue result) const;
  void err(std::string text) const;

  // True once ok() or err() was called on any copy.
  bool answered() const;

 private:
  void answer(Outcome outcome) const;

  struct State;
  std::shared_ptr<State> state_;
};

struct CommandMessage {
  std::string name;
  JsonValue args;  // one JSON object (whatever the page sent; the dispatcher checks it)
  Reply reply;
};

}  // namespace noxar::shell

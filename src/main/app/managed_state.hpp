#pragma once
// Looking up a managed state that a command names.

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace noxar::app {

// The state registered for T; an error naming the key and the command when set-up never
// registered it.
template <class T>
Result<std::shared_ptr<T>> managed_state(const shell::App& app, std::string_view key,
                                         std::string_view command) {
  std::shared_ptr<T> state = app.state<T>();
  if (!state) {
    return Error{"state not managed for field `" + std::string(key) + "` on command `" +
                 std::string(command) + "`"};
  }
  return state;
}

}  // namespace noxar::app

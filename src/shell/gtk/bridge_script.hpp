#pragma once

#include <string_view>

namespace noxar::shell {

// The script injected at document start of every page: defines the frozen global __NOXAR__ with
//   invoke(cmd, args) -> Promise (resolves with the result, rejects with the error text),
//   listen(event, handler) -> unlisten (handler gets {event, payload}),
//   open(url) -> Promise (resolves when handed to the system browser, rejects when refused).
std::string_view bridge_script();

}  // namespace noxar::shell

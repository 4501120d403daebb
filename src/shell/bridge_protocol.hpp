#pragma once
// The wire form between the page's bridge script and the native side, independent of the web
// view. In: {id, cmd, args} (invoke) and {id, url} (open). Out: {id, ok, result | error} and
// {event, payload}, handed to the bridge's receiver function.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/reply.hpp"

namespace noxar::shell {

// The page's global object; frozen, with invoke, listen and open.
inline constexpr std::string_view kBridgeGlobal = "__NOXAR__";
// Script message channels.
inline constexpr std::string_view kInvokeChannel = "noxar";
inline constexpr std::string_view kOpenChannel = "noxarOpen";

struct IncomingMessage {
  std::uint64_t id = 0;  // 0: no usable id, so nothing can be answered and the message is dropped
  std::string error;     // set: answer the id with this error text, run nothing
  std::string cmd;       // invoke
  JsonValue args;        // invoke; an empty object when the page sent none
  std::string url;       // open
};

IncomingMessage parse_invoke_message(std::string_view text);
IncomingMessage parse_open_message(std::string_view text);

// JavaScript that hands one answer or one event to the bridge of the current page. Text that is
// not valid UTF-8 reaches the page with U+FFFD in its place.
std::string answer_script(std::uint64_t id, const Outcome& outcome);
std::string event_script(std::string_view event, const JsonValue& payload);

}  // namespace noxar::shell

#pragma once
// The wire form between the page's bridge script and the native side, independent of the web
// view. In: {load, id, cmd, args} (invoke) and {load, id, url} (open). Out: {load, id, ok,
// result | error} and {event, payload} or {load, event, payload}, handed to the bridge's receiver
// function. `load` names one page load (the bridge draws it at document start; ids restart with
// each load): a page takes only the answers and the events of its own load, so late answers of
// a page that was left or reloaded never resolve another page's calls.

#include <cstddef>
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

// The longest load name taken; the bridge's own are 32 characters.
inline constexpr std::size_t kMaxLoadNameBytes = 64;

struct IncomingMessage {
  std::string load;      // the page load that asked
  std::uint64_t id = 0;  // 0: no usable id or load, so nothing can be answered: dropped
  std::string error;     // set: answer the id with this error text, run nothing
  std::string cmd;       // invoke
  JsonValue args;        // invoke; an empty object when the page sent none
  std::string url;       // open
};

IncomingMessage parse_invoke_message(std::string_view text);
IncomingMessage parse_open_message(std::string_view text);

// JavaScript that hands one answer or one event to the bridge of the current page, which drops
// it unless it is of `load` (an event without a load is for any page). Text that is not valid
// UTF-8 reaches the page with U+FFFD in its place.
std::string answer_script(std::string_view load, std::uint64_t id, const Outcome& outcome);
std::string event_script(std::string_view event, const JsonValue& payload,
                         std::string_view load = {});

}  // namespace noxar::shell

/*
 * Turns page messages into IncomingMessage records and native answers and events into JavaScript
 * calls. Both parsers settle id and load first, because without them no answer can be addressed,
 * and only then read the fields of their own channel. Outgoing messages are built as JSON and
 * wrapped by receiver_call into one call of the bridge's receiver.
 */
#include "shell/bridge_protocol.hpp"

namespace noxar::shell {
namespace {

// 2^53 - 1, the largest integer up to which a JavaScript number is exact; a larger id could be
// rounded to that of another call.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// The page load that sent a parsed object: a string of 1 to kMaxLoadNameBytes printable ASCII
// characters; empty when there is none.
std::string load_of(const JsonValue& message) {
  auto it = message.find("load");
  if (it == message.end() || !it->is_string()) return {};
  std::string load = it->get<std::string>();
  if (load.size() > kMaxLoadNameBytes) return {};
  for (unsigned char c : load)
    if (c < 0x21 || c > 0x7e) return {};
  return load;
}

// The id of a parsed message, or 0; 0 too when it names no page load to answer.
std::uint64_t id_of(const JsonValue& message) {
  if (!message.is_object() || load_of(message).empty()) return 0;
  auto it = message.find("id");
  // Non-negative integers are the ones parsed as unsigned, so -1, 1.5 and "1" all count as no id.
  if (it == message.end() || !it->is_number_unsigned()) return 0;
  const auto id = it->get<std::uint64_t>();
  return id <= kMaxSafeInteger ? id : 0;
}

JsonValue parse(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value; it is not an object, so id_of
  // returns 0 and the message is dropped.
  return JsonValue::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// The replace handler matters for text that is not UTF-8: by default dump would throw on it.
std::string to_script_json(const JsonValue& value) {
  // ASCII only, so the text is a valid script whatever the strings hold.
  return value.dump(-1, ' ', true, JsonValue::error_handler_t::replace);
}

std::string receiver_call(const JsonValue& message) {
  std::string script = "window.";
  script += kBridgeGlobal;
  // The guard makes the script do nothing in a page where the bridge is not defined, instead of
  // raising an error there.
  script += "&&window.";
  script += kBridgeGlobal;
  script += "._receive(";
  script += to_script_json(message);
  script += ");";
  return script;
}

}  // namespace

IncomingMessage parse_invoke_message(std::string_view text) {
  IncomingMessage in;
  const JsonValue message = parse(text);
  in.id = id_of(message);
  if (in.id == 0) return in;
  in.load = load_of(message);
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    // Id and load are already filled in, so the caller can reject the page's pending call with
    // this text.
    in.error = "invalid command message: missing command name";
    return in;
  }
  in.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  in.args = (args == message.end() || args->is_null()) ? JsonValue::object() : *args;
  return in;
}

IncomingMessage parse_open_message(std::string_view text) {
  IncomingMessage in;
  const JsonValue message = parse(text);
  in.id = id_of(message);
  if (in.id == 0) return in;
  in.load = load_of(message);
  auto url = message.find("url");
  if (url == message.end() || !url->is_string()) {
    in.error = "invalid open message: missing address";
    return in;
  }
  in.url = url->get<std::string>();
  return in;
}

std::string answer_script(std::string_view load, std::uint64_t id, const Outcome& outcome) {
  JsonValue message = JsonValue::object();
  message["load"] = std::string(load);
  message["id"] = id;
  message["ok"] = outcome.ok;
  message[outcome.ok ? "result" : "error"] = outcome.value;
  return receiver_call(message);
}

std::string event_script(std::string_view event, const JsonValue& payload, std::string_view load) {
  JsonValue message = JsonValue::object();
  // The key is left out rather than sent empty: the bridge compares a load that is present with
  // its own and would drop the event.
  if (!load.empty()) message["load"] = std::string(load);
  message["event"] = std::string(event);
  message["payload"] = payload;
  return receiver_call(message);
}

}  // namespace noxar::shell

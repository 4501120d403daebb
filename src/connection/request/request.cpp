/*
 * Takes the "request" entry out of a command's arguments and reads it into a ConnectRequest; a
 * missing entry and an unreadable one both become an error text that names the command.
 */
#include "connection/request/request.hpp"

namespace noxar::connection {
namespace {

Error invalid_request(std::string_view command, std::string_view reason) {
  std::string text = "invalid args `request` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return Error{std::move(text)};
}

}  // namespace

Result<ConnectRequest> connect_request_arg(std::string_view command, const json::Value& args) {
  const json::Value* value = nullptr;
  if (args.is_object()) {
    auto found = args.find("request");
    if (found != args.end()) value = &*found;
  }
  // Arguments that are not an object count as a missing key, while a null entry is found and goes
  // on to the reader.
  if (value == nullptr) {
    return invalid_request(command,
                           "command " + std::string(command) + " missing required key request");
  }
  auto request = json::read_value<ConnectRequest>(*value);
  if (!request.ok()) return invalid_request(command, request.error());
  return request;
}

}  // namespace noxar::connection

/*
 * Looks up command arguments by key and builds the error texts that name both the key and the
 * command.
 */
#include "main/app/command_args.hpp"

namespace noxar::app {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key);
  text += "` for command `";
  text.append(command);
  text += "`: ";
  text.append(cause);
  return text;
}

const JsonValue* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys: optional ones are absent, required
  // ones are reported missing.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  return Error{invalid_args_text(key, command_, cause)};
}

Error CommandArgs::missing(std::string_view key) const {
  std::string cause = "command ";
  cause.append(command_);
  cause += " missing required key ";
  cause.append(key);
  return invalid(key, cause);
}

}  // namespace noxar::app

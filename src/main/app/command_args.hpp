#pragma once
// Decoding of command arguments: one JSON object, looked up by exact key, first failure wins.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_record.hpp"
#include "common/result.hpp"
#include "shell/reply.hpp"

namespace noxar::app {

using shell::JsonValue;

// "invalid args `{key}` for command `{command}`: {cause}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause);

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const JsonValue& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }
  const JsonValue& json() const { return args_; }

  // The value under `key`, or null when the key is missing.
  const JsonValue* find(std::string_view key) const;

  // A required argument of any type the JSON reader knows (text, boolean, records).
  template <class T>
  Result<T> required(std::string_view key) const {
    const JsonValue* value = find(key);
    if (value == nullptr) return missing(key);
    auto read = json::read_value<T>(*value);
    if (!read.ok()) return invalid(key, read.error());
    return std::move(read).value();
  }

  // An optional argument: a missing key and null both mean absent.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const JsonValue* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    auto read = json::read_value<T>(*value);
    if (!read.ok()) return invalid(key, read.error());
    return std::optional<T>(std::move(read).value());
  }

  Error invalid(std::string_view key, std::string_view cause) const;
  Error missing(std::string_view key) const;

 private:
  std::string_view command_;
  const JsonValue& args_;
};

}  // namespace noxar::app

/*
 * Walks a JSON value depth first and stops at the first string or object key that is not valid
 * UTF-8.
 */
#include "crash_reports/common/json_values.hpp"

#include <string>

#include "common/text.hpp"

namespace noxar::crash_reports {

bool is_encodable(const json::Value& value) {
  if (value.is_string()) return text::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!is_encodable(element)) return false;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, element] : value.items()) {
      if (!text::is_valid_utf8(key) || !is_encodable(element)) return false;
    }
  }
  // Numbers, booleans, null and empty containers hold no text that could fail.
  return true;
}

}  // namespace noxar::crash_reports

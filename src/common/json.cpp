/*
 * Turns JSON text into values and values back into text, and words values for messages. Pretty and
 * compact output share one recursive writer that differs only by its indent. The writer and the
 * descriptions both spell floats through format_float and pass string bytes through lossy_utf8
 * before escaping them, though each has its own set of escapes.
 */
#include "common/json.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/json_text.hpp"
#include "common/text.hpp"

namespace noxar::json {
namespace detail {
namespace {

// Decodes one code point of valid UTF-8 at text[i], advancing i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The lead byte alone tells how many continuation bytes follow, which is why the text must be
  // valid. For C3 A9, 0x03 shifted left by six and joined with 0x29 gives U+00E9.
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  for (; extra > 0 && i < text.size(); --extra, ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return cp;
}

// Characters the description shows as escapes: controls, separators other than the space,
// format, private-use and unassigned characters, and combining marks.
bool shown_escaped(char32_t cp) {
  // The plain space is itself in the space separator category, so it has to be let through before
  // the switch.
  if (cp == ' ') return false;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      // A combining mark shown as it is would attach to the character before it.
      return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
  }
}

}  // namespace

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::kUnsigned:
      return "integer `" + std::to_string(number.u) + "`";
    case Number::kSigned:
      return "integer `" + std::to_string(number.i) + "`";
    case Number::kFloat:
      break;
  }
  return "floating point `" + format_float(number.f) + "`";
}

std::string describe_string(std::string_view raw) {
  // next_code_point needs valid UTF-8, so the loop walks this converted copy, and its offsets
  // refer to it and not to raw.
  const std::string text = text::lossy_utf8(raw);
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    // The escaped cases use continue to skip the code after the switch; only the default reaches
    // it.
    switch (cp) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (shown_escaped(cp)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out + "\"";
}

// Three names give "one of `a`, `b`, `c`"; a count of 0 gives just "one of ".
std::string one_of(const std::string_view* names, std::size_t count) {
  auto quoted = [&](std::size_t i) { return "`" + std::string(names[i]) + "`"; };
  if (count == 1) return quoted(0);
  if (count == 2) return quoted(0) + " or " + quoted(1);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += quoted(i);
  }
  return out;
}

}  // namespace detail

std::string format_float(double value) {
  // NaN and the infinities have no exponent, so the splitting below could not handle them.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 64 characters are ample.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // sci is "[-]d[.ddd]e[+-]XX": split into the shortest digits and the decimal exponent.
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t j = i; j < e; ++j) {
    if (sci[j] != '.') digits += sci[j];
  }
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  const int length = static_cast<int>(digits.size());
  // 1234.5 arrives as "1.2345e+03": digits 12345, length 5, k = 3 - 4 = -1 and kk = 4, so the
  // point goes after the fourth digit.
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // position of the decimal point
  // 1500 has digits 15, k = 2 and kk = 4 and becomes "1500.0"; the ".0" keeps a whole number
  // recognisable as a float. From 1e16 on, kk is above 16 and the exponent form is used.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    // 0.00012 has digits 12 and kk = -3, so three zeros go between the point and the digits.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // With one digit before the point the exponent is kk - 1: 0.000001 has kk = -5 and becomes
    // "1e-6".
    out += std::to_string(kk - 1);
  }
  return out;
}

Result<Value> parse(std::string_view text) {
  detail::TextReader reader(text);
  Value value;
  // finish runs only after a value was read; a failure of either step gives the reader's error
  // text.
  if (!reader.parse_value(value) || !reader.finish()) return fail(reader.error_text());
  return value;
}

// Removes a member by putting the last one in its place: taking a from a, b, c, d leaves d, b, c.
// Returns false and changes nothing when the value is not an object or lacks the key.
bool swap_remove(Value& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto& members = object.get_ref<Value::object_t&>();
  const auto found = std::find_if(members.begin(), members.end(),
                                  [&](const auto& member) { return member.first == key; });
  if (found == members.end()) return false;
  const auto index = static_cast<std::size_t>(found - members.begin());
  const std::size_t last = members.size() - 1;
  if (index == last) {
    members.erase(found);
    return true;
  }
  // Keys are const inside the map, so the members are moved into a new one in their new order.
  using Members = Value::object_t::Container;
  Members& old_order = members;
  Members reordered;
  reordered.reserve(last);
  for (std::size_t i = 0; i < last; ++i) {
    // The loop stops before the last member, which fills the removed slot instead. Each source is
    // visited once, so its value can be moved out.
    auto& source = old_order[i == index ? last : i];
    reordered.emplace_back(source.first, std::move(source.second));
  }
  // old_order refers to the object's own container, so this assignment is what changes the
  // caller's value.
  old_order = std::move(reordered);
  return true;
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Value::value_t::string:
      return detail::describe_string(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

namespace {

void write_string(std::string& out, const std::string& raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string text = text::lossy_utf8(raw);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters: where char is signed, the bytes of multi-byte characters are negative
        // and would pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A negative indent means compact output, with no line breaks and no space after a colon. level is
// the depth of the value itself, so its elements are indented at level + 1 and its closing bracket
// at level.
void write_value(std::string& out, const Value& value, int indent, int level) {
  auto newline = [&](int depth) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
  };
  switch (value.type()) {
    case Value::value_t::null:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Value::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Value::value_t::number_float: {
      const double f = value.get<double>();
      // JSON has no spelling for NaN or infinity, so such a number reads back as null and not as a
      // float.
      out += std::isfinite(f) ? format_float(f) : "null";
      return;
    }
    case Value::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::array: {
      // Returning early keeps the brackets together; the general path would put a line break
      // between them in pretty output.
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write_value(out, element, indent, level + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // Members come out in the order the object stores them, so a swap_remove shows in the
      // written text.
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write_string(out, key);
        out += indent < 0 ? ":" : ": ";
        write_value(out, element, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    default:
      // Writing null for the remaining kinds keeps the output valid JSON.
      out += "null";
  }
}

}  // namespace

// Indents by two spaces a level and adds no line break at the end.
std::string to_pretty(const Value& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

std::string to_compact(const Value& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

}  // namespace noxar::json

/*
 * Reads booleans, strings, doubles and integers, either from a parsed value or straight from text.
 * The value path returns a Status that carries the error; the text path returns false and leaves
 * the error in the TextReader. Both integer paths bring the number into the one Number form, put
 * it through the same range check and hand back 64 raw bits, which the header's integer codec
 * narrows to the wanted width.
 */
#include "common/json_record.hpp"

namespace noxar::json {
namespace detail {

Error invalid_type_error(const Value& value, std::string_view expected) {
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Error invalid_value_error(const std::string& described, std::string_view expected) {
  return fail("invalid value: " + described + ", expected " + std::string(expected));
}

namespace {

// Range check shared by the value and the text reader; empty when it fits.
std::optional<std::string> out_of_range(const Number& n, bool is_signed, std::int64_t min,
                                        std::uint64_t max) {
  // Relies on kSigned meaning a negative number, since that branch does not look at max. For u8
  // (max 255), 300 is refused as above max and -1 because the type is unsigned; for i8, -129 is
  // below -128. A float would count as fitting, so callers turn it away first.
  if (n.kind == Number::kUnsigned) {
    if (n.u > max) return describe_number(n);
  } else if (n.kind == Number::kSigned) {
    if (!is_signed || n.i < min) return describe_number(n);
  }
  return std::nullopt;
}

// A negative number keeps its two's complement pattern: -1 becomes 64 one bits, and casting those
// to a narrower signed type gives -1 again.
std::uint64_t bits_of(const Number& n) {
  return n.kind == Number::kUnsigned ? n.u : static_cast<std::uint64_t>(n.i);
}

std::optional<Number> number_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_unsigned:
      return Number{Number::kUnsigned, v.get<std::uint64_t>(), 0, 0};
    case Value::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      // A value built from a signed C++ integer is stored as number_integer even when it is not
      // negative. Moving it to kUnsigned lets out_of_range hold it against max; left as kSigned,
      // 300 would pass for an i8.
      if (i >= 0) return Number{Number::kUnsigned, static_cast<std::uint64_t>(i), 0, 0};
      return Number{Number::kSigned, 0, i, 0};
    }
    case Value::value_t::number_float:
      return Number{Number::kFloat, 0, 0, v.get<double>()};
    default:
      return std::nullopt;
  }
}

}  // namespace

Status integer_from_value(const Value& v, bool is_signed, std::int64_t min, std::uint64_t max,
                          std::string_view expected, std::uint64_t& out_bits) {
  const auto number = number_of(v);
  if (!number || number->kind == Number::kFloat) return invalid_type_error(v, expected);
  if (auto described = out_of_range(*number, is_signed, min, max)) {
    return invalid_value_error(*described, expected);
  }
  out_bits = bits_of(*number);
  return {};
}

bool integer_from_text(TextReader& r, bool is_signed, std::int64_t min, std::uint64_t max,
                       std::string_view expected, std::uint64_t& out_bits) {
  const auto c = r.peek_ws();
  if (!c) return r.fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) {
    r.invalid_type(expected);
    r.fix_position();
    return false;
  }
  Number number;
  if (!r.parse_number(number)) return false;
  // The source form decides, not the amount: 5.0 is a float and is refused although it is whole.
  if (number.kind == Number::kFloat) {
    r.fail_unpositioned("invalid type: " + describe_number(number) + ", expected " +
                        std::string(expected));
  } else if (auto described = out_of_range(number, is_signed, min, max)) {
    r.invalid_value(*described, expected);
  } else {
    out_bits = bits_of(number);
    return true;
  }
  r.fix_position();
  return false;
}

}  // namespace detail

Status Codec<bool>::from_value(const Value& v, bool& out) {
  if (!v.is_boolean()) return detail::invalid_type_error(v, expected());
  out = v.get<bool>();
  return {};
}

bool Codec<bool>::from_text(detail::TextReader& r, bool& out) {
  const auto c = r.peek_ws();
  if (!c) return r.fail_peek("EOF while parsing a value");
  if (*c == 't' || *c == 'f') {
    r.eat();
    // Set before the remaining letters are checked, so out may have changed even when the result
    // is false.
    out = *c == 't';
    return r.parse_ident(out ? "rue" : "alse");
  }
  r.invalid_type(expected());
  r.fix_position();
  return false;
}

Status Codec<std::string>::from_value(const Value& v, std::string& out) {
  if (!v.is_string()) return detail::invalid_type_error(v, expected());
  out = v.get_ref<const std::string&>();
  return {};
}

bool Codec<std::string>::from_text(detail::TextReader& r, std::string& out) {
  const auto c = r.peek_ws();
  if (!c) return r.fail_peek("EOF while parsing a value");
  if (*c == '"') {
    r.eat();
    return r.parse_string(out);
  }
  r.invalid_type(expected());
  r.fix_position();
  return false;
}

Status Codec<double>::from_value(const Value& v, double& out) {
  // Integers are accepted as well, so 5 reads as 5.0; beyond 2^53 the conversion may round.
  if (!v.is_number()) return detail::invalid_type_error(v, expected());
  out = v.get<double>();
  return {};
}

bool Codec<double>::from_text(detail::TextReader& r, double& out) {
  const auto c = r.peek_ws();
  if (!c) return r.fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) {
    r.invalid_type(expected());
    r.fix_position();
    return false;
  }
  detail::Number number;
  if (!r.parse_number(number)) return false;
  switch (number.kind) {
    case detail::Number::kUnsigned:
      out = static_cast<double>(number.u);
      break;
    case detail::Number::kSigned:
      out = static_cast<double>(number.i);
      break;
    case detail::Number::kFloat:
      out = number.f;
      break;
  }
  return true;
}

}  // namespace noxar::json

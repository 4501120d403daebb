/*
 * Turns a compile-time table of fields or enum names into a reader and writer for that type.
 * Everything goes through Codec<T>, picked by the type: from_value reads a parsed value, from_text
 * reads directly from a TextReader, to_value writes, and expected() gives the wording for type
 * errors. The record codec looks up each key in the table and passes the member on to the codec of
 * its own type, so nested records, vectors and optionals work by recursion. Reading fills an
 * existing object in place, which is how defaults survive: the entry points start from T{} and
 * fields that are absent but flagged Default are left alone.
 */
#pragma once
// Strict record reader and writer, driven by one declaration per record:
//
//   template <> struct noxar::json::RecordTraits<PresenceRequest> {
//     static constexpr std::string_view name = "PresenceRequest";
//     static constexpr bool deny_unknown_fields = true;  // optional, default false
//     static constexpr auto fields = std::make_tuple(
//         field("mode", &PresenceRequest::mode),
//         field("streamerMode", &PresenceRequest::streamer_mode, Default),
//         field("serverName", &PresenceRequest::server_name));
//   };
//
// A record reads from an object (keys matched exactly, in any order) or from an array of its
// field values in declaration order, and writes as an object with keys in declaration order.
// A field is required unless it is a std::optional (missing or null: empty) or flagged Default
// (missing: the member's default). In the array form a missing trailing element is allowed only
// for Default fields. Enumerations map to strings through EnumTraits:
//
//   template <> struct noxar::json::EnumTraits<InstallRoot> {
//     static constexpr std::array<std::pair<std::string_view, InstallRoot>, 2> values{
//         {{"Game", InstallRoot::Game}, {"Profile", InstallRoot::Profile}}};
//   };

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"

namespace noxar::json {

// Each flag is a separate bit, so they can be joined and tested one by one: Default | OmitIfEmpty
// is 1 | 2 = 3.
enum FieldFlags : unsigned {
  Default = 1u,      // missing -> the member's default value
  OmitIfEmpty = 2u,  // an empty optional is left out when writing (else written as null)
};
constexpr FieldFlags operator|(FieldFlags a, FieldFlags b) {
  return static_cast<FieldFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Describes one member of record C. The name is only a view, so it must refer to text that
// outlives the table, such as a string literal.
template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  unsigned flags;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member, unsigned flags = 0) {
  return Field<C, M>{name, member, flags};
}

// Left empty on purpose: a type without its own specialization has no name or fields here, so the
// Record concept is simply false for it. EnumTraits works the same way for Enumeration.
template <class T>
struct RecordTraits {};
template <class T>
struct EnumTraits {};

template <class T>
concept Record = requires {
  RecordTraits<T>::name;
  RecordTraits<T>::fields;
};
template <class T>
concept Enumeration = std::is_enum_v<T> && requires {
  EnumTraits<T>::values;
};

// Declared without a body, so using a member type that no specialization below covers stops the
// build instead of failing at run time.
template <class T>
struct Codec;

template <class T>
Result<T> read_value(const Value& value);
template <class T>
Result<T> read_text(std::string_view text);
template <class T>
Value to_value(const T& value);

namespace detail {

Error invalid_type_error(const Value& value, std::string_view expected);
Error invalid_value_error(const std::string& described, std::string_view expected);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The requires test makes the flag optional in a RecordTraits specialization; a record that does
// not declare it ignores unknown keys.
template <class T>
constexpr bool deny_unknown_fields() {
  if constexpr (requires { RecordTraits<T>::deny_unknown_fields; }) {
    return RecordTraits<T>::deny_unknown_fields;
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(RecordTraits<T>::fields)>>;
}

// Copies the names out of the tuple into an array, because an array can be searched with a
// run-time index and a tuple cannot. The order stays that of the declaration, so an index found
// here also fits visit_field.
template <class T>
constexpr std::array<std::string_view, field_count<T>()> field_names() {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      RecordTraits<T>::fields);
}

// Calls fn(field descriptor) for the index-th field.
template <class T, class Fn, std::size_t... I>
void visit_field_impl(std::size_t index, Fn&& fn, std::index_sequence<I...>) {
  ((index == I ? (fn(std::get<I>(RecordTraits<T>::fields)), 0) : 0), ...);
}
template <class T, class Fn>
void visit_field(std::size_t index, Fn&& fn) {
  visit_field_impl<T>(index, fn, std::make_index_sequence<field_count<T>()>{});
}

// Compares whole keys byte for byte, so "Mode" does not find "mode". The result is the field's
// position in the declaration, used both for the seen flags and for visit_field.
template <class T>
std::optional<std::size_t> find_field(std::string_view key) {
  static constexpr auto names = field_names<T>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return std::nullopt;
}

template <class F>
struct FieldMember;
template <class C, class M>
struct FieldMember<Field<C, M>> {
  using type = M;
};
// Callers pass decltype(f), which is a reference to a const Field; the qualifiers must go before
// the FieldMember specialization can match.
template <class F>
using MemberOf = typename FieldMember<std::remove_cvref_t<F>>::type;

// Looks at the flag only and says nothing about optionals. finish_missing treats those separately
// for objects, while the array readers do not, so a std::optional without Default still needs its
// element in an array.
template <class F>
constexpr bool may_be_missing(const F& f) {
  return (f.flags & Default) != 0;
}

template <class T>
std::string unknown_field_text(std::string_view key) {
  static constexpr auto names = field_names<T>();
  std::string text = "unknown field `" + std::string(key) + "`, ";
  // A record without fields has no names to offer, so the list is replaced by a fixed phrase.
  if (names.empty()) return text + "there are no fields";
  return text + "expected " + one_of(names.data(), names.size());
}

inline std::string missing_field_text(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

// index is the zero-based position of the field that got no element. For a three-field record Pair
// and a one-element array whose second field is required, the text is "invalid length 1, expected
// struct Pair with 3 elements".
template <class T>
std::string too_short_text(std::size_t index) {
  return "invalid length " + std::to_string(index) + ", expected struct " +
         std::string(RecordTraits<T>::name) + " with " + std::to_string(field_count<T>()) +
         " elements";
}

}  // namespace detail

// ---- plain types (defined in json_record.cpp) ----

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Status from_value(const Value& v, bool& out);
  static bool from_text(detail::TextReader& r, bool& out);
  static Value to_value(bool v) { return Value(v); }
};

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Status from_value(const Value& v, std::string& out);
  static bool from_text(detail::TextReader& r, std::string& out);
  static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Status from_value(const Value& v, double& out);
  static bool from_text(detail::TextReader& r, double& out);
  static Value to_value(double v) { return Value(v); }
};

template <>
struct Codec<Value> {
  static std::string expected() { return "any valid JSON value"; }
  // Takes a value of whatever type, null included, so a field of this type cannot fail on the
  // value path.
  static Status from_value(const Value& v, Value& out) {
    out = v;
    return {};
  }
  static bool from_text(detail::TextReader& r, Value& out) { return r.parse_value(out); }
  static Value to_value(const Value& v) { return v; }
};

namespace detail {
// Integer helpers shared by all widths: the checked value as 64 bits.
Status integer_from_value(const Value& v, bool is_signed, std::int64_t min, std::uint64_t max,
                          std::string_view expected, std::uint64_t& out_bits);
bool integer_from_text(TextReader& r, bool is_signed, std::int64_t min, std::uint64_t max,
                       std::string_view expected, std::uint64_t& out_bits);

// The name doubles as the "expected" part of integer errors, as in "expected u8"; supporting
// another width needs a branch here.
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
}
}  // namespace detail

// bool has its own codec above, and char is kept out so that a char member does not quietly read
// as a number.
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
         !std::is_same_v<I, char>) struct Codec<I> {
  static std::string expected() { return std::string(detail::integer_name<I>()); }
  static Status from_value(const Value& v, I& out) {
    std::uint64_t bits = 0;
    NOXAR_TRY(detail::integer_from_value(v, std::is_signed_v<I>, std::numeric_limits<I>::min(),
                                         std::numeric_limits<I>::max(), detail::integer_name<I>(),
                                         bits));
    // The range check has already passed, so the cast cannot change the number: for an i8, -1
    // arrives as 64 one bits and becomes -1.
    out = static_cast<I>(bits);
    return {};
  }
  static bool from_text(detail::TextReader& r, I& out) {
    std::uint64_t bits = 0;
    if (!detail::integer_from_text(r, std::is_signed_v<I>, std::numeric_limits<I>::min(),
                                   std::numeric_limits<I>::max(), detail::integer_name<I>(), bits))
      return false;
    out = static_cast<I>(bits);
    return true;
  }
  static Value to_value(I v) { return Value(v); }
};

// ---- optional, vector ----

template <class X>
struct Codec<std::optional<X>> {
  // Type errors name the inner type, so a wrong value for an optional string reads "expected a
  // string" with no mention of null.
  static std::string expected() { return Codec<X>::expected(); }
  static Status from_value(const Value& v, std::optional<X>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // Reading into a separate X leaves out untouched when the inner codec fails. It also means X
    // must be default constructible.
    X x{};
    NOXAR_TRY(Codec<X>::from_value(v, x));
    out = std::move(x);
    return {};
  }
  static bool from_text(detail::TextReader& r, std::optional<X>& out) {
    // At the end of input peek_ws gives an empty result, which does not equal 'n', so the inner
    // codec is the one to report the error. Only null starts with 'n' in JSON, so a single byte is
    // enough to choose.
    if (r.peek_ws() == 'n') {
      r.eat();
      if (!r.parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    X x{};
    if (!Codec<X>::from_text(r, x)) return false;
    out = std::move(x);
    return true;
  }
  static Value to_value(const std::optional<X>& v) {
    return v ? Codec<X>::to_value(*v) : Value(nullptr);
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static std::string expected() { return "a sequence"; }
  static Status from_value(const Value& v, std::vector<X>& out) {
    if (!v.is_array()) return detail::invalid_type_error(v, expected());
    // Old contents are dropped first, so the result holds just the elements of this array. If an
    // element fails, out keeps those read before it.
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      X x{};
      NOXAR_TRY(Codec<X>::from_value(element, x));
      out.push_back(std::move(x));
    }
    return {};
  }
  static bool from_text(detail::TextReader& r, std::vector<X>& out) {
    const auto c = r.peek_ws();
    if (!c) return r.fail_peek("EOF while parsing a value");
    if (*c != '[') {
      r.invalid_type(expected());
      r.fix_position();
      return false;
    }
    // Counts the nesting level before the bracket is consumed. From here on the loop leaves by
    // break and not by return, so that leave_nested below is reached on failure too.
    if (!r.enter_nested()) return false;
    r.eat();
    out.clear();
    bool ok = true;
    for (bool first = true;;) {
      // A negative result is an error, zero the end of the array, and a positive one means an
      // element follows.
      const int next = r.has_next_element(first);
      if (next < 0) {
        ok = false;
        break;
      }
      if (next == 0) break;
      X x{};
      if (!Codec<X>::from_text(r, x)) {
        ok = false;
        break;
      }
      out.push_back(std::move(x));
    }
    r.leave_nested();
    r.end_seq();
    r.fix_position();
    // ok covers the loop alone; the reader is asked as well because end_seq runs after the loop.
    return ok && !r.failed();
  }
  static Value to_value(const std::vector<X>& v) {
    Value array = Value::array();
    for (const auto& x : v) array.push_back(Codec<X>::to_value(x));
    return array;
  }
};

// ---- enumerations as strings ----

template <Enumeration E>
struct Codec<E> {
  static std::string expected() { return "variant identifier"; }
  static std::string unknown_variant(std::string_view name) {
    constexpr auto& values = EnumTraits<E>::values;
    // The array length comes from the type of the table, so the error lists every variant in table
    // order without a separate count to maintain.
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(values)>>> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = values[i].first;
    return "unknown variant `" + std::string(name) + "`, expected " +
           detail::one_of(names.data(), names.size());
  }
  // An exact match on the text; should a name stand twice in the table, the first entry wins.
  static std::optional<E> lookup(std::string_view name) {
    for (const auto& [text, value] : EnumTraits<E>::values) {
      if (text == name) return value;
    }
    return std::nullopt;
  }
  static Status from_value(const Value& v, E& out) {
    if (!v.is_string()) return detail::invalid_type_error(v, expected());
    const auto& text = v.get_ref<const std::string&>();
    const auto found = lookup(text);
    if (!found) return fail(unknown_variant(text));
    out = *found;
    return {};
  }
  static bool from_text(detail::TextReader& r, E& out) {
    const auto c = r.peek_ws();
    if (!c) return r.fail_peek("EOF while parsing a value");
    if (*c != '"') {
      r.invalid_type(expected());
      r.fix_position();
      return false;
    }
    r.eat();
    std::string text;
    if (!r.parse_string(text)) return false;
    const auto found = lookup(text);
    if (!found) {
      // The string itself was well formed and has been consumed; only its content is refused, so
      // the message is recorded first and fix_position follows.
      r.fail_unpositioned(unknown_variant(text));
      r.fix_position();
      return false;
    }
    out = *found;
    return true;
  }
  static Value to_value(E v) {
    for (const auto& [text, value] : EnumTraits<E>::values) {
      if (value == v) return Value(std::string(text));
    }
    // A value that is not in the table has no name to write, so it becomes null. Adding an
    // enumerator therefore also means adding its table entry.
    return Value(nullptr);
  }
};

// ---- records ----

template <Record T>
struct Codec<T> {
  static constexpr std::size_t kFields = detail::field_count<T>();

  static std::string expected() { return "struct " + std::string(RecordTraits<T>::name); }

  // The shape of the value chooses the form: {"a":1,"b":2} goes by key, [1,2] by position. Other
  // types are refused with the record's name.
  static Status from_value(const Value& v, T& out) {
    if (v.is_object()) return from_object(v, out);
    if (v.is_array()) return from_array(v, out);
    return detail::invalid_type_error(v, expected());
  }

  static bool from_text(detail::TextReader& r, T& out) {
    const auto c = r.peek_ws();
    if (!c) return r.fail_peek("EOF while parsing a value");
    if (*c == '{') {
      if (!r.enter_nested()) return false;
      r.eat();
      // The body is read in a helper that may return early at many points, while the closing calls
      // below still run once for each outcome. A new early return belongs in the helper, not
      // between enter_nested and leave_nested.
      const bool ok = map_from_text(r, out);
      r.leave_nested();
      r.end_map();
      r.fix_position();
      return ok && !r.failed();
    }
    if (*c == '[') {
      if (!r.enter_nested()) return false;
      r.eat();
      const bool ok = seq_from_text(r, out);
      r.leave_nested();
      r.end_seq();
      r.fix_position();
      return ok && !r.failed();
    }
    r.invalid_type(expected());
    r.fix_position();
    return false;
  }

  static Value to_value(const T& record) {
    Value object = Value::object();
    // The fold over the comma operator visits fields in declaration order, and the ordered object
    // keeps keys in the order they were added. Each field has its own lambda so that return skips
    // that one field and not the rest.
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = detail::MemberOf<decltype(f)>;
                const M& member = record.*(f.member);
                if constexpr (detail::IsOptional<M>::value) {
                  // The flag matters for optionals only. An empty member without it goes on to the
                  // optional codec and is written as null.
                  if (!member && (f.flags & OmitIfEmpty)) return;
                }
                object[std::string(f.name)] = Codec<M>::to_value(member);
              }(),
              ...);
        },
        RecordTraits<T>::fields);
    return object;
  }

 private:
  // Members neither seen nor allowed to be missing; optionals left out become empty.
  static Status finish_missing(const std::array<bool, kFields>& seen, T& out) {
    // The loop stops at the first failure, so with two required fields absent the error names the
    // one declared first, whatever order the input had.
    Status status;
    for (std::size_t i = 0; i < kFields && status.ok(); ++i) {
      if (seen[i]) continue;
      detail::visit_field<T>(i, [&](const auto& f) {
        using M = detail::MemberOf<decltype(f)>;
        // Tested before the optional case: an optional flagged Default keeps the value it already
        // has, while one without the flag is emptied.
        if (detail::may_be_missing(f)) return;
        if constexpr (detail::IsOptional<M>::value) {
          (out.*(f.member)).reset();
        } else {
          status = fail(detail::missing_field_text(f.name));
        }
      });
    }
    return status;
  }

  static Status from_object(const Value& v, T& out) {
    std::array<bool, kFields> seen{};
    for (const auto& item : v.items()) {
      const auto& key = item.key();
      const auto& element = item.value();
      const auto index = detail::find_field<T>(key);
      if (!index) {
        if (detail::deny_unknown_fields<T>()) return fail(detail::unknown_field_text<T>(key));
        continue;
      }
      // Marks the key as present even when its value is null. A Default field given as null is
      // thus not treated as missing: for a bool it fails with "invalid type: null, expected a
      // boolean".
      seen[*index] = true;
      Status status;
      detail::visit_field<T>(*index, [&](const auto& f) {
        using M = detail::MemberOf<decltype(f)>;
        status = Codec<M>::from_value(element, out.*(f.member));
      });
      NOXAR_TRY(status);
    }
    return finish_missing(seen, out);
  }

  static Status from_array(const Value& v, T& out) {
    const std::size_t length = v.size();
    Status status;
    // Runs over the fields and not over the elements, so fields past the end of the array are
    // checked too. With three fields and two elements, index 2 is accepted as absent only when
    // flagged Default.
    for (std::size_t i = 0; i < kFields && status.ok(); ++i) {
      detail::visit_field<T>(i, [&](const auto& f) {
        using M = detail::MemberOf<decltype(f)>;
        if (i < length) {
          status = Codec<M>::from_value(v[i], out.*(f.member));
        } else if (!detail::may_be_missing(f)) {
          status = fail(detail::too_short_text<T>(i));
        }
      });
    }
    NOXAR_TRY(status);
    // Checked after the elements, so a bad element is reported before a surplus one. Two fields
    // and three elements give "invalid length 3, expected fewer elements in array".
    if (length > kFields) {
      return fail("invalid length " + std::to_string(length) +
                  ", expected fewer elements in array");
    }
    return {};
  }

  static bool map_from_text(detail::TextReader& r, T& out) {
    std::array<bool, kFields> seen{};
    for (bool first = true;;) {
      const int next = r.has_next_key(first);
      if (next < 0) return false;
      if (next == 0) break;
      // Consumes the opening quote, as parse_string expects to start behind it.
      r.eat();
      std::string key;
      if (!r.parse_string(key)) return false;
      const auto index = detail::find_field<T>(key);
      if (!index) {
        // Refused as soon as the key is known, before its value is read. When unknown keys are
        // allowed, the colon and value still have to be consumed so that the next has_next_key
        // call starts in the right place.
        if (detail::deny_unknown_fields<T>())
          return r.fail_unpositioned(detail::unknown_field_text<T>(key));
        if (!r.parse_colon() || !r.ignore_value()) return false;
        continue;
      }
      // Only keys of declared fields are tracked, so an ignored key may appear more than once
      // without an error.
      if (seen[*index]) return r.fail_unpositioned("duplicate field `" + key + "`");
      seen[*index] = true;
      if (!r.parse_colon()) return false;
      bool ok = true;
      detail::visit_field<T>(*index, [&](const auto& f) {
        using M = detail::MemberOf<decltype(f)>;
        ok = Codec<M>::from_text(r, out.*(f.member));
      });
      if (!ok) return false;
    }
    // Absence can be judged only after the last key, since keys come in any order. The helper is
    // shared with the value path, so both give the same message.
    Status missing = finish_missing(seen, out);
    if (!missing) return r.fail_unpositioned(missing.error());
    return true;
  }

  static bool seq_from_text(detail::TextReader& r, T& out) {
    bool first = true;
    // Once the array has ended, the reader is not asked for further elements; the remaining fields
    // are only checked for the Default flag. Elements beyond the last field are not read here, and
    // from_text goes straight on to end_seq.
    bool ended = false;
    for (std::size_t i = 0; i < kFields; ++i) {
      bool ok = true;
      detail::visit_field<T>(i, [&](const auto& f) {
        using M = detail::MemberOf<decltype(f)>;
        if (!ended) {
          const int next = r.has_next_element(first);
          if (next < 0) {
            ok = false;
            return;
          }
          if (next > 0) {
            ok = Codec<M>::from_text(r, out.*(f.member));
            return;
          }
          ended = true;
        }
        if (!detail::may_be_missing(f)) ok = r.fail_unpositioned(detail::too_short_text<T>(i));
      });
      if (!ok) return false;
    }
    return true;
  }
};

// ---- entry points ----

template <class T>
Result<T> read_value(const Value& value) {
  // Value initialization applies the member initializers of T, and these are the defaults that
  // absent Default fields keep.
  T out{};
  NOXAR_TRY(Codec<T>::from_value(value, out));
  return out;
}

// Reads a document's text. Unlike a parsed value, an object read as a record refuses a key given
// twice. Every error ends with " at line L column C".
template <class T>
Result<T> read_text(std::string_view text) {
  detail::TextReader reader(text);
  T out{};
  // finish() is asked only after the value was read successfully, so an earlier error is the one
  // reported. A partly filled out is dropped on failure.
  if (!Codec<T>::from_text(reader, out) || !reader.finish()) return fail(reader.error_text());
  return out;
}

template <class T>
Value to_value(const T& value) {
  return Codec<T>::to_value(value);
}

}  // namespace noxar::json

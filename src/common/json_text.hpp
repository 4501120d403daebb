#pragma once
// The text side of the JSON reader: a cursor over the document that the generic parser and the
// typed record reader share. Errors are kept in the cursor (the first one wins); a typed read
// that fails without a position gets the cursor's position when it gives up, so a type error
// points just past the value that did not fit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace noxar::json::detail {

struct Number {
  enum Kind { kUnsigned, kSigned, kFloat } kind = kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

std::string describe_number(const Number& number);
std::string describe_string(std::string_view text);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and shows the next byte, if any.
  std::optional<char> peek_ws();
  std::optional<char> peek() const;
  void eat() { ++pos_; }

  // Each sets the error unless one is set already, and returns false.
  bool fail_here(std::string message);          // at the last byte consumed
  bool fail_peek(std::string message);          // at the byte looked at
  bool fail_unpositioned(std::string message);  // position given by fix_position()
  void fix_position();
  bool failed() const { return error_.has_value(); }
  // "<reason> at line L column C".
  std::string error_text() const;

  // Around every array and object; refuses nesting deeper than kMaxDepth.
  bool enter_nested();
  void leave_nested() { --depth_; }

  bool parse_ident(std::string_view rest);  // after the first letter was eaten
  bool parse_string(std::string& out);      // after the opening quote was eaten
  bool parse_number(Number& out);           // at '-' or a digit
  bool parse_value(Value& out);             // any value
  bool ignore_value();

  // Consumes the value that does not fit and sets "invalid type: ..., expected <expected>".
  bool invalid_type(std::string_view expected);
  bool invalid_value(const std::string& described, std::string_view expected);

  // Object and array steps. has_next_* give 1 for another entry (the cursor at its key's
  // quote or at the element), 0 at the closing bracket, -1 on error.
  int has_next_key(bool& first);
  bool parse_colon();
  void end_map();  // runs even after a failed read, as it moves the position of the fault
  int has_next_element(bool& first);
  // Shared by the two above: 0 at `close`, 1 before the next entry, -1 on failure.
  int has_next(bool& first, char close, const char* eof_text, const char* separator_text);
  void end_seq();

  // Nothing but white space may follow the value.
  bool finish();

 private:
  struct Fault {
    std::string message;
    std::optional<std::size_t> index;
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::optional<Fault> error_;
};

}  // namespace noxar::json::detail

/*
 * Parses JSON text with a single cursor that only moves forward, either whole into a Value tree
 * through parse_value or step by step for a caller that walks objects and arrays itself. Both
 * routes share the position, the nesting depth and the first recorded fault. To read a container,
 * enter a nesting level, eat the bracket, ask has_next_key or has_next_element before each entry
 * until the answer is not 1, then leave the level and call end_map or end_seq to eat the closing
 * bracket. Failures come back as false or -1, and error_text adds line and column. A complete
 * document ends with finish.
 */
#include "common/json_text.hpp"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "common/text.hpp"

namespace noxar::json::detail {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// strtod independent of the process locale's decimal point.
double parse_double(const std::string& text) {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<char> TextReader::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

// The skipped white space stays consumed, so a following fail_peek is positioned at the byte
// returned here. An empty result means the text has ended.
std::optional<char> TextReader::peek_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++pos_;
  }
  return std::nullopt;
}

bool TextReader::fail_here(std::string message) {
  if (!error_) error_ = Fault{std::move(message), pos_};
  return false;
}

bool TextReader::fail_peek(std::string message) {
  // The index is one past the byte looked at, so columns count from 1. For [1,] the cursor stands
  // on the closing bracket at offset 3, the index is 4 and error_text reports column 4. At the end
  // of the text the index stays at the size.
  if (!error_) error_ = Fault{std::move(message), std::min(text_.size(), pos_ + 1)};
  return false;
}

bool TextReader::fail_unpositioned(std::string message) {
  if (!error_) error_ = Fault{std::move(message), std::nullopt};
  return false;
}

void TextReader::fix_position() {
  if (error_ && !error_->index) error_->index = pos_;
}

std::string TextReader::error_text() const {
  if (!error_) return {};
  // A fault that still has no position is reported at the cursor. The clamp keeps substr in range,
  // because eat() advances without checking for the end.
  const std::size_t index = std::min(error_->index.value_or(pos_), text_.size());
  const std::string_view before = text_.substr(0, index);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += text_[i] == '\n';
  return error_->message + " at line " + std::to_string(line) + " column " +
         std::to_string(index - line_start);
}

bool TextReader::enter_nested() {
  // A refused level is not counted, so leave_nested belongs only after a successful entry.
  if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
  ++depth_;
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    // The byte is consumed before it is compared, so a mismatch is positioned at the wrong letter
    // itself: a document reading nux fails at column 3.
    const char c = text_[pos_++];
    if (c != expected) return fail_here("expected ident");
  }
  return true;
}

// Decodes escapes into out and leaves the cursor after the closing quote. On failure out holds
// whatever was decoded so far, so use it only when the result is true.
bool TextReader::parse_string(std::string& out) {
  out.clear();
  const std::size_t start = pos_;
  while (true) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    const char c = text_[pos_++];
    if (c == '"') break;
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as negative
    // and reject them as control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    const char escape = text_[pos_++];
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](char32_t& unit) {
          // The cursor is at most at the size here, so the subtraction cannot wrap. With fewer
          // than four bytes left, the cursor jumps to the end so that the fault is positioned
          // there.
          if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return fail_here("EOF while parsing a string");
          }
          unit = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = text::ascii_hex_value(text_[pos_++]);
            if (digit < 0) return fail_here("invalid escape");
            unit = unit * 16 + static_cast<char32_t>(digit);
          }
          return true;
        };
        char32_t first = 0;
        if (!hex4(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) {
          return fail_here("lone leading surrogate in hex escape");
        }
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
          if (text_[pos_] != '\\') {
            // Consuming the byte first makes fail_here point at it rather than at the last hex
            // digit.
            ++pos_;
            return fail_here("unexpected end of hex escape");
          }
          ++pos_;
          if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
          if (text_[pos_] != 'u') {
            ++pos_;
            return fail_here("unexpected end of hex escape");
          }
          ++pos_;
          char32_t second = 0;
          if (!hex4(second)) return false;
          if (second < 0xDC00 || second > 0xDFFF) {
            return fail_here("lone leading surrogate in hex escape");
          }
          // Each half of the pair carries ten bits. For D83D DE00 the high half gives 0x3D << 10 =
          // 0xF400 and the low half 0x200, and with 0x10000 added the result is 0x1F600.
          first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
        text::append_utf8(out, first);
        break;
      }
      default:
        return fail_here("invalid escape");
    }
  }
  // Raw bytes of the document must be UTF-8 as well.
  if (!text::is_valid_utf8(text_.substr(start, pos_ - start))) {
    // The closing quote has been consumed by now, so the fault is positioned at that quote and not
    // at the bad byte.
    return fail_here("invalid unicode code point");
  }
  return true;
}

// Checks the grammar and builds the integer in one scan; strtod is used only for a fraction, an
// exponent or an integer that fits neither 64-bit type. The byte after the number is not judged:
// 12a yields 12, and the a is left for the caller's next step to reject.
bool TextReader::parse_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = pos_ < text_.size() && text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
  const char lead = text_[pos_++];
  bool is_float = false;
  bool overflow = false;
  std::uint64_t significand = 0;
  if (lead == '0') {
    // A leading zero must stand alone in the integer part, so 01 is rejected at the 1.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peek("invalid number");
  } else if (lead >= '1' && lead <= '9') {
    significand = static_cast<std::uint64_t>(lead - '0');
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so the sum never wraps. With 1844674407370955161 read so far, a
      // further 5 gives exactly UINT64_MAX and is accepted, while a 6 sets overflow. The remaining
      // digits are still consumed, since the double is parsed from the whole text.
      if (!overflow && significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    if (pos_ == digits) {
      return pos_ < text_.size() ? fail_peek("invalid number")
                                 : fail_peek("EOF while parsing a value");
    }
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) return fail_here("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  // The negative range reaches one further than the positive: -9223372036854775808 stays an
  // integer, and -9223372036854775809 becomes a double.
  const bool too_negative = negative && significand > (std::uint64_t{1} << 63);
  if (is_float || overflow || too_negative) {
    const double value = parse_double(std::string(text_.substr(start, pos_ - start)));
    if (std::isinf(value)) return fail_here("number out of range");
    out = Number{Number::kFloat, 0, 0, value};
  } else if (negative) {
    // Unsigned negation wraps modulo 2^64, so 5 becomes 2^64 - 5 and the cast gives -5. This also
    // reaches the smallest int64_t, which negating a signed value could not do without overflow.
    out = Number{Number::kSigned, 0, static_cast<std::int64_t>(-significand), 0};
    if (significand == 0) out.kind = Number::kUnsigned;  // "-0" is the integer 0
  } else {
    out = Number{Number::kUnsigned, significand, 0, 0};
  }
  return true;
}

// Recursive descent: the first byte after white space picks the branch, and arrays and objects
// call this method again for each entry. Bytes after the value stay unread. On failure out may
// hold a partly filled array or object.
bool TextReader::parse_value(Value& out) {
  const auto c = peek_ws();
  if (!c) return fail_peek("EOF while parsing a value");
  switch (*c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      // Entered before the bracket is eaten, so a refusal is positioned at the bracket that goes
      // too deep.
      if (!enter_nested()) return false;
      eat();
      out = Value::array();
      bool ok = true;
      for (bool first = true;;) {
        const int next = has_next_element(first);
        if (next <= 0) {
          ok = next == 0;
          break;
        }
        Value element;
        if (!parse_value(element)) {
          ok = false;
          break;
        }
        out.push_back(std::move(element));
      }
      leave_nested();
      // Eats the closing bracket that has_next_element left in place. It also runs after a failed
      // element, where the fault already recorded stays.
      end_seq();
      return ok && !failed();
    }
    case '{': {
      if (!enter_nested()) return false;
      eat();
      out = Value::object();
      bool ok = true;
      for (bool first = true;;) {
        const int next = has_next_key(first);
        if (next <= 0) {
          ok = next == 0;
          break;
        }
        // has_next_key stops on the opening quote, while parse_string starts after it.
        eat();
        std::string key;
        Value element;
        if (!parse_string(key) || !parse_colon() || !parse_value(element)) {
          ok = false;
          break;
        }
        out[key] = std::move(element);  // a repeated key: the last one wins
      }
      leave_nested();
      end_map();
      return ok && !failed();
    }
    default:
      if (*c == '-' || is_digit(*c)) {
        Number number;
        if (!parse_number(number)) return false;
        switch (number.kind) {
          case Number::kUnsigned:
            out = number.u;
            break;
          case Number::kSigned:
            out = number.i;
            break;
          case Number::kFloat:
            out = number.f;
            break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// This is a full parse, so a skipped value must still be well formed and within the depth and
// number limits.
bool TextReader::ignore_value() {
  Value ignored;
  return parse_value(ignored);
}

// Scalars are parsed so that the message can describe them, and a malformed one reports its own
// syntax error instead. Arrays and objects are only named, with the cursor left on the opening
// bracket.
bool TextReader::invalid_type(std::string_view expected) {
  const auto c = peek_ws();
  std::string described;
  if (!c) return fail_peek("EOF while parsing a value");
  switch (*c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      described = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      described = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      described = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s)) return false;
      described = describe_string(s);
      break;
    }
    case '[':
      described = "sequence";
      break;
    case '{':
      described = "map";
      break;
    default:
      if (*c == '-' || is_digit(*c)) {
        Number number;
        if (!parse_number(number)) return false;
        described = describe_number(number);
        break;
      }
      return fail_peek("expected value");
  }
  return fail_unpositioned("invalid type: " + described + ", expected " + std::string(expected));
}

bool TextReader::invalid_value(const std::string& described, std::string_view expected) {
  return fail_unpositioned("invalid value: " + described + ", expected " + std::string(expected));
}

int TextReader::has_next_key(bool& first) {
  const int next = has_next(first, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (next != 1) return next;
  // An answer of 1 guarantees a byte at the cursor, so the dereference is valid.
  if (*peek_ws() == '"') return 1;
  return fail_peek("key must be a string"), -1;
}

bool TextReader::parse_colon() {
  const auto c = peek_ws();
  if (!c) return fail_peek("EOF while parsing an object");
  if (*c != ':') return fail_peek("expected `:`");
  eat();
  return true;
}

void TextReader::end_map() {
  const auto c = peek_ws();
  if (!c) {
    fail_peek("EOF while parsing an object");
  } else if (*c == '}') {
    eat();
  } else if (*c == ',') {
    // The comma is not eaten, so the fault is positioned at the comma itself, whereas end_seq
    // reports the byte after it.
    fail_peek("trailing comma");
  } else {
    fail_peek("trailing characters");
  }
}

int TextReader::has_next_element(bool& first) {
  return has_next(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

// The closing bracket is tested first, so an empty container gives 0 at once. The first entry
// needs no comma and later ones do. In [,1] the comma is passed on as the start of the first
// element, and parse_value rejects it with "expected value".
int TextReader::has_next(bool& first, char close, const char* eof_text,
                         const char* separator_text) {
  auto c = peek_ws();
  if (!c) return fail_peek(eof_text), -1;
  if (*c == close) return 0;
  if (*c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (first) {
    first = false;
  } else {
    return fail_peek(separator_text), -1;
  }
  if (!c) return fail_peek("EOF while parsing a value"), -1;
  if (*c == close) return fail_peek("trailing comma"), -1;
  return 1;
}

void TextReader::end_seq() {
  const auto c = peek_ws();
  if (!c) {
    fail_peek("EOF while parsing a list");
  } else if (*c == ']') {
    eat();
  } else if (*c == ',') {
    // A record read from an array stops after its last field; more elements end up here.
    eat();
    // An empty peek does not equal the bracket, so text that ends after the comma gives the second
    // message.
    fail_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  } else {
    fail_peek("trailing characters");
  }
}

bool TextReader::finish() {
  if (failed()) return false;
  if (peek_ws()) return fail_peek("trailing characters");
  return true;
}

}  // namespace noxar::json::detail

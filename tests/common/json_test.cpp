/*
 * Pins what callers see of the JSON reader and writer: error texts with their line and column, the
 * nesting limit, the type a number gets, decoded strings, and the wording that describes a value.
 * Many tests are tables run through parse, and accepted input is often written back with
 * to_compact, so one string shows value and key order together. The writer tests go the other way:
 * they build or edit a Value, compare its text, and in one case parse that text again. No test
 * depends on state left by another.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::json {
namespace {

struct SyntaxCase {
  // Held as std::string, so inputs with bytes that are not valid UTF-8 go to the parser unchanged.
  std::string text;
  // Compared as a whole, so changing either the wording or the position breaks the row.
  std::string error;
};

TEST(JsonParse, SyntaxErrorsNameTheFaultAndItsPosition) {
  // Columns count bytes from 1 and point at the offending byte: in "[1,]" the bracket is byte 4.
  // When input ends too soon the column is the last byte read, so three spaces give column 3 and
  // empty text gives 0. Bad UTF-8 inside a string is reported at the closing quote, which is why
  // the single byte 0xFF at column 2 gives column 3. A newline restarts the count, as the last two
  // rows show.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\n1,\n,2]", "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.text);
    // Must stop here on success, because the next line asks for an error that would not exist.
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(JsonParse, NestingIsLimitedTo128Levels) {
  // Builds depth opening brackets followed by as many closing ones, so the text is valid apart
  // from its depth.
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(parse(nested(128)).ok());
  const auto deep = parse(nested(129));
  ASSERT_FALSE(deep.ok());
  // The fault lies at the 129th opening bracket, so the column equals the first level that is too
  // deep.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  // Arrays and objects share one depth count: 64 arrays, one object and 64 more arrays make 129
  // levels. The object's opening text takes five bytes, so the last opening bracket is byte 64 + 5
  // + 64 = 133.
  const auto objects = parse(std::string(64, '[') + "{\"a\":" + std::string(64, '[') +
                             std::string(64, ']') + "}" + std::string(64, ']'));
  ASSERT_FALSE(objects.ok());
  EXPECT_EQ(objects.error(), "recursion limit exceeded at line 1 column 133");
}

TEST(JsonParse, IntegersAndFloatsStayApartAsWritten) {
  struct Case {
    std::string text;
    Value::value_t type;
    std::string compact;
  };
  // A literal without fraction or exponent stays an integer while it fits 64 bits, signed if
  // negative and unsigned otherwise. 18446744073709551615 is the largest unsigned value, and one
  // more turns into a float. Minus zero loses its sign and reads as unsigned 0. A number too small
  // for a double becomes 0.0, whereas 1e400 is an error in the syntax table.
  const Case cases[] = {
      {"5", Value::value_t::number_unsigned, "5"},
      {"-5", Value::value_t::number_integer, "-5"},
      {"-0", Value::value_t::number_unsigned, "0"},
      {"5.0", Value::value_t::number_float, "5.0"},
      {"5e0", Value::value_t::number_float, "5.0"},
      {"42.5", Value::value_t::number_float, "42.5"},
      {"18446744073709551615", Value::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Value::value_t::number_float, "1.8446744073709552e19"},
      {"-9223372036854775808", Value::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Value::value_t::number_float, "-9.223372036854776e18"},
      {"1e-400", Value::value_t::number_float, "0.0"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
    EXPECT_EQ(value->type(), c.type) << c.text;
    EXPECT_EQ(to_compact(*value), c.compact) << c.text;
  }
}

TEST(JsonParse, RepeatedKeyKeepsTheLastValueAtTheFirstPlace) {
  // The result has one entry for "a": it holds 3 but still stands before "b", where the key first
  // appeared.
  const auto value = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(to_compact(*value), R"({"a":3,"b":2})");
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
  const auto value = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "ü"])");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ((*value)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*value)[1], "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ((*value)[2], "\xC3\xBC");
}

TEST(JsonDescribe, NamesEachKindOfValue) {
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {5u, "integer `5`"},
      {-5, "integer `-5`"},
      {42.5, "floating point `42.5`"},
      {3.0, "floating point `3.0`"},
      {-0.0, "floating point `-0.0`"},
      {1e20, "floating point `1e20`"},
      {1e15, "floating point `1000000000000000.0`"},
      {1.5e-7, "floating point `1.5e-7`"},
      {0.001, "floating point `0.001`"},
      {"ab", "string \"ab\""},
      {"a\"b\\c\n\t\x01", "string \"a\\\"b\\\\c\\n\\t\\u{1}\""},
      {"\xC3\xA9", "string \"\xC3\xA9\""},
      {Value::array({1}), "sequence"},
      {Value::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text) << c.text;
}

TEST(JsonWrite, PrettyUsesTwoSpacesAndKeepsKeyOrder) {
  Value value = Value::object();
  // The keys are added out of alphabetical order, so a container that sorts them would put "alpha"
  // first and fail.
  value["zeta"] = 1;
  value["alpha"] = Value::array({true, nullptr, 2.5});
  // Empty containers must stay on one line, without a break between their brackets.
  value["empty"] = Value::object();
  value["list"] = Value::array();
  value["text"] = "line\nquote\" \x1f";
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    true,\n"
            "    null,\n"
            "    2.5\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"list\": [],\n"
            "  \"text\": \"line\\nquote\\\" \\u001f\"\n"
            "}");
  EXPECT_EQ(
      to_compact(value),
      R"({"zeta":1,"alpha":[true,null,2.5],"empty":{},"list":[],"text":"line\nquote\" \u001f"})");
  // The indentation must not change the meaning: reading the pretty text gives back an equal
  // value.
  const auto reread = parse(to_pretty(value));
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread, value);
}

TEST(JsonWrite, ErasingAKeyKeepsTheOrderOfTheRest) {
  auto value = parse(R"({"c":1,"a":2,"b":3})");
  ASSERT_TRUE(value.ok());
  value->erase("a");
  // "c" still comes before "b", which sorted output would reverse.
  EXPECT_EQ(to_compact(*value), R"({"c":1,"b":3})");
}

}  // namespace
}  // namespace noxar::json

/*
 * Pins how C++ structs are read from JSON and written back. Traits specialisations list the
 * members of a struct or the names of an enum, and the readers and the writer work from those
 * lists. The same struct can be read from a parsed value or straight from text; the two mostly
 * give the same reasons, but the text reader adds the position and also sees repeated keys. The
 * error texts are compared word for word, so a change of wording fails here.
 */
#include "common/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Mixes the kinds of member the reader tells apart: required ones, optionals that may be absent,
// and ones marked Default in the traits below.
struct Request {
  std::string ip;
  std::uint16_t port = 0;
  std::optional<std::string> folder;
  bool offline = false;
  std::optional<std::uint32_t> profile_id;
  std::string operation_id;
  std::optional<std::string> player_name;
};

struct Presence {
  std::string mode;
  bool streamer_mode = false;
  std::optional<std::string> server_name;
  std::string language;
};

enum class Root { Game, Profile };

struct Entry {
  Root root = Root::Game;
  std::string path;
  std::optional<std::string> backup;
  // The value from the initialiser stays when the key is absent, since the field is marked
  // Default.
  std::int64_t size = -1;
  double ratio = 0;
  noxar::json::Value extra;
};

// Holds records inside a record, to show what becomes of an error or a position found further
// down.
struct Batch {
  std::vector<Entry> entries;
  std::optional<std::uint64_t> total;
};

}  // namespace

// The specialisation stands outside the unnamed namespace because it must be declared in a
// namespace that encloses the primary template.
template <>
struct noxar::json::RecordTraits<Request> {
  static constexpr std::string_view name = "Request";
  // The order matters: it gives the places in the array form, the order of written keys, and which
  // missing field is named first. An optional without Default may be absent from an object but not
  // from an array.
  static constexpr auto fields = std::make_tuple(
      field("ip", &Request::ip), field("port", &Request::port), field("folder", &Request::folder),
      field("offline", &Request::offline, Default), field("profileId", &Request::profile_id),
      field("operationId", &Request::operation_id),
      field("playerName", &Request::player_name, Default));
};

template <>
struct noxar::json::RecordTraits<Presence> {
  static constexpr std::string_view name = "Presence";
  // With this set, an unknown key is an error; Request leaves it out and such keys are skipped.
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      field("mode", &Presence::mode), field("streamerMode", &Presence::streamer_mode, Default),
      field("serverName", &Presence::server_name), field("language", &Presence::language));
};

template <>
struct noxar::json::EnumTraits<Root> {
  // These are the names accepted in JSON, and the error for an unknown one lists them in this
  // order.
  static constexpr std::array<std::pair<std::string_view, Root>, 2> values{
      {{"Game", Root::Game}, {"Profile", Root::Profile}}};
};

template <>
struct noxar::json::RecordTraits<Entry> {
  static constexpr std::string_view name = "Entry";
  // OmitIfEmpty leaves the key out when an empty optional is written; without it, as with total in
  // Batch, null is written.
  static constexpr auto fields = std::make_tuple(
      field("root", &Entry::root), field("path", &Entry::path),
      field("backup", &Entry::backup, OmitIfEmpty), field("size", &Entry::size, Default),
      field("ratio", &Entry::ratio, Default), field("extra", &Entry::extra, Default));
};

template <>
struct noxar::json::RecordTraits<Batch> {
  static constexpr std::string_view name = "Batch";
  static constexpr auto fields =
      std::make_tuple(field("entries", &Batch::entries), field("total", &Batch::total));
};

namespace noxar::json {
namespace {

struct ErrorCase {
  std::string text;
  std::string error;
};

template <class T>
std::string value_error(const std::string& text) {
  const auto value = parse(text);
  EXPECT_TRUE(value.ok()) << text;
  // EXPECT_TRUE does not end the function, so this return keeps a failed parse from being
  // dereferenced below.
  if (!value.ok()) return value.error();
  const auto read = read_value<T>(*value);
  return read.ok() ? "<ok>" : read.error();
}

template <class T>
std::string text_error(const std::string& text) {
  const auto read = read_text<T>(text);
  return read.ok() ? "<ok>" : read.error();
}

TEST(JsonRecord, ObjectFormReadsMembersDefaultsAndNulls) {
  // The members stand out of declaration order and "x" is unknown, yet the read succeeds. The null
  // given for playerName leaves the optional empty.
  const auto request = read_value<Request>(*parse(
      R"({"port":7777,"operationId":"op-1","ip":"host","folder":null,"playerName":null,"x":[1]})"));
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->ip, "host");
  EXPECT_EQ(request->port, 7777);
  EXPECT_FALSE(request->folder.has_value());
  EXPECT_FALSE(request->offline);
  EXPECT_FALSE(request->profile_id.has_value());
  EXPECT_EQ(request->operation_id, "op-1");
  EXPECT_FALSE(request->player_name.has_value());

  // The profileId is 4294967295, the largest value that fits 32 unsigned bits.
  const auto full = read_text<Request>(
      R"({"ip":"h","port":1,"folder":"C:\\Games","offline":true,"profileId":4294967295,
          "operationId":"o","playerName":"Me"})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->folder, "C:\\Games");
  EXPECT_TRUE(full->offline);
  EXPECT_EQ(full->profile_id, 4294967295u);
  EXPECT_EQ(full->player_name, "Me");
}

TEST(JsonRecord, ValueReaderReasons) {
  // When several fields are missing, the first in declaration order is named: {"ip":"h"} lacks
  // port and operationId and reports port. A number written as 7e3 counts as floating point and is
  // refused although it is whole. An array of three elements reports length 4, because offline at
  // index 3 may default but profileId at index 4 may not.
  const ErrorCase cases[] = {
      {R"({"ip":"h","port":7777})", "missing field `operationId`"},
      {R"({"ip":"h"})", "missing field `port`"},
      {R"({"IP":"h","port":1,"operationId":"o"})", "missing field `ip`"},
      {R"({"ip":"h","port":70000,"operationId":"o"})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"ip":"h","port":-1,"operationId":"o"})", "invalid value: integer `-1`, expected u16"},
      {R"({"ip":"h","port":"7777","operationId":"o"})",
       "invalid type: string \"7777\", expected u16"},
      {R"({"ip":"h","port":42.5,"operationId":"o"})",
       "invalid type: floating point `42.5`, expected u16"},
      {R"({"ip":"h","port":7e3,"operationId":"o"})",
       "invalid type: floating point `7000.0`, expected u16"},
      {R"({"ip":"h","port":1,"operationId":"o","profileId":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"ip":"h","port":1,"operationId":"o","profileId":"1"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"ip":null,"port":1,"operationId":"o"})", "invalid type: null, expected a string"},
      {R"({"ip":"h","port":1,"operationId":"o","offline":null})",
       "invalid type: null, expected a boolean"},
      {R"({"ip":"h","port":1,"operationId":"o","folder":{}})",
       "invalid type: map, expected a string"},
      // Entries are read in the order they stand; the first failure ends reading.
      {R"({"port":"x","ip":5})", "invalid type: string \"x\", expected u16"},
      {R"(["h",1,null,true,null,"o","me","extra"])",
       "invalid length 8, expected fewer elements in array"},
      {R"(["h",1,null])", "invalid length 4, expected struct Request with 7 elements"},
      {R"(["h",1,null,false,null])", "invalid length 5, expected struct Request with 7 elements"},
      {R"([])", "invalid length 0, expected struct Request with 7 elements"},
      {R"(["h",1,null,null,null,"o"])", "invalid type: null, expected a boolean"},
      {"5", "invalid type: integer `5`, expected struct Request"},
      {"\"h\"", "invalid type: string \"h\", expected struct Request"},
      {"true", "invalid type: boolean `true`, expected struct Request"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error<Request>(c.text), c.error) << c.text;
}

TEST(JsonRecord, ArrayFormFillsMembersInDeclarationOrder) {
  const auto seven = read_value<Request>(*parse(R"(["h",2,"dir",true,7,"o","me"])"));
  ASSERT_TRUE(seven.ok()) << seven.error();
  EXPECT_EQ(seven->folder, "dir");
  EXPECT_TRUE(seven->offline);
  EXPECT_EQ(seven->profile_id, 7u);
  EXPECT_EQ(seven->player_name, "me");

  // Six elements are enough because the seventh, playerName, is marked Default.
  const auto six = read_text<Request>(R"(["h",2,null,true,null,"o"])");
  ASSERT_TRUE(six.ok()) << six.error();
  EXPECT_EQ(six->operation_id, "o");
  EXPECT_FALSE(six->player_name.has_value());
}

TEST(JsonRecord, TextReaderReasonsCarryThePosition) {
  // Columns count from 1 and mostly point at the last character read. In the first case the second
  // "ip" key ends at column 26, and 70000 ends at column 22. A sequence in the wrong place is
  // reported before its bracket is taken, at column 17. An eighth array element counts as trailing
  // characters here, where the value reader reports a length. The value of an unknown key must
  // still be valid JSON, as the last case shows.
  const ErrorCase cases[] = {
      {R"({"ip":"h","port":7777,"ip":"g","operationId":"o"})",
       "duplicate field `ip` at line 1 column 26"},
      {R"({"ip":"h","port":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 22"},
      {R"({"ip":"h","port":42.5})",
       "invalid type: floating point `42.5`, expected u16 at line 1 column 21"},
      {R"({"ip":"h","port":[1]})", "invalid type: sequence, expected u16 at line 1 column 17"},
      {R"({"ip":"h","port":1})", "missing field `operationId` at line 1 column 19"},
      {"{}", "missing field `ip` at line 1 column 2"},
      {"{\n  \"ip\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {R"(["h",1])",
       "invalid length 2, expected struct Request with 7 elements at line 1 column 7"},
      {R"(["h",1,null,true,null,"o","me",8])", "trailing characters at line 1 column 32"},
      {R"({"ip":"h","port":1,"operationId":"o"} x)", "trailing characters at line 1 column 39"},
      {"\xEF\xBB\xBF{\"ip\":\"h\",\"port\":1,\"operationId\":\"o\"}",
       "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"7", "invalid type: integer `7`, expected struct Request at line 1 column 1"},
      {R"({"ip":"h","port":1,"operationId":"o",})", "trailing comma at line 1 column 38"},
      {R"({"ip":"h","port":1,"operationId":"o","x":[1,}})", "expected value at line 1 column 45"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Request>(c.text), c.error) << c.text;
}

TEST(JsonRecord, DuplicatesOfUnknownKeysAreIgnored) {
  const auto request =
      read_text<Request>(R"({"x":1,"x":{"y":2,"y":3},"ip":"h","port":1,"operationId":"o"})");
  ASSERT_TRUE(request.ok()) << request.error();
}

TEST(JsonRecord, UnknownFieldsRefusedWhenTheRecordSaysSo) {
  EXPECT_EQ(value_error<Presence>(R"({"mode":"x","language":"en","foo":1})"),
            "unknown field `foo`, expected one of `mode`, `streamerMode`, `serverName`, "
            "`language`");
  // Column 33 is the closing quote of "foo": the key is refused before its value is read.
  EXPECT_EQ(text_error<Presence>(R"({"mode":"x","language":"en","foo":1})"),
            "unknown field `foo`, expected one of `mode`, `streamerMode`, `serverName`, "
            "`language` at line 1 column 33");
  EXPECT_EQ(text_error<Presence>(R"({"mode":"x","mode":"y","language":"en"})"),
            "duplicate field `mode` at line 1 column 18");
  // The two absent members are covered by Default and by being optional; mode and language have
  // neither and must be given.
  const auto ok = read_text<Presence>(R"({"mode":"x","language":"en"})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_FALSE(ok->streamer_mode);
  EXPECT_FALSE(ok->server_name.has_value());
}

TEST(JsonRecord, NestedErrorsAreReportedAsTheyAre) {
  // The message is that of the inner record alone, with no path to the entry it came from.
  EXPECT_EQ(value_error<Batch>(R"({"entries":[{"root":"Game","path":5}],"total":1})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(value_error<Batch>(R"({"entries":[{"root":"Other","path":"a"}],"total":1})"),
            "unknown variant `Other`, expected `Game` or `Profile`");
  EXPECT_EQ(value_error<Batch>(R"({"entries":[{"root":1,"path":"a"}],"total":1})"),
            "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(value_error<Batch>(R"({"entries":{},"total":1})"),
            "invalid type: map, expected a sequence");
  // The inner [] is taken as the array form of Entry, so the complaint is about its length and not
  // its type.
  EXPECT_EQ(value_error<Batch>(R"({"entries":[[]],"total":1})"),
            "invalid length 0, expected struct Entry with 6 elements");
  // The position counts from the start of the whole text, not of the entry: the second "path" key
  // ends at column 44.
  EXPECT_EQ(text_error<Batch>(R"({"entries":[{"root":"Game","path":"a","path":"b"}],"total":1})"),
            "duplicate field `path` at line 1 column 44");
  EXPECT_EQ(text_error<Batch>(R"({"entries":[{"root":"Other","path":"a"}]})"),
            "unknown variant `Other`, expected `Game` or `Profile` at line 1 column 27");
  EXPECT_EQ(text_error<Batch>(R"({"entries":[{"root":"Game","size":1.5,"path":"a"}]})"),
            "invalid type: floating point `1.5`, expected i64 at line 1 column 37");
}

TEST(JsonRecord, PlainTypesReadLikeFields) {
  EXPECT_EQ(*read_value<std::uint32_t>(Value(42)), 42u);
  EXPECT_EQ(read_value<std::uint32_t>(Value(42.5)).error(),
            "invalid type: floating point `42.5`, expected u32");
  EXPECT_EQ(read_value<std::uint32_t>(Value(4294967296ull)).error(),
            "invalid value: integer `4294967296`, expected u32");
  // This is 2^64, one more than the type holds. The parser already turns it into floating point,
  // so the reason is a wrong type and not a value out of range.
  EXPECT_EQ(read_value<std::uint64_t>(*parse("18446744073709551616")).error(),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  // This is 2^31, one above the largest 32-bit signed value.
  EXPECT_EQ(read_value<std::int32_t>(Value(2147483648ll)).error(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(*read_value<std::int32_t>(Value(-5)), -5);
  EXPECT_EQ(*read_value<std::int64_t>(*parse("-9223372036854775808")), INT64_MIN);
  // A whole number is accepted for a floating-point target, while the reverse is refused even for
  // 7e3.
  EXPECT_EQ(*read_value<double>(Value(5)), 5.0);
  EXPECT_EQ(read_value<double>(Value("5")).error(), "invalid type: string \"5\", expected f64");
  EXPECT_EQ(read_value<bool>(Value(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_FALSE(read_value<std::optional<std::string>>(Value(nullptr))->has_value());
  // An optional accepts null, but for other wrong types the message names the inner type.
  EXPECT_EQ(read_value<std::optional<std::string>>(Value(1)).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_value<std::vector<std::uint16_t>>(*parse("[1,70000]")).error(),
            "invalid value: integer `70000`, expected u16");
  // The column is that of the last digit of 70000, with the space after the comma counted.
  EXPECT_EQ(text_error<std::vector<std::uint16_t>>("[1, 70000]"),
            "invalid value: integer `70000`, expected u16 at line 1 column 9");
  EXPECT_EQ(text_error<std::string>("\"a\" \"b\""), "trailing characters at line 1 column 5");
  // Whitespace on both sides of the value is allowed and does not count as trailing characters.
  EXPECT_EQ(*read_text<std::optional<std::uint16_t>>(" null "), std::nullopt);
}

TEST(JsonRecord, AnyValueFieldsTakeTheLastOfRepeatedKeysAndRespectTheDepthLimit) {
  // Repeated keys inside a free-form value are no error, unlike those of the record's own fields;
  // the later 2 replaces the 1.
  const auto entry = read_text<Entry>(R"({"root":"Profile","path":"p","extra":{"a":1,"a":2}})");
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->root, Root::Profile);
  EXPECT_EQ(entry->extra, parse(R"({"a":2})").value());

  // The record itself is the first level, so 128 more brackets are one too many.
  const std::string deep =
      R"({"root":"Game","path":"p","extra":)" + std::string(128, '[') + std::string(128, ']') + "}";
  // The text before the brackets is 34 characters long, so column 162 is the 128th bracket, the
  // first one past the limit.
  EXPECT_EQ(text_error<Entry>(deep), "recursion limit exceeded at line 1 column 162");
}

TEST(JsonRecord, WritesKeysInDeclarationOrder) {
  Entry entry;
  entry.root = Root::Profile;
  entry.path = "Data/x.esp";
  entry.size = 12;
  entry.ratio = 0.5;
  // The empty backup is left out altogether, while the untouched extra is still written as null.
  EXPECT_EQ(to_compact(to_value(entry)),
            R"({"root":"Profile","path":"Data/x.esp","size":12,"ratio":0.5,"extra":null})");
  entry.backup = "b";
  Batch batch{{entry}, std::nullopt};
  // Now that backup is set, it appears between path and size, its place in the traits and not the
  // order of assignment.
  const Value written = to_value(batch);
  EXPECT_EQ(to_compact(written),
            R"({"entries":[{"root":"Profile","path":"Data/x.esp","backup":"b","size":12,)"
            R"("ratio":0.5,"extra":null}],"total":null})");

  // The pretty form goes through the text reader, so added whitespace must not matter, and the
  // null total must read back as empty.
  const auto reread = read_text<Batch>(to_pretty(written));
  ASSERT_TRUE(reread.ok()) << reread.error();
  ASSERT_EQ(reread->entries.size(), 1u);
  EXPECT_EQ(reread->entries[0].backup, "b");
  EXPECT_EQ(reread->entries[0].size, 12);
  // Comparing the rewritten value covers the members not checked one by one, such as ratio, extra
  // and total.
  EXPECT_EQ(to_value(*reread), written);
}

}  // namespace
}  // namespace noxar::json

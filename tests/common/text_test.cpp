/*
 * Checks the text helpers byte by byte: trimming, UTF-8 and UTF-16 conversion, lower case, hex and
 * percent encoding. Broken input is the main concern, and the conversions replace it with U+FFFD
 * while the strict functions report it by an empty optional. Two kinds of lower case are kept
 * apart, one following Unicode and one touching only A to Z. Expected values are spelled as bytes,
 * so they do not depend on how an editor shows them.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include "common/hex.hpp"

namespace noxar::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  // Literals are split after some escapes because a hex escape swallows every hex digit that
  // follows, so a "b" right after \xff would become part of the number. The row with 0xFF shows
  // that an invalid byte is neither white space nor altered.
  const Case cases[] = {
      {"  host  ", "host"},
      {"\t\r\n host \v\f", "host"},
      {"\xE3\x80\x80"
       "host\xC2\xA0",
       "host"},  // U+3000, U+00A0
      {"\xE2\x80\xA8"
       "a b\xE2\x80\x89",
       "a b"},  // U+2028, U+2009
      {"\xC2\x85"
       "x\xE1\x9A\x80",
       "x"},  // U+0085, U+1680
      {"\xE2\x80\x8B"
       "x\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "x\xE2\x80\x8B"},  // U+200B is not
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},  // nor is U+FEFF
      {"   ", ""},
      {"", ""},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(
      contains_white_space("a\xE3\x80\x80"
                           "b"));
  EXPECT_FALSE(
      contains_white_space("a\xE2\x80\x8B"
                           "b"));
}

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // One replacement stands for the longest run that could still have begun a valid character. F0
  // 9F 98 is such a run, so its three bytes give one mark. E0 must be followed by A0 to BF, so in
  // E0 80 AF no byte joins another and three marks result.
  const Case cases[] = {
      {"plain \xC3\xA9\xF0\x9F\x98\x80", "plain \xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},          // overlong
      {"\xE0\x80\xAF", r + r + r},  // overlong, three subparts
      {"\xED\xA0\x80", r + r + r},  // encoded surrogate
      {"\xF0\x9F\x98", r},          // truncated four-byte sequence
      {"\xF0\x9F\x98"
       "A",
       r + "A"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    // Text is valid exactly when the lossy conversion leaves it unchanged, so all three functions
    // have to agree on each row.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_EQ(utf8_text_or_none(c.in).has_value(), c.in == c.out) << c.in;
  }
  // Seven bytes, but three code points of one, two and four bytes.
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(code_point_count(""), 0u);
}

TEST(Text, Utf16ReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_text(u"C:\\Spiele\\\u00e9"), "C:\\Spiele\\\xC3\xA9");
  EXPECT_EQ(utf16_to_text(std::u16string{u'a', 0xD83D, 0xDE00, u'b'}),
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(utf16_to_text(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  // Both halves are present but in the wrong order, so they do not pair and each is replaced.
  EXPECT_EQ(utf16_to_text(std::u16string{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(text_to_utf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

TEST(Text, LowerCaseUsesFullUnicodeMapping) {
  EXPECT_EQ(to_lower("DE"), "de");
  EXPECT_EQ(to_lower("\xC3\x84\xC3\x96\xC3\x9C"), "\xC3\xA4\xC3\xB6\xC3\xBC");  // ÄÖÜ
  EXPECT_EQ(to_lower("\xD0\xA0\xD0\xA3"), "\xD1\x80\xD1\x83");                  // РУ
  // One character becomes two code points, so the result can be longer than the input: two bytes
  // turn into three.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                                 // İ -> i̇
  // Capital sigma at the end of a word becomes CF 82, not the usual CF 83, so the mapping has to
  // look at neighbouring letters.
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");                  // final sigma
}

// File names and protocol words: A-Z folded, every other byte, UTF-8 included, left alone.
TEST(Text, AsciiLowerFoldsOnlyAToZ) {
  // The signs at the end are the direct neighbours of the two letter ranges, where a wrong bound
  // would show.
  EXPECT_EQ(ascii_lower("Data/SKYRIM.Esm@[`_{"), "data/skyrim.esm@[`_{");
  EXPECT_EQ(ascii_lower("\xC3\x84-\xC4\xB0"), "\xC3\x84-\xC4\xB0");  // Ä-İ
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_TRUE(ascii_iequals("Data/Skyrim.ESM", "DATA/skyrim.esm"));
  EXPECT_FALSE(ascii_iequals("\xC3\x84.esp", "\xC3\xA4.esp"));  // Ä, ä
  EXPECT_FALSE(ascii_iequals("a.esp", "a.esp "));
  // These differ only by the bit 0x20 that separates upper from lower case, so folding by that bit
  // alone would call them equal.
  EXPECT_FALSE(ascii_iequals("[", "{"));
  EXPECT_TRUE(ascii_istarts_with("Location: /x", "LOCATION"));
  EXPECT_FALSE(ascii_istarts_with("Loc", "location"));
  // The text matches as far as it goes but ends before the prefix does.
  EXPECT_FALSE(ascii_istarts_with("S-1-5-2", "s-1-5-21-"));
}

TEST(Text, PathToTextIsLossy) {
  // A Linux file name may hold any byte except zero and the slash, so it need not be valid UTF-8.
  EXPECT_EQ(path_to_text(std::filesystem::path("/tmp/a\xff"
                                               "b")),
            "/tmp/a\xEF\xBF\xBD"
            "b");
}

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(from_hex("000fa0ff"), bytes);
  EXPECT_EQ(from_hex("000FA0FF"), bytes);
  // Empty input is a valid empty result, unlike the refusals below for odd length, foreign letters
  // and a space.
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(from_hex("abc").has_value());
  EXPECT_FALSE(from_hex("zz").has_value());
  EXPECT_FALSE(from_hex(" a").has_value());
}

TEST(Hex, PercentEncodingTakesEveryByte) {
  // Letters are encoded too, although a URL would allow them: "a" is byte 0x61 and becomes %61.
  EXPECT_EQ(percent_encode_path("a.esp"), "%61%2E%65%73%70");
  EXPECT_EQ(percent_encode_path("a b"), "%61%20%62");
  EXPECT_EQ(percent_encode_path("\xC3\xA4"), "%C3%A4");
  // The length is passed because the zero byte would otherwise end the string.
  EXPECT_EQ(percent_encode_path(std::string("\0\xFF", 2)), "%00%FF");
  EXPECT_EQ(percent_encode_path(""), "");
}

}  // namespace
}  // namespace noxar::text

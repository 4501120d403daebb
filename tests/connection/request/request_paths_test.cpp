/*
 * Pins which relative paths and bare file names are accepted, and the exact error text of each
 * refusal. An empty input, one over 240 bytes or one with a backslash gives "Unsafe path: ", while
 * faults in a segment give "Unsafe Windows path: ", both followed by the whole input. The file
 * name check builds on the path check, so its own message appears when the path is sound but has a
 * folder in it.
 */
#include "connection/request/request_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

TEST(ValidateRelativePath, AcceptedPathsAreReturnedUnchanged) {
  // Device names count only as a whole stem: COM10 has two digits and CON1 one too many, so both
  // pass. The 240 letters sit exactly on the length limit.
  const std::string accepted[] = {
      "Data/SKSE/Plugins/client.dll",
      "a",
      "COM10/LPT10.txt",
      "CON1/console/nulls/auxiliary",
      "Données/Скайрим/файл.esp",
      "name with blanks/.hidden",
      std::string(240, 'x'),
      "\u00a0x/\u00a0",  // U+00A0 is not in U+0080..U+009F
  };
  for (const std::string& text : accepted) {
    auto result = validate_relative_path(text);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error();
    EXPECT_EQ(result->string(), text);
    EXPECT_TRUE(result->is_relative());
  }
}

TEST(ValidateRelativePath, LengthAndBackslashFailWithUnsafePath) {
  std::string wide;  // 120 two-byte characters and one more byte: 121 characters, 241 bytes
  for (int i = 0; i < 120; ++i) wide += "\u00e9";
  wide += "x";
  // The accented text has only 121 characters, so its refusal shows that the limit counts bytes.
  const std::string refused[] = {"", std::string(241, 'x'), wide, "Data\\file.esp"};
  for (const std::string& text : refused) {
    auto result = validate_relative_path(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), "Unsafe path: " + text);
  }
}

TEST(ValidateRelativePath, SegmentRulesFailWithTheWholeInput) {
  // A device name is judged by the text before the first dot, in either case: "nul.tar.gz" has the
  // stem "nul" and is refused.
  const std::string refused[] = {
      "/Data/file.esp",
      "Data//file.esp",
      "Data/",
      "./file",
      "Data/../file",
      "..",
      "Data./file",
      "Data/file.",
      "Data /file",
      "file ",
      "C:/file",
      "a:b",
      "a<b",
      "a>b",
      "a|b",
      "a?b",
      "a*b",
      "a\"b",
      "a\001b",
      "a\037b",
      "a\177b",
      "a\u0080b",
      "a\u009fb",
      "con.txt",
      "Data/CON",
      "nul.tar.gz",
      "Nul.tar.gz",
      "aux",
      "PRN.x",
      "COM9",
      "com1.txt",
      "LPT0",
      "Data/lpt5.log",
  };
  for (const std::string& text : refused) {
    auto result = validate_relative_path(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), "Unsafe Windows path: " + text);
  }
}

TEST(ValidateFileName, PlainNamesPassAndFoldersFail) {
  EXPECT_TRUE(validate_file_name("Skyrim.esm").ok());

  auto nested = validate_file_name("Data/Skyrim.esm");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), "Expected filename, got Data/Skyrim.esm");

  // The path check runs first and its text wins.
  auto unsafe = validate_file_name("a/../b");
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error(), "Unsafe Windows path: a/../b");
  auto empty = validate_file_name("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Unsafe path: ");
}

}  // namespace
}  // namespace noxar::connection

/*
 * Checks the VDF parser with short documents given as text. Accepted input becomes a tree of nodes
 * that is flattened into one string for comparison, while refused input must give an exact
 * message, for syntax errors with the line. Further tests set limits on size and depth and look up
 * nodes by key.
 */
#include "platform/steam/vdf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::platform::steam {
namespace {

// A document written back in one compact form, so a table can state what was read.
std::string shape(const VdfNode& node) {
  // For example, a{b c}d e becomes [a]{[b]=c;}[d]=e; with children in document order. An empty
  // block shows as {} and an empty value as =; so the two cannot be confused.
  std::string out;
  for (const VdfNode& child : node.children) {
    out += "[" + child.key + "]";
    out += child.block ? "{" + shape(child) + "}" : "=" + child.value + ";";
  }
  return out;
}

TEST(Vdf, ReadsTheFormsSteamWrites) {
  // Some rules are easy to miss: an unknown escape such as \x keeps its backslash, directives
  // leave no node even inside a block, repeated keys are all kept in order, and an empty document
  // is valid.
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"\"a\" \"b\"", "[a]=b;"},
      {"a b", "[a]=b;"},
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/x y\"\n\t}\n}\n",
       "[libraryfolders]{[0]{[path]=/x y;}}"},
      {"a{b c}d e", "[a]{[b]=c;}[d]=e;"},
      {"\"k\" \"C:\\\\Steam \\\"q\\\" \\n\\t\\x\"", "[k]=C:\\Steam \"q\" \n\t\\x;"},
      {"// comment\na b // after\n//last", "[a]=b;"},
      {"a \"http://x//y\"", "[a]=http://x//y;"},
      {"#include \"other.vdf\"\n#base \"base.vdf\"\na b", "[a]=b;"},
      {"a\n{\n  #base x\n}\n", "[a]{}"},
      {"\"\" \"\"", "[]=;"},
      {"\"a\" \"b\" \"a\" \"c\"", "[a]=b;[a]=c;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_vdf(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(shape(*parsed), c.shape) << c.text;
  }
}

TEST(Vdf, RefusesBrokenDocumentsWithTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a", "line 1: key \"a\" without a value"},
      {"a\n{\nb c\n", "line 4: block not closed"},
      {"a b\n}", "line 2: unexpected '}'"},
      {"{ a b }", "line 1: block without a key"},
      {"a \"b\nc", "line 2: unterminated quoted text"},
      {"a }", "line 1: key \"a\" without a value"},
      {"#include", "line 1: directive without a file"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_vdf(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(Vdf, SizeAndDepthAreBounded) {
  // Gives a{a{a{a{}}}}, four levels deep, which a depth limit of 4 still accepts. The x block
  // around it makes a fifth level and is refused.
  std::string nested;
  for (int i = 0; i < 4; ++i) nested += "a{";
  nested += std::string(4, '}');
  EXPECT_TRUE(parse_vdf(nested, {1024, 4}).ok());
  auto deep = parse_vdf("x{" + nested + "}", {1024, 4});
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "line 1: blocks nested too deep");
  // Far deeper than the stack would allow were it not refused.
  std::string very_deep;
  for (int i = 0; i < 100000; ++i) very_deep += "a{";
  EXPECT_FALSE(parse_vdf(very_deep).ok());
  // Fills 100000 bytes with 25000 empty blocks side by side. It passes only if closing a block
  // lowers the depth again, so that siblings do not add up.
  std::string many(100000, ' ');
  for (std::size_t i = 0; i < many.size(); i += 4) many.replace(i, 3, "a{}");
  EXPECT_TRUE(parse_vdf(many).ok());
  // The text has 4 bytes against a limit of 3.
  auto large = parse_vdf("a bb", {3, 4});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "larger than 3 bytes");
}

TEST(Vdf, KeysAreFoundWithoutRegardToCase) {
  auto parsed = parse_vdf(
      "InstallConfigStore { software { valve { Steam { CompatToolMapping { \"0\" { name "
      "proton_9 } } } } } }");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The path starts at the document's top level and names each block on the way down, here in a
  // different case from the text.
  const VdfNode* mapping = parsed->find_block(
      {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping", "0"});
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->text("NAME"), "proton_9");
  EXPECT_EQ(mapping->text("config"), std::nullopt);
  // A leaf is not a block and a block has no text.
  EXPECT_EQ(parsed->find_block({"installconfigstore", "software", "valve", "steam",
                                "compattoolmapping", "0", "name"}),
            nullptr);
  EXPECT_EQ(parsed->text("InstallConfigStore"), std::nullopt);
}

}  // namespace
}  // namespace noxar::platform::steam

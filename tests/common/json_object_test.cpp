/*
 * Pins how swap_remove reorders an object: the last member moves into the gap instead of the
 * others shifting down. One object is changed step by step, so each check depends on the removals
 * before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"

namespace noxar::json {
namespace {

std::vector<std::string> keys(const Value& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

TEST(JsonSwapRemove, LastMemberTakesTheFreedPlace) {
  Value object = parse(R"({"a": 1, "b": [2], "c": {"d": 3}, "e": 4})").value();
  // From a, b, c, e the last member e moves to the place of b, giving a, e, c.
  EXPECT_TRUE(swap_remove(object, "b"));
  EXPECT_THAT(keys(object), ::testing::ElementsAre("a", "e", "c"));
  EXPECT_EQ(object["c"]["d"], 3);
  EXPECT_EQ(object["e"], 4);

  EXPECT_TRUE(swap_remove(object, "c")) << "removing the last member";
  EXPECT_THAT(keys(object), ::testing::ElementsAre("a", "e"));
  EXPECT_FALSE(swap_remove(object, "zz"));
  EXPECT_THAT(keys(object), ::testing::ElementsAre("a", "e"));

  object["a"] = "again";  // an existing key keeps its place
  object["f"] = true;     // a new one is appended
  EXPECT_THAT(keys(object), ::testing::ElementsAre("a", "e", "f"));
  EXPECT_EQ(object.find("e")->get<int>(), 4) << "lookups still work after the reorder";

  // The first of three goes, so f moves to the front; removing f then brings e there, and the last
  // removal empties the object.
  EXPECT_TRUE(swap_remove(object, "a"));
  EXPECT_TRUE(swap_remove(object, "f"));
  EXPECT_TRUE(swap_remove(object, "e"));
  EXPECT_EQ(to_compact(object), "{}");

  Value array = Value::array({1});
  // An array is refused, even though "0" could be read as the index of its one element.
  EXPECT_FALSE(swap_remove(array, "0"));
}

}  // namespace
}  // namespace noxar::json

#include "join/server_operation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace noxar::join {
namespace {

TEST(ServerIdFromKey, KeepsOnlyWellFormedServerKeys) {
  const std::string longest = "srv_" + std::string(124, 'a');
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},  {"srv_", "srv_"},
      {"srv_Abc_09", "srv_Abc_09"},  {longest, longest},
      {longest + "a", std::nullopt}, {"SRV_abc", std::nullopt},
      {"srv", std::nullopt},         {" srv_abc", std::nullopt},
      {"srv_a-b", std::nullopt},     {"srv_\xc3\xa9", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(server_id_from_key(key), expected) << key.value_or("(none)");
  }
}

}  // namespace
}  // namespace noxar::join

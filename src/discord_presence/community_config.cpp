/*
 * Parses a JSON text and returns one string member of it, with every failed check ending in the
 * same empty result.
 */
#include "discord_presence/community_config.hpp"

#include "common/json.hpp"

namespace noxar::discord_presence {

std::string read_discord_application_id(std::string_view config) {
  auto document = json::parse(config);
  if (!document || !document->is_object()) return {};
  // A bare JSON number is refused too; the id must be quoted.
  auto found = document->find("discordApplicationId");
  if (found == document->end() || !found->is_string()) return {};
  const std::string& id = found->get_ref<const std::string&>();
  if (id.size() < 17 || id.size() > 20) return {};
  for (char c : id) {
    if (c < '0' || c > '9') return {};
  }
  return id;
}

}  // namespace noxar::discord_presence

#pragma once
// The community addresses and the Discord application id, compiled into the program. The web
// front end carries the same two addresses in its own code.

#include <string>
#include <string_view>

namespace noxar::discord_presence {

inline constexpr std::string_view kCommunityConfig =
    "{\n"
    "  \"communityUrl\": \"https://discord.gg/noxar\",\n"
    "  \"docsUrl\": \"https://docs.noxar.io/\",\n"
    "  \"discordApplicationId\": \"1293847561029384756\"\n"
    "}\n";

// The document's application id when it is 17 to 20 ASCII digits; empty otherwise, which
// leaves presence unconfigured.
std::string read_discord_application_id(std::string_view config = kCommunityConfig);

}  // namespace noxar::discord_presence

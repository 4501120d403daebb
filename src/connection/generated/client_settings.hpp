#pragma once
// The client settings file the game's client plug-in reads its server and sign-in data from.
// Keys the client owns are kept; the launcher's own keys are set from the request.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "connection/request/request.hpp"

namespace noxar::connection {

// Relative to the Skyrim folder.
inline constexpr std::string_view kClientSettingsPath =
    "Data/Platform/Plugins/noxar5-client-settings.txt";

inline constexpr std::uint32_t kMaxOfflineProfileId = 2147483647;

// The new content of the client settings file, built on the `previous` content (none: an empty
// object) for the request and the validated server host. Pretty JSON, UTF-8, no line break at
// the end. Pure: the caller reads the old file and stages the result.
Result<std::string> build_client_settings(const std::optional<std::string_view>& previous,
                                          const ConnectRequest& request, std::string_view host);

}  // namespace noxar::connection

#pragma once
// Fetching a JSON document of bounded size from a server's HTTP file service.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/http_client.hpp"

namespace noxar::connection {

inline constexpr std::size_t kMaxManifestBytes = 8388608;
inline constexpr std::chrono::milliseconds kManifestTimeout = std::chrono::seconds(60);

// The body of a 2xx answer; absent for a 404 when `optional`. Each attempt, body included, ends
// within `timeout`, however slowly the server drips bytes. Any other status gives the hint
// that the player may have entered the game port instead of the HTTP port.
Result<std::optional<std::string>> fetch_manifest(
    const http::HttpClient& client, std::string_view url, bool optional,
    std::chrono::milliseconds timeout = kManifestTimeout);

// "{context}: {error}" for a failed JSON read.
std::string json_error_with_context(std::string_view context, std::string_view error);

}  // namespace noxar::connection

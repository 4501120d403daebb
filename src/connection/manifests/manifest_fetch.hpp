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
// within `timeout`, however slowly the server drips bytes. Any other status names what the
// server said where that tells the cause (a redirect and its target, a refusal, a server error
// and its Retry-After), else hints that the player may have entered the game port instead of
// the HTTP port. A body the server encoded unasked is refused with its encoding named.
Result<std::optional<std::string>> fetch_manifest(
    const http::HttpClient& client, std::string_view url, bool optional,
    std::chrono::milliseconds timeout = kManifestTimeout);

// The content encoding a server applied although the launcher asks for none; none for
// "identity" or no header.
std::optional<std::string> unrequested_encoding(const http::HttpResponse& response);
std::string unrequested_encoding_hint(std::string_view encoding);

// "{context}: {error}" for a failed JSON read.
std::string json_error_with_context(std::string_view context, std::string_view error);

}  // namespace noxar::connection

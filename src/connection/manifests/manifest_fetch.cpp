#include "connection/manifests/manifest_fetch.hpp"

namespace noxar::connection {

Result<std::optional<std::string>> fetch_manifest(const http::HttpClient& client, std::string_view url,
                                                  bool optional,
                                                  std::chrono::milliseconds timeout) {
  auto response = http::http_get(client, url, timeout, http::TimeoutScope::kWholeExchange);
  if (!response.ok()) return std::move(response).take_error();
  if (optional && response->status() == 404) return std::optional<std::string>();
  if (!response->is_success()) {
    return fail(http::normalized_url(url) + ": HTTP " + http::status_text(response->status()) +
                ". Check the server's HTTP/resource port (usually 8080, separate from UDP game "
                "port).");
  }
  auto body = response->read_to_string(kMaxManifestBytes + 1);
  if (!body.ok()) return fail("Read manifest: " + body.error());
  if (body->size() > kMaxManifestBytes) return fail("Manifest exceeds 8 MiB");
  return std::optional<std::string>(std::move(*body));
}

std::string json_error_with_context(std::string_view context, std::string_view error) {
  std::string text(context);
  text += ": ";
  text += error;
  return text;
}

}  // namespace noxar::connection

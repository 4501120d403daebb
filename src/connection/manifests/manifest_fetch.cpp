/*
 * Turns one HTTP GET into either a document body of bounded size or an error text that tells the
 * user what to change. fetch_manifest decides in a fixed order: failed exchange, tolerated 404,
 * other status, unwanted encoding, then size, so the body is requested only once status and
 * encoding are accepted. The JSON itself is not parsed here.
 */
#include "connection/manifests/manifest_fetch.hpp"

#include "common/text.hpp"

namespace noxar::connection {

namespace {

// What follows "{address}: HTTP {status}." when the server did answer.
std::string status_hint(const http::HttpResponse& response) {
  const int status = response.status();
  if (status >= 300 && status < 400) {
    auto target = response.header("Location");
    if (!target || text::trim_white_space(*target).empty()) {
      return " The server answered with a redirect without a target; the launcher follows no "
             "redirects.";
    }
    return " The server redirects to " + std::string(text::trim_white_space(*target)) +
           "; the launcher follows no redirects, so give the address the server publishes its "
           "files at.";
  }
  if (status == 401 || status == 403) {
    return " The server answered but refused the request; allow the launcher to read this "
           "address.";
  }
  if (status == 429 || status >= 500) {
    std::string hint = " The server answered with an error of its own; try again later";
    if (auto retry = response.header("Retry-After")) {
      hint += " (Retry-After: " + std::string(text::trim_white_space(*retry)) + ")";
    }
    return hint + ".";
  }
  // Whatever is left lands here, such as a 400, or a 404 for a manifest that is not optional.
  return " Check the server's HTTP/resource port (usually 8080, separate from UDP game port).";
}

}  // namespace

std::optional<std::string> unrequested_encoding(const http::HttpResponse& response) {
  auto encoding = response.header("Content-Encoding");
  if (!encoding) return std::nullopt;
  std::string value(text::trim_white_space(*encoding));
  // A blank header value counts as no encoding, and "Identity" passes in any letter case.
  if (value.empty() || text::ascii_iequals(value, "identity")) return std::nullopt;
  return value;
}

std::string unrequested_encoding_hint(std::string_view encoding) {
  return "the server compressed it (Content-Encoding: " + std::string(encoding) +
         ") although the launcher did not ask for that; serve it uncompressed";
}

Result<std::optional<std::string>> fetch_manifest(const http::HttpClient& client, std::string_view url,
                                                  bool optional,
                                                  std::chrono::milliseconds timeout) {
  auto response = http::http_get(client, url, timeout, http::TimeoutScope::kWholeExchange);
  if (!response.ok()) return std::move(response).take_error();
  // Must come before the success test, which would turn the 404 into an error. The empty optional
  // inside a successful result lets the caller tell an absent manifest from a failed fetch.
  if (optional && response->status() == 404) return std::optional<std::string>();
  if (!response->is_success()) {
    return fail(http::normalized_url(url) + ": HTTP " + http::status_text(response->status()) +
                "." + status_hint(*response));
  }
  if (auto encoding = unrequested_encoding(*response)) {
    return fail(http::normalized_url(url) + ": the manifest cannot be read: " +
                unrequested_encoding_hint(*encoding) + ".");
  }
  // One byte beyond the limit is requested so that a body of exactly 8388608 bytes passes, while
  // one that reaches 8388609 is rejected by the size test below.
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

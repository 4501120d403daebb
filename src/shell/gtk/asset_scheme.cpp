/*
 * Answers web view requests for the app scheme from the embedded table. on_app_request checks the
 * address, turns its path into a table key, looks the asset up and decodes it; each outcome, found
 * or not, ends in finish_with, which builds the response and completes the request. The
 * AssetScheme given at registration comes back as the callback's data pointer.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/asset_decoder.hpp"
#include "shell/navigation.hpp"

namespace noxar::shell {
namespace {

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason,
                 const std::string& mime, std::string body) {
  // Taken before the move below, which leaves body without its content.
  const gsize size = body.size();
  // WebKit may read the stream after this function has returned, so the bytes live in a heap
  // string that the GBytes deletes with its last reference.
  auto* moved = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      moved->data(), moved->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, moved);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so dropping this one frees nothing yet; the
  // same goes for the stream and the response below.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Once headers are given, WebKit takes the type only from them; with nosniff a missing type
  // would silently refuse scripts and styles.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const AssetScheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = nullptr;
  if (uri && raw_path && is_app_address(uri)) {
    // Table paths are plain text, so "/a%20b.js" has to become "/a b.js" before the lookup. A
    // malformed escape gives null and ends as 404.
    char* unescaped = g_uri_unescape_string(raw_path, nullptr);
    if (unescaped) {
      std::string path = unescaped;
      g_free(unescaped);
      // Table keys begin with a slash and the index is joined to one here, so it must be given
      // without: "index.html" becomes "/index.html".
      if (path.empty() || path == "/") path = "/" + scheme->index;
      asset = find_asset(scheme->assets, path);
    }
  }
  if (!asset) {
    finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
    return;
  }
  // Decoded anew for each request; a stored stream that does not match its recorded size is
  // answered with 500 and the decoder's error text.
  auto content = decode_asset(*asset);
  if (!content) {
    finish_with(request, 500, "Internal Server Error", "text/plain; charset=utf-8",
                content.error());
    return;
  }
  finish_with(request, 200, "OK", std::string(asset->mime), std::move(content).value());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme) {
  const std::string name(kAppScheme);
  // The pointer is kept as it is, not a copy of the struct, so every later request reads the
  // caller's object.
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_app_request,
                                         const_cast<AssetScheme*>(&scheme), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace noxar::shell

/*
 * Decides from the address text and two flags whether the window may follow a navigation, and
 * builds addresses on the page's own origin.
 */
#include "shell/navigation.hpp"

#include "shell/app.hpp"

namespace noxar::shell {

bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

namespace {

std::string_view without_fragment(std::string_view uri) {
  return uri.substr(0, uri.find('#'));
}

}  // namespace

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window,
                                     std::optional<std::string_view> shown, bool reload) {
  if (new_window)
    return is_openable_url(uri) ? NavigationVerdict::kOpenInBrowser : NavigationVerdict::kRefuse;
  if (!is_app_address(uri)) return NavigationVerdict::kRefuse;
  if (!shown || (reload && uri == *shown)) return NavigationVerdict::kAllow;
  const bool same_document =
      uri.find('#') != std::string_view::npos && without_fragment(uri) == without_fragment(*shown);
  return same_document ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
}

std::string app_address(std::string_view path) {
  std::string uri(kAppOrigin);
  if (!path.starts_with('/')) uri += '/';
  uri += path;
  return uri;
}

}  // namespace noxar::shell

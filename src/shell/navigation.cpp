#include "shell/navigation.hpp"

#include "shell/app.hpp"

namespace noxar::shell {

bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window) {
  if (new_window)
    return is_openable_url(uri) ? NavigationVerdict::kOpenInBrowser : NavigationVerdict::kRefuse;
  return is_app_address(uri) ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
}

std::string app_address(std::string_view path) {
  std::string uri(kAppOrigin);
  if (!path.starts_with('/')) uri += '/';
  uri += path;
  return uri;
}

}  // namespace noxar::shell

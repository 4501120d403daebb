#include "shell/navigation.hpp"

namespace noxar::shell {

bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string app_address(std::string_view path) {
  std::string uri(kAppOrigin);
  if (!path.starts_with('/')) uri += '/';
  uri += path;
  return uri;
}

}  // namespace noxar::shell

#pragma once
// The page's own origin: the only place the web view may navigate to.

#include <string>
#include <string_view>

namespace noxar::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for addresses on the page's own origin ("app://localhost/...").
bool is_app_address(std::string_view uri);

// The address of an asset path ("index.html" or "/index.html").
std::string app_address(std::string_view path);

}  // namespace noxar::shell

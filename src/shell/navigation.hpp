#pragma once
// The page's own origin: the only place the web view may navigate to.

#include <string>
#include <string_view>

namespace noxar::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for addresses on the page's own origin ("app://localhost/...").
bool is_app_address(std::string_view uri);

enum class NavigationVerdict {
  kAllow,          // the page's own origin
  kRefuse,         // stays where it is
  kOpenInBrowser,  // refused here, handed to the system browser instead
};

// What the window does with a navigation to `uri`; a request for a new window never gets one.
NavigationVerdict navigation_verdict(std::string_view uri, bool new_window);

// The address of an asset path ("index.html" or "/index.html").
std::string app_address(std::string_view path);

}  // namespace noxar::shell

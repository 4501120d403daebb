#pragma once
// The page's own origin: the only place the web view may navigate to.

#include <optional>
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
// `shown` is the address of the page the view already shows, if any. The page is loaded once:
// another load (an address dropped from another program, a link opened with a middle click)
// would lose the page's state and its running work. Only a move within the document and a reload
// the page asks for itself (`reload`: a reload of the shown address) are allowed after it.
NavigationVerdict navigation_verdict(std::string_view uri, bool new_window,
                                     std::optional<std::string_view> shown = std::nullopt,
                                     bool reload = false);

// The address of an asset path ("index.html" or "/index.html").
std::string app_address(std::string_view path);

}  // namespace noxar::shell

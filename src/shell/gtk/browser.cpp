#include "shell/gtk/browser.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "platform/process.hpp"

namespace noxar::shell {

bool open_in_default_browser(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (scheme == nullptr) return false;
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (handler == nullptr) return false;
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  bool ok = false;
  if (G_IS_DESKTOP_APP_INFO(handler)) {
    platform::start_collecting_orphans();
    // Not reaped by GLib (which would start it through a helper that leaves it an orphan in our
    // own group), but ours to collect.
    ok = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(handler), &uris, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        [](gpointer) { ::setpgid(0, 0); }, nullptr, nullptr, nullptr, &error);
  } else {
    ok = g_app_info_launch_uris(handler, &uris, nullptr, &error);
  }
  if (error) g_error_free(error);
  g_object_unref(handler);
  return ok;
}

}  // namespace noxar::shell

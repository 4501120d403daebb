#pragma once
// The window shell's compiled-in configuration.

#include <filesystem>
#include <string>

namespace noxar::shell {

enum class WebsiteData {
  PerUser,    // persistent, in "webview" in the identifier's folder under the roaming data folder
  Ephemeral,  // nothing kept on disk (tests)
};

struct WindowConfig {
  std::string identifier = "io.noxar.launcher";
  std::string product_name = "Noxar Launcher";
  std::string label = "main";
  std::string title = "Noxar Launcher";
  std::string content = "index.html";  // path in the embedded assets
  int width = 1280;
  int height = 820;
  int min_width = 860;
  int min_height = 620;
  bool resizable = true;
  bool centered = true;
  WebsiteData website_data = WebsiteData::PerUser;
  // Runs in the page before the bridge and the page's own scripts; empty in the launcher.
  std::string start_script;
};

// The launcher's own configuration.
WindowConfig launcher_window_config();

}  // namespace noxar::shell

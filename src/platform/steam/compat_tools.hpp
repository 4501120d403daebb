#pragma once
// Steam's compatibility tools (its Proton builds and the tools players add), the one Steam maps
// to an app, and the runtime a tool asks to run inside.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/steam/steam_libraries.hpp"

namespace noxar::platform::steam {

struct CompatTool {
  // The name config.vdf maps apps to: the block name of a compatibilitytool.vdf, or the folder
  // name of a tool in steamapps/common.
  std::string name;
  std::filesystem::path dir;  // holds the "proton" script and toolmanifest.vdf
  // "require_tool_appid" of its toolmanifest.vdf: the runtime it runs inside.
  std::optional<std::string> required_app;
};

// Tools of every root's compatibilitytools.d (one folder per tool, each with a
// compatibilitytool.vdf) and of every library's steamapps/common (folders with a
// toolmanifest.vdf), that hold a "proton" file.
std::vector<CompatTool> find_compat_tools(const std::vector<std::filesystem::path>& roots,
                                          const std::vector<SteamLibrary>& libraries);

// The tool that the root's config/config.vdf maps the app to, else the default mapping "0";
// none when neither names a tool.
std::optional<std::string> mapped_compat_tool(const std::filesystem::path& root,
                                              std::string_view app_id);

// Whether a tool answers to a mapped name: the same name, or a Proton folder named as Steam
// shows it ("Proton 9.0" for "proton_9", "Proton - Experimental" for "proton_experimental").
bool answers_to(const CompatTool& tool, std::string_view mapped_name);

// The tool with the highest version in its name.
const CompatTool* newest_tool(const std::vector<CompatTool>& tools);

// The entry point of the runtime installed as app `app_id`: its "_v2-entry-point", else the
// program of its toolmanifest.vdf "commandline".
std::optional<std::filesystem::path> runtime_entry_point(
    const std::vector<SteamLibrary>& libraries, std::string_view app_id);

}  // namespace noxar::platform::steam

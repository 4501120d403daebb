#pragma once
// Steam's own files for Linux, made in a scratch home: roots, libraries, app manifests, Proton
// prefixes, compatibility tools and the runtime they ask for, as a real Steam writes them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/environment.hpp"

namespace noxar_test {

class SteamTree {
 public:
  explicit SteamTree(std::filesystem::path home) : home_(std::move(home)) {
    env.set("HOME", home_.string());
    env.set("PATH", (home_ / "bin").string());
  }

  const std::filesystem::path& home() const { return home_; }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static void write_program(const std::filesystem::path& file, const std::string& script) {
    write(file, script);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  // A Steam root (with its steamapps folder) at `relative` under the home.
  std::filesystem::path root(const std::string& relative) const {
    const auto dir = home_ / relative;
    std::filesystem::create_directories(dir / "steamapps");
    return dir;
  }

  // libraryfolders.vdf of a root listing the root itself and `libraries`.
  static void list_libraries(const std::filesystem::path& root,
                             const std::vector<std::filesystem::path>& libraries,
                             bool old_form = false) {
    std::string text = old_form ? "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n"
                                : "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\"" +
                                      root.string() + "\"\n\t}\n";
    int index = 1;
    for (const auto& library : libraries) {
      std::filesystem::create_directories(library / "steamapps");
      const std::string key = "\"" + std::to_string(index++) + "\"";
      if (old_form) {
        text += "\t" + key + "\t\"" + library.string() + "\"\n";
      } else {
        text += "\t" + key + "\n\t{\n\t\t\"path\"\t\t\"" + library.string() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"489830\"\t\t\"1\"\n\t\t}\n\t}\n";
      }
    }
    write(root / "steamapps" / "libraryfolders.vdf", text + "}\n");
  }

  // An app's manifest and its folder; the game's folder holds its executable.
  static std::filesystem::path install_app(const std::filesystem::path& library,
                                           const std::string& app_id,
                                           const std::string& install_dir) {
    write(library / "steamapps" / ("appmanifest_" + app_id + ".acf"),
          "\"AppState\"\n{\n\t\"appid\"\t\t\"" + app_id + "\"\n\t\"installdir\"\t\t\"" +
              install_dir + "\"\n}\n");
    const auto dir = library / "steamapps" / "common" / install_dir;
    std::filesystem::create_directories(dir);
    return dir;
  }
  static std::filesystem::path install_game(const std::filesystem::path& library) {
    const auto dir = install_app(library, "489830", "Skyrim Special Edition");
    write(dir / "SkyrimSE.exe", "MZ");
    write(dir / "skse64_loader.exe", "MZ");
    return dir;
  }

  // The prefix Proton made when the game first ran from Steam.
  static std::filesystem::path make_prefix(const std::filesystem::path& library) {
    const auto pfx = library / "steamapps" / "compatdata" / "489830" / "pfx";
    std::filesystem::create_directories(pfx / "drive_c" / "users" / "steamuser");
    std::filesystem::create_directories(pfx / "drive_c" / "users" / "Public");
    return pfx;
  }

  static void tool_manifest(const std::filesystem::path& dir, const std::string& require) {
    write(dir / "toolmanifest.vdf",
          "// generated\n\"manifest\"\n{\n  \"version\" \"2\"\n  \"commandline\" \"/proton %verb%\"\n" +
              (require.empty() ? "" : "  \"require_tool_appid\" \"" + require + "\"\n") + "}\n");
    write_program(dir / "proton", "#!/bin/sh\nexit 0\n");
  }

  // A Proton of Steam's own, in a library's steamapps/common.
  static std::filesystem::path proton(const std::filesystem::path& library,
                                      const std::string& folder,
                                      const std::string& require = "") {
    const auto dir = library / "steamapps" / "common" / folder;
    tool_manifest(dir, require);
    return dir;
  }

  // A tool the player added to a root's compatibilitytools.d.
  static std::filesystem::path custom_tool(const std::filesystem::path& root,
                                           const std::string& folder, const std::string& name,
                                           const std::string& require = "") {
    const auto dir = root / "compatibilitytools.d" / folder;
    write(dir / "compatibilitytool.vdf",
          "\"compatibilitytools\"\n{\n  \"compat_tools\"\n  {\n    \"" + name +
              "\"\n    {\n      \"install_path\" \".\"\n      \"display_name\" \"" + folder +
              "\"\n      \"from_oslist\" \"windows\"\n      \"to_oslist\" \"linux\"\n    }\n  }\n}\n");
    tool_manifest(dir, require);
    return dir;
  }

  // config/config.vdf mapping apps to tools ("0" is Steam's default for every game).
  static void map_tools(const std::filesystem::path& root,
                        const std::vector<std::pair<std::string, std::string>>& mapping) {
    std::string text =
        "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n"
        "\t\t\t{\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n";
    for (const auto& [app, tool] : mapping) {
      text += "\t\t\t\t\t\"" + app + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + tool +
              "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n\t\t\t\t\t}\n";
    }
    write(root / "config" / "config.vdf", text + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  }

  // The Steam Linux Runtime as app `app_id` with its entry point.
  static std::filesystem::path runtime(const std::filesystem::path& library,
                                       const std::string& app_id) {
    const auto dir = install_app(library, app_id, "SteamLinuxRuntime_sniper");
    write_program(dir / "_v2-entry-point", "#!/bin/sh\nexit 0\n");
    return dir;
  }

  noxar::FakeEnvironment env;

 private:
  std::filesystem::path home_;
};

}  // namespace noxar_test

/*
 * Pins down the results of two checks on a Skyrim folder, one of the install and one of its
 * environment, together with the language choice behind their messages. Each fixture test lays out
 * game files under a temporary directory, runs a check against a fake environment and compares
 * path, flags and wording, mostly as one whole struct. Files put in place for one step stay for
 * the next, so the order of steps inside a test matters.
 */
#include "game/install_checks.hpp"

#include <gtest/gtest.h>

#include "game/language.hpp"
#include "platform/drive.hpp"
#include "temp_dir.hpp"

namespace noxar::game {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::put;

class InstallChecksTest : public ::testing::Test {
 protected:
  // Puts the drives root below the temporary directory, so the test decides which drives a search
  // can find. It reads tmp_, which works because tmp_ is declared, and so built, before env_.
  InstallChecksTest() : env_{{platform::kDrivesRootVariable, (tmp_.path() / "mnt").string()}} {}

  // Where the search finds the game when no folder is configured: a Steam library on drive "d" of
  // the fake root. This gives only the path; a test has to put SkyrimSE.exe there itself.
  fs::path detected() const {
    return tmp_.path() / "mnt" / "d" / "SteamLibrary" / "steamapps" / "common" /
           "Skyrim Special Edition";
  }
  fs::path plugins(const fs::path& game) const { return game / "Data" / "Platform" / "Plugins"; }

  TempDir tmp_;
  FakeEnvironment env_;
  // The probe file's name carries this clock's milliseconds. ProbeNameAlreadyTaken works the name
  // out beforehand, so it needs the check to read the same time.
  ManualClock clock_;
};

TEST(LanguageTest, OnlyGermanAndRussianAfterLowerCasing) {
  EXPECT_EQ(select_language(std::nullopt), Language::kEnglish);
  EXPECT_EQ(select_language("DE"), Language::kGerman);
  // The whole code has to match: lower-cased this is "de-de", not "de", so it falls back to
  // English.
  EXPECT_EQ(select_language("de-DE"), Language::kEnglish);
  EXPECT_EQ(select_language("Ru"), Language::kRussian);
  EXPECT_EQ(select_language("fr"), Language::kEnglish);
  // Blanks are not trimmed from a language code, although they are from a folder.
  EXPECT_EQ(select_language(" de"), Language::kEnglish);
}

TEST_F(InstallChecksTest, InstallCheckRowsInEveryLanguage) {
  const fs::path configured = tmp_.path() / "Skyrim";
  fs::create_directories(configured);
  const std::string dir = configured.string();

  struct Case {
    const char* name;
    std::optional<std::string> skyrim_dir;
    std::optional<std::string> resolved;
    bool game;
    bool skse;
    const char* en;
    const char* de;
    const char* ru;
  };
  // Checks one row three times: without a code for English, with "de", and with "RU" in capitals
  // to pass through the lower-casing. Path and flags must come out the same each time; only the
  // text may differ.
  auto run = [&](const Case& c) {
    for (const auto& [code, text] :
         {std::pair<std::optional<std::string>, const char*>{std::nullopt, c.en},
          {"de", c.de},
          {"RU", c.ru}}) {
      const SkyrimInstallCheck check = check_skyrim_install(c.skyrim_dir, code, env_);
      EXPECT_EQ(check, (SkyrimInstallCheck{c.resolved, c.game, c.skse, text}))
          << c.name << " " << code.value_or("-");
    }
  };

  // Has to run first, while nothing lies below the drives root yet.
  run({"none found", std::nullopt, std::nullopt, false, false, "No valid Skyrim installation found",
       "Keine gültige Skyrim-Installation gefunden", "Не найдена корректная установка Skyrim"});

  put(detected() / "SkyrimSE.exe", "MZ");
  // Two blanks count as no configured folder, so the search takes over.
  run({"detected, blank folder", "  ", detected().string(), true, false,
       "Skyrim installation detected automatically", "Skyrim-Installation automatisch erkannt",
       "Установка Skyrim обнаружена автоматически"});

  // The configured folder wins even without the game; SKSE is only looked for beside the game.
  put(configured / "skse64_loader.exe", "MZ");
  // The blanks around the folder are gone from the resolved path.
  run({"configured, missing", " " + dir + " ", dir, false, false,
       "SkyrimSE.exe was not found in the selected game folder",
       "SkyrimSE.exe wurde im ausgewählten Spieleordner nicht gefunden",
       "SkyrimSE.exe не найден в выбранной папке игры"});

  put(configured / "SkyrimSE.exe", "MZ");
  run({"configured, found", dir, dir, true, true,
       "Skyrim found; client files are checked before connecting",
       "Skyrim gefunden; Clientdateien werden vor dem Verbinden geprüft",
       "Skyrim найден; файлы клиента будут проверены перед подключением"});

  // The game put on drive "d" above would be found through env_, so the empty case needs a drives
  // root that does not exist. In JSON the absent path is written as null, not left out.
  const FakeEnvironment nowhere{{platform::kDrivesRootVariable, (tmp_.path() / "none").string()}};
  EXPECT_EQ(json::to_compact(json::to_value(check_skyrim_install(std::nullopt, "en", nowhere))),
            R"({"resolved_path":null,"has_game":false,"has_skse":false,)"
            R"("message":"No valid Skyrim installation found"})");
}

TEST_F(InstallChecksTest, EnvironmentCheckCreatesThePluginFolderAndLeavesNoProbe) {
  const fs::path game = detected();
  put(game / "SkyrimSE.exe", "MZ");

  const SkyrimEnvironmentStatus first = check_skyrim_environment(std::nullopt, "de", env_, clock_);
  // The flags are game, SKSE, plugin folder, writable, settings. The plugin folder reads false
  // although it exists afterwards: the flag tells how the check found things, before it made the
  // folder to try a write.
  EXPECT_EQ(first, (SkyrimEnvironmentStatus{game.string(), true, false, false, true, false,
                                            "Skyrim Umgebung geprueft"}));
  EXPECT_TRUE(fs::is_directory(plugins(game)));
  EXPECT_TRUE(fs::is_empty(plugins(game)));

  put(game / "skse64_loader.exe", "MZ");
  put(plugins(game) / "noxar5-client-settings.txt", "{}");
  const SkyrimEnvironmentStatus second = check_skyrim_environment(std::nullopt, "ru", env_, clock_);
  EXPECT_EQ(second, (SkyrimEnvironmentStatus{game.string(), true, true, true, true, true,
                                             "Окружение Skyrim проверено"}));
  // The one entry is the settings file, so the second probe is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(plugins(game)), fs::directory_iterator()), 1);

  EXPECT_EQ(json::to_compact(json::to_value(second)),
            R"({"resolved_path":")" + game.string() +
                R"(","has_game":true,"has_skse":true,"has_plugins_dir":true,)"
                R"("can_write_plugins":true,"has_existing_settings":true,)"
                R"("message":"Окружение Skyrim проверено"})");
}

TEST_F(InstallChecksTest, EnvironmentCheckWithoutTheGameWritesNothing) {
  const fs::path folder = tmp_.path() / "NotTheGame";
  put(folder / "skse64_loader.exe", "MZ");
  put(plugins(folder) / "noxar5-client-settings.txt", "{}");
  // Without SkyrimSE.exe the check still reports the loader, folder and settings it sees, but it
  // tries no write, so can_write_plugins is false even in a folder that would take one. The
  // leading tab is trimmed.
  const SkyrimEnvironmentStatus status =
      check_skyrim_environment("\t" + folder.string(), std::nullopt, env_, clock_);
  EXPECT_EQ(status, (SkyrimEnvironmentStatus{folder.string(), false, true, true, false, true,
                                             "SkyrimSE.exe is missing in the selected folder"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(plugins(folder)), fs::directory_iterator()), 1);

  const fs::path empty = tmp_.path() / "Empty";
  fs::create_directories(empty);
  EXPECT_EQ(check_skyrim_environment(empty.string(), "de", env_, clock_),
            (SkyrimEnvironmentStatus{empty.string(), false, false, false, false, false,
                                     "SkyrimSE.exe fehlt im gewählten Ordner"}));
  // The missing plugin folder is not created where the game is absent.
  EXPECT_FALSE(fs::exists(empty / "Data"));

  EXPECT_EQ(check_skyrim_environment(std::nullopt, "xx", env_, clock_),
            (SkyrimEnvironmentStatus{std::nullopt, false, false, false, false, false,
                                     "Skyrim not found. Please provide installation path."}));
  EXPECT_EQ(check_skyrim_environment(" ", "DE", env_, clock_).message,
            "Skyrim nicht gefunden. Bitte Installationspfad angeben.");
  EXPECT_EQ(check_skyrim_environment(std::nullopt, "ru", env_, clock_).message,
            "Skyrim не найден. Укажите путь установки.");
}

TEST_F(InstallChecksTest, ProbeNameAlreadyTaken) {
  const fs::path game = tmp_.path() / "Skyrim";
  put(game / "SkyrimSE.exe", "MZ");
  // Must be built exactly as the check builds it, or the file and link below would not meet the
  // probe at all.
  const fs::path probe =
      plugins(game) / (".noxar_write_test_" + std::to_string(unix_millis(clock_)) + ".tmp");

  // A check in the same millisecond left its probe: it is overwritten and removed.
  put(probe, "left by another check");
  EXPECT_TRUE(check_skyrim_environment(game.string(), "en", env_, clock_).can_write_plugins);
  // Looks at the name itself without following a link, so even a dangling link would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));

  // A link planted under the name does not redirect the write.
  const fs::path victim = tmp_.path() / "victim.txt";
  put(victim, "precious");
  fs::create_symlink(victim, probe);
  // A probe that cannot be written is an answer, not a failure: the status still comes back with
  // the game found and the folder marked as not writable, while link and target stay as they were.
  const SkyrimEnvironmentStatus status =
      check_skyrim_environment(game.string(), "en", env_, clock_);
  EXPECT_TRUE(status.has_game);
  EXPECT_FALSE(status.can_write_plugins);
  EXPECT_EQ(testing::slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(probe));
}

TEST_F(InstallChecksTest, PluginFolderThatCannotBeCreated) {
  const fs::path game = tmp_.path() / "Skyrim";
  put(game / "SkyrimSE.exe", "MZ");
  // A plain file under the folder's name does not count as the folder and keeps it from being
  // created, so each flag about plugins is false while the game is still found.
  put(plugins(game), "a file where the folder belongs");
  const SkyrimEnvironmentStatus status =
      check_skyrim_environment(game.string(), "en", env_, clock_);
  EXPECT_TRUE(status.has_game);
  EXPECT_FALSE(status.has_plugins_dir);
  EXPECT_FALSE(status.can_write_plugins);
  EXPECT_FALSE(status.has_existing_settings);
}

}  // namespace
}  // namespace noxar::game

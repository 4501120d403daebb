/*
 * Checks the import of an existing noxar5-client-settings.txt: where the file is looked for, which
 * files are refused and with what message, and which values are taken over. Most tests write a
 * text to the settings path through import_text and compare the result, while the others call the
 * import directly to control the folder or the kind of file. Three kinds of failure are kept apart
 * throughout: no file, a file that cannot be read, and content that is not accepted as settings.
 */
#include "game/settings_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/drive.hpp"
#include "temp_dir.hpp"

namespace noxar::game {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::put;

class SettingsImportTest : public ::testing::Test {
 protected:
  // Sets the drives root inside the temporary directory, so that without a configured folder only
  // drives made by the test can be searched. tmp_ has to be declared before env_ for this.
  SettingsImportTest() : env_{{platform::kDrivesRootVariable, (tmp_.path() / "mnt").string()}} {}

  fs::path settings_file() const {
    return game_ / "Data" / "Platform" / "Plugins" / "noxar5-client-settings.txt";
  }
  // Overwrites the settings file, then imports with game_ as the configured folder. The language
  // is English unless given, which the message comparisons below rely on.
  ImportedNoxarClientSettings import_text(const std::string& content,
                                          const std::optional<std::string>& language = "en") {
    put(settings_file(), content);
    return import_noxar_settings(game_.string(), language, env_);
  }

  TempDir tmp_;
  FakeEnvironment env_;
  // Only a path until a test writes below it. settings_file() reads it anew on each call, so a
  // test may point it elsewhere.
  fs::path game_ = tmp_.path() / "Skyrim";
};

TEST_F(SettingsImportTest, NoFolderNoFileAndUnreadableFiles) {
  EXPECT_EQ(
      import_noxar_settings(std::nullopt, "ru", env_),
      (ImportedNoxarClientSettings{false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, false, std::nullopt, "Путь к Skyrim не найден"}));
  EXPECT_EQ(import_noxar_settings("  ", "de", env_).message, "Kein Skyrim Pfad gefunden");

  // A configured folder is looked into even without the game in it.
  auto missing = import_noxar_settings(" " + game_.string() + " ", "DE", env_);
  EXPECT_FALSE(missing.found);
  // The path is given even though no file is there, and without the blanks around the configured
  // folder.
  EXPECT_EQ(missing.path, settings_file().string());
  EXPECT_EQ(missing.message, "Keine bestehende noxar5-client-settings.txt gefunden");

  // This counts as not found, not as unreadable.
  fs::create_directories(settings_file());  // a folder under the file's name
  EXPECT_EQ(import_noxar_settings(game_.string(), std::nullopt, env_).message,
            "No existing noxar5-client-settings.txt found");
  // The folder has to go before import_text can write a file under the same name.
  fs::remove(settings_file());

  // The byte \xff cannot occur in UTF-8. Such a file counts as unreadable, not as invalid JSON,
  // and its path is still reported.
  auto invalid = import_text("{\"server-ip\": \"\xff\"}", "ru");
  EXPECT_EQ(invalid, (ImportedNoxarClientSettings{false, settings_file().string(), std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, false,
                                                  std::nullopt, "Не удалось прочитать файл"}));
  EXPECT_EQ(import_text("{\"server-ip\": \"\xff\"}", "de").message,
            "Datei konnte nicht gelesen werden");
}

// A pipe would hang the command and an endless device would fill memory; both, and a file far
// larger than any settings file, read as unreadable.
TEST_F(SettingsImportTest, PipesDevicesAndHugeFilesAreUnreadable) {
  fs::create_directories(settings_file().parent_path());
  ASSERT_EQ(::mkfifo(settings_file().c_str(), 0644), 0);
  EXPECT_EQ(import_noxar_settings(game_.string(), "en", env_).message, "Could not read file");
  // The name must be free again, since a link cannot be created over an existing entry.
  fs::remove(settings_file());
  fs::create_symlink("/dev/zero", settings_file());
  EXPECT_EQ(import_noxar_settings(game_.string(), "en", env_).message, "Could not read file");
  fs::remove(settings_file());

  // Two bytes of "{}" and 1048574 blanks make exactly 1 MiB, which is still read; one blank more
  // is refused. Trailing blanks are valid JSON, so only the size decides.
  std::string padded = "{}" + std::string((1 << 20) - 2, ' ');
  EXPECT_TRUE(import_text(padded).found);
  EXPECT_EQ(import_text(padded + " ").message, "Could not read file");
}

TEST_F(SettingsImportTest, DetectedFolderIsUsedWithoutAConfiguredOne) {
  // Moved before the first put, so that both files land in the Steam library on the fake drive "c"
  // and the search can find them without a configured folder.
  game_ = tmp_.path() / "mnt" / "c" / "SteamLibrary" / "steamapps" / "common" /
          "Skyrim Special Edition";
  put(game_ / "SkyrimSE.exe", "MZ");
  put(settings_file(), R"({"server-ip":"10.0.0.1"})");
  auto imported = import_noxar_settings(std::nullopt, std::nullopt, env_);
  EXPECT_TRUE(imported.found);
  EXPECT_EQ(imported.server_ip, "10.0.0.1");
  EXPECT_EQ(imported.path, settings_file().string());
}

TEST_F(SettingsImportTest, FilesThatAreNoSettings) {
  // Broken syntax and a wrong type under a known key get the same answer. 65536 is one above the
  // largest port, and 7777.0 is refused for its notation although its value is whole. The last
  // entry is balanced, so what rules it out is its depth: 130 arrays inside the object.
  for (const std::string& content : std::vector<std::string>{
           "",
           "\xEF\xBB\xBF{}",                        // byte-order mark
           R"({"server-ip":"a","server-ip":"b"})",  // duplicate key
           R"({"server-port":"7777"})",             // port as a string
           R"({"server-port":-1})",
           R"({"server-port":65536})",
           R"({"server-port":7777.0})",
           R"({"server-ip":5})",
           R"({} x)",
           R"([1,2,3])",
           "not json",
           R"({"gameData":)" + std::string(130, '[') + std::string(130, ']') + "}",
       }) {
    auto result = import_text(content);
    EXPECT_FALSE(result.found) << content;
    EXPECT_EQ(result.message, "File is not valid JSON") << content;
    // Nothing is taken over in part: the row with the duplicate key has a good "server-ip" first,
    // and it is still dropped.
    EXPECT_EQ(result.server_ip, std::nullopt);
  }
  EXPECT_EQ(import_text("{", "de").message, "Datei ist kein gueltiges JSON");
  EXPECT_EQ(import_text("{", "ru").message, "Файл не является корректным JSON");
}

TEST_F(SettingsImportTest, ReadsTheFiveKeysAndTheOfflineProfile) {
  auto full = import_text(
      "{\"server-ip\":\" 127.0.0.1 \",\"server-port\":7777,\"master\":\"https://m\","
      "\"server-master-key\":\"key\",\"gameData\":{\"profileId\":42},"
      "\"show-console\":true,\"other\":[1,{\"x\":null}]} \r\n\t",
      "ru");
  // The address keeps its blanks, unknown keys such as "show-console" are passed over, and white
  // space after the object is allowed. The offline flag has no key of its own; it is set because
  // gameData holds a profile id.
  EXPECT_EQ(full, (ImportedNoxarClientSettings{true, settings_file().string(), " 127.0.0.1 ", 7777,
                                               "https://m", "key", true, 42,
                                               "Настройки успешно импортированы"}));
  EXPECT_EQ(json::to_compact(json::to_value(full)),
            R"({"found":true,"path":")" + settings_file().string() +
                R"(","server_ip":" 127.0.0.1 ","server_port":7777,"master":"https://m",)"
                R"("server_master_key":"key","offline":true,"profile_id":42,)"
                R"("message":"Настройки успешно импортированы"})");

  auto empty = import_text("{}", "de");
  // found means that the file was accepted, not that it held any setting.
  EXPECT_EQ(empty, (ImportedNoxarClientSettings{
                       true, settings_file().string(), std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, false, std::nullopt, "Einstellungen erfolgreich importiert"}));

  // An array is read by position, in the order address, port, master, key, game data. The null in
  // third place leaves master unset.
  auto array = import_text(R"(["1.2.3.4", 7000, null, "k", {"profileId": 9}])");
  EXPECT_TRUE(array.found);
  EXPECT_EQ(array.server_ip, "1.2.3.4");
  EXPECT_EQ(array.server_port, 7000);
  EXPECT_EQ(array.master, std::nullopt);
  EXPECT_EQ(array.profile_id, 9u);
  // A null counts like a missing key, so a null port is accepted where a port of the wrong type is
  // not.
  EXPECT_EQ(import_text(R"({"server-port":null,"gameData":null})").message,
            "Settings imported successfully");
}

TEST_F(SettingsImportTest, ProfileIdOnlyAsAnUnsigned32BitInteger) {
  struct Case {
    const char* game_data;
    std::optional<std::uint32_t> profile_id;
  };
  // 4294967295 is the largest 32-bit value; one more gives no id instead of wrapping round to 0. A
  // gameData that is no object gives no id either.
  const Case cases[] = {
      {R"({"profileId":42})", 42},
      {R"({"profileId":0})", 0},
      {R"({"profileId":4294967295})", 4294967295u},
      {R"({"profileId":4294967296})", std::nullopt},
      {R"({"profileId":-1})", std::nullopt},
      {R"({"profileId":42.5})", std::nullopt},
      {R"({"profileId":"42"})", std::nullopt},
      {R"({"profileId":null})", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {R"([42])", std::nullopt},
      {R"(42)", std::nullopt},
  };
  for (const Case& c : cases) {
    auto result = import_text(std::string(R"({"gameData":)") + c.game_data + "}");
    // Unlike a bad port, a bad profile id does not spoil the import.
    EXPECT_TRUE(result.found) << c.game_data;
    EXPECT_EQ(result.profile_id, c.profile_id) << c.game_data;
    // Goes by whether there is an id, not by its value: profile 0 is offline too.
    EXPECT_EQ(result.offline, c.profile_id.has_value()) << c.game_data;
  }
}

}  // namespace
}  // namespace noxar::game

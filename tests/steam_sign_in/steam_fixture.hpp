#pragma once
// A game folder holding the fake Steam library, a runtime with the test's own lock and clock, and
// the check that an operation left nothing behind: lock free, library freed, variables restored.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/lock.hpp"
#include "fakes/steam_fake_control.hpp"
#include "game/temp_dir.hpp"
#include "steam_sign_in/steam_library.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::steam_sign_in::testing {

// The real loader, except that the names in `hidden` are not found.
class HidingLoader : public LibraryLoader {
 public:
  std::set<std::string> hidden;

  LibraryHandle load(const std::filesystem::path& path) const override {
    return dynamic_library_loader().load(path);
  }
  void* symbol(LibraryHandle library, const char* name) const override {
    if (hidden.count(name) != 0) return nullptr;
    return dynamic_library_loader().symbol(library, name);
  }
  void unload(LibraryHandle library) const override { dynamic_library_loader().unload(library); }
};

inline std::optional<std::string> process_variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

class SteamFixture : public ::testing::Test {
 protected:
  SteamFixture()
      : saved_app_id_(process_variable("SteamAppId")),
        saved_game_id_(process_variable("SteamGameId")) {
    ::setenv("SteamAppId", "12345", 1);
    ::unsetenv("SteamGameId");
    fakes::install_fake_steam_library(NOXAR_FAKE_STEAM_LIBRARY, game_dir());
    fakes::reset_fake_steam();
  }
  ~SteamFixture() override {
    restore("SteamAppId", saved_app_id_);
    restore("SteamGameId", saved_game_id_);
  }

  const std::filesystem::path& game_dir() const { return temp_.path(); }
  std::filesystem::path library_file() const { return game_dir() / "steam_api64.dll"; }
  SteamRuntime runtime() { return SteamRuntime{&lock_, &process_environment(), &loader_, &clock_, {}}; }

  // Nothing of the operation is left: the lock is free (and unbroken unless `broken`), the
  // library is not loaded, and the variables hold what they held before.
  void expect_nothing_left(bool broken = false) {
    auto held = lock_.try_lock();
    EXPECT_TRUE(held.has_value()) << "the Steam SDK lock is still held";
    EXPECT_EQ(lock_.is_poisoned(), broken);
    void* still = ::dlopen(library_file().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the Steam library is still loaded";
    if (still != nullptr) ::dlclose(still);
    EXPECT_EQ(process_variable("SteamAppId"), "12345");
    EXPECT_EQ(process_variable("SteamGameId"), std::nullopt);
  }

  game::testing::TempDir temp_;
  PoisonableMutex lock_;
  HidingLoader loader_;
  ManualClock clock_;

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::optional<std::string> saved_app_id_;
  std::optional<std::string> saved_game_id_;
};

}  // namespace noxar::steam_sign_in::testing

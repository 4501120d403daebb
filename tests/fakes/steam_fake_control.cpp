/*
 * Holds the single state that tests and the loaded fake library share, and gives tests locked
 * access to it. A test resets the script, runs the code under test, then reads back copies of the
 * recorded calls.
 */
#include "fakes/steam_fake_control.hpp"

extern "C" __attribute__((visibility("default"))) noxar::fakes::FakeSteamState*
noxar_fake_steam_state() {
  static noxar::fakes::FakeSteamState state;
  return &state;
}

namespace noxar::fakes {

void reset_fake_steam(FakeSteamScript script) {
  FakeSteamState& state = *noxar_fake_steam_state();
  std::lock_guard lock(state.mutex);
  // Fields are reset one by one because the state's address and its mutex must survive: a library
  // already loaded keeps pointing at them.
  state.script = std::move(script);
  state.calls.clear();
  state.loaded_from.clear();
  state.app_id_at_init.reset();
  state.game_id_at_init.reset();
}

std::vector<std::string> fake_steam_calls() {
  FakeSteamState& state = *noxar_fake_steam_state();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

std::vector<std::string> fake_steam_calls_named(const std::vector<std::string>& prefixes) {
  std::vector<std::string> kept;
  for (const auto& call : fake_steam_calls()) {
    for (const auto& prefix : prefixes) {
      if (call.rfind(prefix, 0) == 0) {
        kept.push_back(call);
        // A call matching several prefixes is kept once, in recorded order.
        break;
      }
    }
  }
  return kept;
}

void install_fake_steam_library(const std::filesystem::path& built_library,
                                const std::filesystem::path& game_dir) {
  std::filesystem::create_directories(game_dir);
  std::filesystem::copy_file(built_library, game_dir / "steam_api64.dll",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace noxar::fakes

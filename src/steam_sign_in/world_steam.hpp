#pragma once
// The game folder's Steam library when it is a Windows library: loaded by the helper inside the
// game's world (where, under Proton, it reaches the Steam client), asked through the helper's
// lines. The helper opens the session as open_steam_session does and answers with the account;
// a ticket request gets the payload of its callback; closing tears the session down there.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "game_world/helper_channel.hpp"
#include "platform/process.hpp"

namespace noxar::steam_sign_in {

// How the helper is started in the game's world with the arguments given.
using HelperRequest = std::function<Result<platform::SpawnRequest>(
    const std::filesystem::path& game_dir, const std::vector<std::string>& helper_args)>;

// A prefix's first start is slow; the ticket's own wait is the helper's.
inline constexpr std::chrono::seconds kWorldSteamWait{120};
inline constexpr std::chrono::seconds kWorldTicketWait{45};

class WorldSteam {
 public:
  // Error: the sign-in's text for what failed (a helper that cannot start or answer: "Steam's
  // native library could not be loaded").
  static Result<std::unique_ptr<WorldSteam>> open(const HelperRequest& request,
                                                  const std::filesystem::path& game_dir,
                                                  std::uint32_t app_id);
  // Ends the session in the game's world (ticket cancelled, Steam shut down, library freed) and
  // waits for that.
  ~WorldSteam();

  std::uint64_t steam_id() const { return steam_id_; }
  const std::optional<std::string>& persona() const { return persona_; }
  // The payload of the ticket's callback.
  Result<std::vector<std::uint8_t>> ticket_answer(std::string_view identity);

 private:
  explicit WorldSteam(game_world::HelperChannel channel) : channel_(std::move(channel)) {}

  game_world::HelperChannel channel_;
  std::uint64_t steam_id_ = 0;
  std::optional<std::string> persona_;
};

// The sign-in's text for a failure the helper reports.
std::string world_steam_error(std::string_view why);

}  // namespace noxar::steam_sign_in

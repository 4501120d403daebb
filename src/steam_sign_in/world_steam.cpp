/*
 * Talks to a helper process that holds the Steam session in the game's world. Opening starts the
 * helper and waits for its account answer, a ticket request sends one line and waits for the
 * payload, and destruction sends a close line and waits for the confirmation. The first two waits
 * also end on a SteamFailure, whose reason world_steam_error turns into the text shown for the
 * same failure in a directly loaded library.
 */
#include "steam_sign_in/world_steam.hpp"

#include <utility>
#include <variant>

#include "game_world/windows_paths.hpp"
#include "steam_sign_in/steam_session.hpp"
#include "steam_sign_in/steam_ticket.hpp"

namespace noxar::steam_sign_in {
namespace {

using namespace game_world;

constexpr std::chrono::seconds kCloseWait{10};

void ignore(const HelperEvent&) {}

}  // namespace

std::string world_steam_error(std::string_view why) {
  if (why == "missing") return std::string(kLibraryMissing);
  if (why == "function-missing") return std::string(kFunctionMissing);
  if (why == "not-started") return std::string(kSteamNotStarted);
  if (why == "user-missing") return std::string(kUserInterfaceMissing);
  if (why == "not-signed-in") return std::string(kNotSignedIn);
  if (why == "utils-missing") return std::string(kUtilsMissing);
  if (why == "app-mismatch") return std::string(kAppMismatch);
  if (why == "no-ticket") return std::string(kNoTicket);
  if (why == "ticket-timeout") return std::string(kTicketTimedOut);
  // A reason not listed above also ends here, so a new one needs its own line to get its own text.
  return std::string(kLibraryNotLoaded);
}

Result<std::unique_ptr<WorldSteam>> WorldSteam::open(const HelperRequest& request,
                                                     const std::filesystem::path& game_dir,
                                                     std::uint32_t app_id) {
  const auto not_loaded = [] { return fail(std::string(kLibraryNotLoaded)); };
  auto spawn = request(game_dir, {"steam", std::to_string(app_id), windows_path(game_dir)});
  if (!spawn) return not_loaded();
  auto channel = HelperChannel::start(*spawn);
  if (!channel) return not_loaded();
  // Built before the first wait, so each return below runs the destructor and asks the helper to
  // close. After an unanswered wait of 120 seconds that can add up to ten more.
  std::unique_ptr<WorldSteam> steam(new WorldSteam(std::move(channel).value()));
  auto answer = await_event(
      steam->channel_, kWorldSteamWait,
      [](const HelperEvent& event) {
        return std::holds_alternative<SteamAccountAnswer>(event) ||
               std::holds_alternative<SteamFailure>(event);
      },
      ignore);
  if (!answer) return not_loaded();
  if (auto* failure = std::get_if<SteamFailure>(&*answer)) {
    return fail(world_steam_error(failure->why));
  }
  auto& account = std::get<SteamAccountAnswer>(*answer);
  steam->steam_id_ = account.steam_id;
  steam->persona_ = std::move(account.persona);
  return steam;
}

WorldSteam::~WorldSteam() {
  // When the line cannot be sent there is no confirmation to wait for. The outcome of the wait is
  // dropped, as the channel is closed either way.
  if (channel_.send("close")) {
    (void)await_event(
        channel_, kCloseWait,
        [](const HelperEvent& event) { return std::holds_alternative<SteamClosed>(event); },
        ignore);
  }
  channel_.close();
}

Result<std::vector<std::uint8_t>> WorldSteam::ticket_answer(std::string_view identity) {
  if (!channel_.send("ticket " + std::string(identity))) return fail(std::string(kNoTicket));
  auto answer = await_event(
      channel_, kWorldTicketWait,
      [](const HelperEvent& event) {
        return std::holds_alternative<SteamTicketAnswer>(event) ||
               std::holds_alternative<SteamFailure>(event);
      },
      ignore);
  // A wait that ends without an answer is reported as a time-out, whatever ended it. A payload
  // that does arrive is returned undecoded; request_web_api_ticket checks it.
  if (!answer) return fail(std::string(kTicketTimedOut));
  if (auto* failure = std::get_if<SteamFailure>(&*answer)) {
    return fail(world_steam_error(failure->why));
  }
  return std::move(std::get<SteamTicketAnswer>(*answer).payload);
}

}  // namespace noxar::steam_sign_in

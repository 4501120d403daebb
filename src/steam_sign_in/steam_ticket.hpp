#pragma once
// The web-API ticket of an open Steam session: requested through the user interface's method
// table, its answer fetched by hand from the library's callback queue on the calling thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::steam_sign_in {

inline constexpr std::int32_t kTicketCallback = 168;
inline constexpr std::size_t kTicketRequestEntry = 14;
inline constexpr std::size_t kTicketCancelEntry = 17;
inline constexpr std::size_t kMinCallbackPayload = 12;
inline constexpr std::size_t kMaxCallbackPayload = 4096;
inline constexpr std::size_t kMinTicketBytes = 16;
inline constexpr std::size_t kMaxTicketBytes = 2560;
inline constexpr std::chrono::seconds kTicketTimeout{15};
inline constexpr std::chrono::milliseconds kTicketPoll{20};

inline constexpr std::string_view kNoTicket = "Steam could not issue an authentication ticket";
inline constexpr std::string_view kTicketTimedOut =
    "Steam ticket timed out. Check the Steam connection and retry";
inline constexpr std::string_view kTicketRefused = "Steam refused an authentication ticket";
inline constexpr std::string_view kTicketSize = "Invalid Steam ticket callback size";

// The message record the library fills, in the library's layout.
struct SteamCallbackMessage {
  std::int32_t user;
  std::int32_t callback;
  std::uint8_t* payload;
  std::int32_t payload_size;
};
static_assert(offsetof(SteamCallbackMessage, callback) == 4);
static_assert(offsetof(SteamCallbackMessage, payload) == 8);
static_assert(offsetof(SteamCallbackMessage, payload_size) == 16);

using SteamDispatchInitFn = void (*)();
using SteamGetPipeFn = std::int32_t (*)();
using SteamRunFrameFn = void (*)(std::int32_t pipe);
using SteamNextCallbackFn = bool (*)(std::int32_t pipe, SteamCallbackMessage* message);
using SteamFreeCallbackFn = void (*)(std::int32_t pipe);

// A ticket answer's payload: the ticket's bytes, nothing when it answers another ticket, or an
// error for a refusal or a length that does not fit.
Result<std::optional<std::vector<std::uint8_t>>> parse_ticket_callback(
    const std::uint8_t* payload, std::size_t size, std::uint32_t awaited_ticket);

// Requests a ticket for `identity` on the open session and waits up to 15 seconds on `clock` for
// its bytes. The ticket stays active in the session, so closing the session cancels it.
Result<std::vector<std::uint8_t>> request_web_api_ticket(SteamSession& session,
                                                         std::string_view identity,
                                                         const Clock& clock);

}  // namespace noxar::steam_sign_in

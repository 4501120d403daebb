/*
 * Gets a web-API ticket from an open SteamSession and returns its bytes. A session with a helper
 * asks WorldSteam for the callback payload; otherwise the code calls the user interface directly
 * and polls the callback queue until a matching answer, an error or the deadline. Both routes
 * decode the payload with parse_ticket_callback. On the direct route the ticket number and its
 * cancel function are stored in the session, whose destructor uses them, so the session has to
 * stay open while the ticket is needed.
 */
#include "steam_sign_in/steam_ticket.hpp"

#include <cstring>
#include <string>

namespace noxar::steam_sign_in {
namespace {

template <class T>
T read_at(const std::uint8_t* bytes, std::size_t offset) {
  T value;
  // Copying avoids a misaligned read, since the payload is only a byte pointer.
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> parse_ticket_callback(
    const std::uint8_t* payload, std::size_t size, std::uint32_t awaited_ticket) {
  using Ticket = std::optional<std::vector<std::uint8_t>>;
  if (payload == nullptr || size < kMinCallbackPayload) return fail(std::string(kTicketSize));
  // Tested before the result, so a refusal meant for another ticket is passed over and not
  // reported as this one's.
  if (read_at<std::uint32_t>(payload, 0) != awaited_ticket) return Ticket();
  if (read_at<std::int32_t>(payload, 4) != 1) return fail(std::string(kTicketRefused));
  const std::int32_t length = read_at<std::int32_t>(payload, 8);
  // The range is tested before the cast to size_t, which would turn a negative length into a huge
  // one. A length of 2560 needs a payload of at least 12 + 2560 = 2572 bytes.
  if (length < static_cast<std::int32_t>(kMinTicketBytes) ||
      length > static_cast<std::int32_t>(kMaxTicketBytes) ||
      size < kMinCallbackPayload + static_cast<std::size_t>(length)) {
    return fail(std::string(kTicketSize));
  }
  const std::uint8_t* start = payload + kMinCallbackPayload;
  return Ticket(std::vector<std::uint8_t>(start, start + length));
}

Result<std::vector<std::uint8_t>> request_web_api_ticket(SteamSession& session,
                                                         std::string_view identity,
                                                         const Clock& clock) {
  if (WorldSteam* world = session.world()) {
    auto payload = world->ticket_answer(identity);
    NOXAR_TRY(payload);
    // The helper answers with its own ticket's callback only.
    std::uint32_t awaited = 0;
    // A payload shorter than four bytes leaves this at 0, and the parser then refuses it for its
    // size.
    if (payload->size() >= sizeof awaited) std::memcpy(&awaited, payload->data(), sizeof awaited);
    auto parsed = parse_ticket_callback(payload->data(), payload->size(), awaited);
    if (!parsed.ok()) return std::move(parsed).take_error();
    return std::move(**parsed);
  }
  const LibraryLoader& loader = session.loader();
  const LibraryHandle library = session.library();
  void* const user = session.user_interface();

  // The object begins with a pointer to its method table, so one dereference gives the array that
  // the two entry numbers index.
  void* const* const methods = *static_cast<void* const* const*>(user);
  const auto request_ticket = reinterpret_cast<SteamRequestTicketFn>(methods[kTicketRequestEntry]);
  session.set_ticket_cancel(reinterpret_cast<SteamCancelTicketFn>(methods[kTicketCancelEntry]));

  const auto dispatch_init =
      library_function<SteamDispatchInitFn>(loader, library, "SteamAPI_ManualDispatch_Init");
  const auto get_pipe = library_function<SteamGetPipeFn>(loader, library, "SteamAPI_GetHSteamPipe");
  const auto run_frame =
      library_function<SteamRunFrameFn>(loader, library, "SteamAPI_ManualDispatch_RunFrame");
  const auto next_callback = library_function<SteamNextCallbackFn>(
      loader, library, "SteamAPI_ManualDispatch_GetNextCallback");
  const auto free_callback = library_function<SteamFreeCallbackFn>(
      loader, library, "SteamAPI_ManualDispatch_FreeLastCallback");
  if (dispatch_init == nullptr || get_pipe == nullptr || run_frame == nullptr ||
      next_callback == nullptr || free_callback == nullptr) {
    return fail(std::string(kFunctionMissing));
  }
  dispatch_init();

  const std::string identity_text(identity);
  const std::uint32_t ticket = request_ticket(user, identity_text.c_str());
  if (ticket == 0) return fail(std::string(kNoTicket));
  // From here on every return, a time-out included, leaves the ticket for the session to cancel.
  session.set_active_ticket(ticket);

  const auto deadline = clock.now_monotonic() + kTicketTimeout;
  while (true) {
    if (clock.now_monotonic() >= deadline) return fail(std::string(kTicketTimedOut));
    run_frame(get_pipe());
    SteamCallbackMessage message{};
    // A queue that never empties must not hold the session past the deadline.
    while (clock.now_monotonic() < deadline && next_callback(get_pipe(), &message)) {
      const auto size = message.payload_size;
      if (message.callback != kTicketCallback || message.payload == nullptr ||
          size < static_cast<std::int32_t>(kMinCallbackPayload) ||
          size > static_cast<std::int32_t>(kMaxCallbackPayload)) {
        free_callback(get_pipe());
        continue;
      }
      auto parsed = parse_ticket_callback(message.payload, static_cast<std::size_t>(size), ticket);
      // The message is freed before the outcome is examined, so no return skips it. The parser has
      // already copied the ticket bytes out of the payload.
      free_callback(get_pipe());
      if (!parsed.ok()) return std::move(parsed).take_error();
      if (parsed->has_value()) return std::move(**parsed);
    }
    clock.sleep_for(kTicketPoll);
  }
}

}  // namespace noxar::steam_sign_in

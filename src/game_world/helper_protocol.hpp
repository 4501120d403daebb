#pragma once
// The lines the Windows helper writes: one event per line, words separated by one blank, numbers
// in hex where Windows shows them in hex (codes, addresses) and decimal otherwise (ids, exit codes).
//   loader-started <pid>            loader-failed <error> <text>     loader-exit <code>
//   game <pid>                      game-untracked <error>           exit <code>
//   exit-unknown <error>
//   capturing                       capture-failed <why>             capture-done
//   crash <code> <flags> <address> <thread> [<parameter>...]         (at most 15 parameters)
//   module <base> <size> <path>     crash-end
//   dump <0|1> [<why> [<error>]]
//   steam-account <steam id> <persona name as hex bytes, or ->
//   steam-fail <why>                steam-ticket-answer <payload hex>  steam-closed

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace noxar::game_world {

// A line is at most this long (a ticket answer's 4,096 payload bytes as hex, and room); a helper
// session writes at most so many lines (256 modules for each of a few crashes, and room).
inline constexpr std::size_t kMaxLineBytes = 9000;
inline constexpr std::size_t kMaxLines = 4096;
inline constexpr std::size_t kMaxCrashParameters = 15;
inline constexpr std::size_t kMaxTicketPayload = 4096;

struct LoaderStarted { std::uint32_t pid = 0; };
struct LoaderFailed { std::uint32_t error = 0; std::string text; };
struct LoaderExit { std::uint32_t code = 0; };
struct GameFound { std::uint32_t pid = 0; };
struct GameUntracked { std::uint32_t error = 0; };
struct GameExit { std::uint32_t code = 0; };
struct GameExitUnknown { std::uint32_t error = 0; };
struct Capturing {};
struct CaptureFailed { std::string why; };
struct CaptureDone {};
struct Crash {
  std::uint32_t code = 0;
  std::uint32_t flags = 0;
  std::uint64_t address = 0;
  std::uint32_t thread_id = 0;
  std::vector<std::uint64_t> parameters;
};
struct CrashModule { std::uint64_t base = 0; std::uint64_t size = 0; std::string path; };
struct CrashEnd {};
struct Dump {
  bool captured = false;
  std::string why;                    // empty when captured or when only the rename failed
  std::optional<std::uint32_t> error;
};
struct SteamAccountAnswer { std::uint64_t steam_id = 0; std::optional<std::string> persona; };
struct SteamFailure { std::string why; };
struct SteamTicketAnswer { std::vector<std::uint8_t> payload; };
struct SteamClosed {};

using HelperEvent =
    std::variant<LoaderStarted, LoaderFailed, LoaderExit, GameFound, GameUntracked, GameExit,
                 GameExitUnknown, Capturing, CaptureFailed, CaptureDone, Crash, CrashModule,
                 CrashEnd, Dump, SteamAccountAnswer, SteamFailure, SteamTicketAnswer, SteamClosed>;

// One line without its line feed. Error: "Unexpected helper line".
Result<HelperEvent> parse_helper_line(std::string_view line);

// Cuts a byte stream into lines within the limits above.
class LineSplitter {
 public:
  void add(std::string_view bytes);
  // The next whole line; an error once a line is too long or there were too many.
  Result<std::optional<std::string>> next();

 private:
  std::string pending_;
  std::size_t taken_ = 0;
  bool broken_ = false;
};

}  // namespace noxar::game_world

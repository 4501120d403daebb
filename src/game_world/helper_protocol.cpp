/*
 * Turns the helper's output into events in two steps: LineSplitter collects bytes and cuts them at
 * line feeds, then parse_helper_line reads one line. The first word picks the event, and a
 * missing, surplus or malformed field rejects the whole line, so no partly filled event gets out.
 * Limits on line length and line count are applied before a line is parsed. Error texts are fixed
 * and do not repeat what the helper wrote.
 */
#include "game_world/helper_protocol.hpp"

#include <charconv>
#include <utility>

#include "common/hex.hpp"

namespace noxar::game_world {
namespace {

constexpr std::string_view kUnexpected = "Unexpected helper line";
constexpr std::string_view kTooMuch = "The helper's output is over its limits";

// Walks through a line word by word. The views point into the caller's line, which has to outlive
// them.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  std::optional<std::string_view> word() {
    if (rest_.empty() && !had_rest_) return std::nullopt;
    const std::size_t blank = rest_.find(' ');
    const std::string_view word = rest_.substr(0, blank);
    had_rest_ = blank != std::string_view::npos;
    rest_ = had_rest_ ? rest_.substr(blank + 1) : std::string_view();
    // Two blanks in a row give an empty word, which counts as a missing one: "game  5" is refused.
    if (word.empty()) return std::nullopt;
    return word;
  }
  // Everything left, blanks included; none when nothing is left.
  std::optional<std::string_view> tail() {
    if (rest_.empty()) return std::nullopt;
    // had_rest_ keeps its value, so done() is no use after tail(); the callers take the tail last
    // and do not ask.
    return std::exchange(rest_, std::string_view());
  }
  bool done() const { return rest_.empty() && !had_rest_; }

 private:
  std::string_view rest_;
  // True when the last word was followed by a blank. It tells "exit 5" from "exit 5 ": in both
  // rest_ ends up empty, but in the second this flag stays true, so done() is false and the line
  // is refused.
  bool had_rest_ = false;
};

// The whole word must be a number that fits T: "12a" in base 10 fails, as does a value that is too
// large. from_chars takes no plus sign, leading blank or 0x prefix. A missing word passes through
// as none, so callers check once.
template <class T>
std::optional<T> number(std::optional<std::string_view> word, int base) {
  if (!word) return std::nullopt;
  T value{};
  const char* end = word->data() + word->size();
  const auto [at, error] = std::from_chars(word->data(), end, value, base);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

std::optional<HelperEvent> parse(std::string_view line) {
  Words words(line);
  const auto kind = words.word();
  if (!kind) return std::nullopt;
  // These helpers use up words, so they must run in the order of the fields. That is why the
  // results go into separate locals before they are tested together.
  auto dec32 = [&] { return number<std::uint32_t>(words.word(), 10); };
  auto hex32 = [&] { return number<std::uint32_t>(words.word(), 16); };
  auto hex64 = [&] { return number<std::uint64_t>(words.word(), 16); };
  auto only = [&](auto event) -> std::optional<HelperEvent> {
    if (!words.done()) return std::nullopt;
    return HelperEvent(std::move(event));
  };

  // Six kinds share one shape, a single decimal number. The last return needs no test because only
  // exit-unknown is left.
  if (*kind == "loader-started" || *kind == "game" || *kind == "loader-exit" ||
      *kind == "exit" || *kind == "game-untracked" || *kind == "exit-unknown") {
    const auto value = dec32();
    if (!value || !words.done()) return std::nullopt;
    if (*kind == "loader-started") return LoaderStarted{*value};
    if (*kind == "game") return GameFound{*value};
    if (*kind == "loader-exit") return LoaderExit{*value};
    if (*kind == "exit") return GameExit{*value};
    if (*kind == "game-untracked") return GameUntracked{*value};
    return GameExitUnknown{*value};
  }
  if (*kind == "loader-failed") {
    const auto error = dec32();
    // Takes the rest of the line, since the text may contain blanks; an empty text is refused.
    const auto text = words.tail();
    if (!error || !text) return std::nullopt;
    return LoaderFailed{*error, std::string(*text)};
  }
  if (*kind == "capturing") return only(Capturing{});
  if (*kind == "capture-done") return only(CaptureDone{});
  if (*kind == "crash-end") return only(CrashEnd{});
  if (*kind == "steam-closed") return only(SteamClosed{});
  if (*kind == "capture-failed" || *kind == "steam-fail") {
    const auto why = words.word();
    if (!why || !words.done()) return std::nullopt;
    if (*kind == "capture-failed") return CaptureFailed{std::string(*why)};
    return SteamFailure{std::string(*why)};
  }
  if (*kind == "crash") {
    Crash crash;
    const auto code = hex32();
    const auto flags = hex32();
    const auto address = hex64();
    const auto thread = dec32();
    if (!code || !flags || !address || !thread) return std::nullopt;
    crash = {*code, *flags, *address, *thread, {}};
    while (!words.done()) {
      const auto parameter = hex64();
      // Tested before the push, so fifteen parameters pass and a sixteenth rejects the line.
      if (!parameter || crash.parameters.size() == kMaxCrashParameters) return std::nullopt;
      crash.parameters.push_back(*parameter);
    }
    return crash;
  }
  if (*kind == "module") {
    const auto base = hex64();
    const auto size = hex64();
    // The path stands last on the line because it may contain blanks.
    const auto path = words.tail();
    if (!base || !size || !path) return std::nullopt;
    return CrashModule{*base, *size, std::string(*path)};
  }
  if (*kind == "dump") {
    const auto captured = dec32();
    if (!captured || *captured > 1) return std::nullopt;
    Dump dump{*captured == 1, "", std::nullopt};
    if (words.done()) return dump;
    const auto why = words.word();
    // Only a dump that was not captured may carry a reason: "dump 0 x 5" gives why "x" and error
    // 5, "dump 0" alone is valid, and "dump 1 x" is refused.
    if (dump.captured || !why) return std::nullopt;
    dump.why = std::string(*why);
    if (!words.done()) {
      dump.error = dec32();
      if (!dump.error) return std::nullopt;
    }
    return only(dump);
  }
  if (*kind == "steam-account") {
    const auto id = number<std::uint64_t>(words.word(), 10);
    const auto persona = words.word();
    if (!id || !persona || !words.done()) return std::nullopt;
    SteamAccountAnswer answer{*id, std::nullopt};
    if (*persona != "-") {
      auto bytes = from_hex(*persona);
      // The limit applies to the decoded bytes, which are half as many as the hex digits.
      if (!bytes || bytes->size() > kMaxTicketPayload) return std::nullopt;
      answer.persona = std::string(bytes->begin(), bytes->end());
    }
    return answer;
  }
  if (*kind == "steam-ticket-answer") {
    const auto payload = words.word();
    if (!payload || !words.done()) return std::nullopt;
    auto bytes = from_hex(*payload);
    // The largest payload still fits a line: 4,096 bytes are 8,192 digits, and with the kind and
    // its blank that makes 8,212 of the 9,000 bytes allowed.
    if (!bytes || bytes->size() > kMaxTicketPayload) return std::nullopt;
    return SteamTicketAnswer{std::move(*bytes)};
  }
  // An unknown kind is an error, and HelperChannel::next then ends for good. A new event must
  // therefore be known here before the helper writes it.
  return std::nullopt;
}

}  // namespace

Result<HelperEvent> parse_helper_line(std::string_view line) {
  auto event = parse(line);
  if (!event) return fail(std::string(kUnexpected));
  return std::move(*event);
}

void LineSplitter::add(std::string_view bytes) {
  // Once a limit is broken, further bytes are dropped and the buffer stops growing.
  if (!broken_) pending_.append(bytes);
}

Result<std::optional<std::string>> LineSplitter::next() {
  if (broken_) return fail(std::string(kTooMuch));
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) {
    // An unfinished line is measured too; otherwise output without a line feed would pile up
    // without end.
    if (pending_.size() > kMaxLineBytes) broken_ = true;
    if (broken_) return fail(std::string(kTooMuch));
    return std::optional<std::string>();
  }
  // The length leaves out the line feed but counts a carriage return. The 4,096th line still
  // passes and the next one breaks the splitter for good.
  if (end > kMaxLineBytes || ++taken_ > kMaxLines) {
    broken_ = true;
    return fail(std::string(kTooMuch));
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  // Lines may end in CR LF; a carriage return left here would stick to the last word and spoil it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional<std::string>(std::move(line));
}

}  // namespace noxar::game_world

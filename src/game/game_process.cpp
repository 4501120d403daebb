/*
 * Finds the running game by asking a process list tool and scanning its quoted, comma-separated
 * output for the game's image name. Three outcomes stay apart: a pid, an empty optional when no
 * line names the game, and an error when the tool or its answer cannot be used.
 */
#include "game/game_process.hpp"

#include <string>

#include "common/text.hpp"
#include "platform/process.hpp"

namespace noxar::game {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view strip_quotes(std::string_view field) {
  while (!field.empty() && field.front() == '"') field.remove_prefix(1);
  while (!field.empty() && field.back() == '"') field.remove_suffix(1);
  return field;
}

bool is_game_image(std::string_view name) {
  return text::ascii_iequals(name, "skyrimse.exe");
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  return platform::parse_process_id(text);
}

}  // namespace

Result<std::optional<std::uint32_t>> parse_game_process_list(std::string_view output) {
  // The views below point into this string, so it has to outlive the loop.
  const std::string decoded = text::lossy_utf8(output);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_white_space(line);
    while (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());

    // The line "SkyrimSE.exe","4312","Console" splits at quote-comma-quote into SkyrimSE.exe with
    // a leading quote, which strip_quotes removes, and a pid field cut to 4312.
    const std::size_t separator = line.find("\",\"");
    const std::string_view image =
        strip_quotes(separator == std::string_view::npos ? line : line.substr(0, separator));
    if (!is_game_image(image)) continue;
    // The game is listed here, so an unreadable line must not pass for "not running".
    if (separator == std::string_view::npos) return fail("Could not read the Skyrim process ID");
    std::string_view pid_field = line.substr(separator + 3);
    pid_field = pid_field.substr(0, pid_field.find("\",\""));
    auto pid = parse_pid(strip_quotes(pid_field));
    if (!pid) return fail("Could not read the Skyrim process ID");
    return std::optional<std::uint32_t>(*pid);
  }
  return std::optional<std::uint32_t>();
}

Result<std::optional<std::uint32_t>> find_game_process(const ProcessListTool& list) {
  auto output = list(game_process_list_args());
  if (!output) return fail("Check game process: " + output.error());
  // Checked before parsing, since a failed tool's empty output would read as no game.
  if (output->exit_code != 0) return fail("Could not query the Skyrim process");
  return parse_game_process_list(output->out);
}

}  // namespace noxar::game

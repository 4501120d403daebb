/*
 * Runs the helper as a child process and turns its output into events. Bytes go from the pipe into
 * the line splitter and whole lines into the parser, and each call of next hands out at most one
 * event. The first failure is kept in ended_, and later calls of next return that same text.
 */
#include "game_world/helper_channel.hpp"

#include <array>
#include <system_error>
#include <utility>

namespace noxar::game_world {

std::filesystem::path installed_helper_path() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Leaves a relative path when the link cannot be read.
  if (error) return kHelperFileName;
  return self.parent_path() / kHelperFileName;
}

Result<HelperChannel> HelperChannel::start(const platform::SpawnRequest& request) {
  auto process = platform::PipedProcess::start(request);
  if (!process) return std::move(process).take_error();
  return HelperChannel(std::move(process).value());
}

bool HelperChannel::send(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  return process_.write_all(whole);
}

void HelperChannel::close() { process_.close_input(); }

Result<std::optional<HelperEvent>> HelperChannel::next(std::chrono::milliseconds wait) {
  using Event = std::optional<HelperEvent>;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!ended_) {
    // Buffered lines come first: a read that brought three lines serves three calls without
    // touching the pipe again.
    auto line = lines_.next();
    if (!line) {
      ended_ = line.error();
      break;
    }
    if (*line) {
      auto event = parse_helper_line(**line);
      if (!event) {
        ended_ = event.error();
        break;
      }
      return Event(std::move(event).value());
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::array<char, 4096> buffer{};
    // Clamped because the deadline may have passed. A wait of 0 thus still makes one read, which
    // callers that only drain events depend on.
    const auto read = process_.read_some(buffer, std::max(left, std::chrono::milliseconds(0)));
    if (read.ended) {
      ended_ = "The helper ended";
      break;
    }
    // Running out of time is no error; a partial line stays in the splitter for the next call.
    if (read.bytes == 0) return Event();
    lines_.add(std::string_view(buffer.data(), read.bytes));
  }
  return fail(*ended_);
}

}  // namespace noxar::game_world

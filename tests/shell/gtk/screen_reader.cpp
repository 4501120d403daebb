/*
 * Runs a listener script in a D-Bus session of its own and turns the JSON lines it prints into a
 * growing list of utterances. start spawns it and waits for the bus address. read_more takes bytes
 * from the pipe, splits them into lines and appends to heard_; wait_for and mark build on it, and
 * an index from mark, given to wait_for, keeps older speech from matching. The destructor asks the
 * listener to end by closing its input. child_process stands apart and looks up a process in
 * /proc.
 */
#include "screen_reader.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace noxar::shell::testing {
namespace {

constexpr const char* kListener = NOXAR_SOURCE_DIR "/tests/shell/gtk/screen_reader_listener.py";

// Takes an integer or text that starts with one, so 3 and "3" both give 3. A missing key, a
// fraction such as 2.5, or text that stoi rejects gives no value.
std::optional<int> number_in(const JsonValue& line, const char* key) {
  auto it = line.find(key);
  if (it == line.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int>();
  if (!it->is_string()) return std::nullopt;
  try {
    return std::stoi(it->get<std::string>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Utterance utterance_of(const std::string& text) {
  Utterance said;
  said.line = text;
  const JsonValue line = JsonValue::parse(text, nullptr, false);
  // Output that is not a JSON object keeps its raw line, so it still appears in the transcript.
  if (!line.is_object()) return said;
  const auto field = [&](const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  said.kind = field("kind");
  said.text = field("text");
  said.politeness = field("politeness");
  said.region = field("region");
  said.name = field("name");
  said.role = field("role");
  said.id = field("id");
  said.posinset = number_in(line, "posinset");
  said.setsize = number_in(line, "setsize");
  // A bus line carries its value under "address"; start reads it from text.
  if (said.kind == "bus") said.text = field("address");
  return said;
}

}  // namespace

Status ScreenReader::start() {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return fail("no pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return fail("no pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: whatever it started goes with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const char* argv[] = {"dbus-run-session", "--", "/usr/bin/python3", kListener, nullptr};
  const int spawned = posix_spawnp(&pid_, "dbus-run-session", &actions, &attributes,
                                   const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  // Stored before the result is checked, so the destructor closes both descriptors even when the
  // spawn failed.
  to_listener_ = in[1];
  from_listener_ = out[0];
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified; -1 keeps the destructor from waiting for or
    // killing some process.
    pid_ = -1;
    return fail("cannot start dbus-run-session");
  }
  const auto bus =
      wait_for([](const Utterance& u) { return u.kind == "bus"; }, 0, std::chrono::seconds(30));
  if (!bus || heard_[*bus].text.empty())
    return fail("the listener gave no bus; it said:\n" + transcript());
  bus_ = heard_[*bus].text;
  return {};
}

ScreenReader::~ScreenReader() {
  if (to_listener_ >= 0) ::close(to_listener_);  // the listener ends when its input does
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      // Reading on while waiting keeps the listener from blocking on a full pipe, which would stop
      // it from exiting.
      read_more(std::chrono::milliseconds(20));
    }
  }
  if (from_listener_ >= 0) ::close(from_listener_);
}

// Returns false once the pipe is closed or fails, and true otherwise, even when the limit passed
// with nothing read. Callers must therefore look at heard_ for news.
bool ScreenReader::read_more(std::chrono::milliseconds limit) {
  if (from_listener_ < 0) return false;
  pollfd fd{from_listener_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) return true;
  char chunk[4096];
  const ssize_t got = ::read(from_listener_, chunk, sizeof chunk);
  if (got <= 0) {
    ::close(from_listener_);
    from_listener_ = -1;
    return false;
  }
  pending_.append(chunk, static_cast<std::size_t>(got));
  // A read may end in the middle of a line; the rest stays in pending_ until its newline arrives.
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    heard_.push_back(utterance_of(pending_.substr(0, end)));
    pending_.erase(0, end + 1);
  }
  return true;
}

// Takes in what is already waiting, without blocking, and returns the index the next utterance
// will get.
std::size_t ScreenReader::mark() {
  while (from_listener_ >= 0) {
    pollfd fd{from_listener_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
    if (!read_more(std::chrono::milliseconds(0))) break;
  }
  return heard_.size();
}

std::optional<std::size_t> ScreenReader::wait_for(
    const std::function<bool(const Utterance&)>& match, std::size_t from,
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (std::size_t next = from;;) {
    // What was already heard is searched before any time check, so a match present at the start is
    // found even with a limit of zero. next keeps its place, so no utterance is tested twice.
    for (; next < heard_.size(); ++next)
      if (match(heard_[next])) return next;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_more(std::min(left, std::chrono::milliseconds(200))))
      return std::nullopt;
  }
}

std::string ScreenReader::transcript(std::size_t from) const {
  std::string text;
  for (std::size_t i = from; i < heard_.size(); ++i) text += "  " + heard_[i].line + "\n";
  return text.empty() ? "  (nothing)\n" : text;
}

// Returns the first match, or -1 if there is none. Names are compared by prefix, so a kernel name
// cut to 15 bytes still matches the full one.
pid_t child_process(pid_t parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    // The name may itself contain parentheses, so the last one closes it. In "812 (a) b) S 790"
    // the name is "a) b", and the text after it gives state S and parent 790.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream after(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    after >> state >> ppid;
    // The kernel keeps the first 15 bytes of the name.
    if (ppid == parent && name.starts_with(line.substr(open + 1, close - open - 1)))
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}

}  // namespace noxar::shell::testing

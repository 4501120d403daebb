/*
 * Finds the candidate folders, connects a non-blocking Unix stream socket in one of them and moves
 * bytes over it. Each IpcSocket is the sole owner of its descriptor: moving hands it over and
 * leaves -1 behind, and the destructor closes what is still held. Reads and writes turn the system
 * call's result into one of three states, so callers needn't look at errno.
 */
#include "discord_presence/ipc_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace noxar::discord_presence {
namespace {

// An interrupted call counts as "nothing now" as well, leaving the retry to the caller.
bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

std::vector<std::filesystem::path> discord_ipc_folders(const Environment& environment) {
  if (auto runtime = environment.get("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    const std::filesystem::path folder(*runtime);
    return {folder, folder / "app" / "com.discordapp.Discord", folder / "snap.discord"};
  }
  if (auto temporary = environment.get("TMPDIR"); temporary && !temporary->empty()) {
    return {*temporary};
  }
  return {"/tmp"};
}

std::optional<IpcSocket> IpcSocket::open(const std::filesystem::path& folder, int number) {
  const std::string path = (folder / ("discord-ipc-" + std::to_string(number))).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must both fit, so a length equal to the array's size is
  // already too long.
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A listener with a full backlog answers EAGAIN here; like a busy pipe, that one is skipped.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return IpcSocket(fd);
}

IpcSocket::IpcSocket(IpcSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

IpcSocket& IpcSocket::operator=(IpcSocket&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

IpcSocket::~IpcSocket() {
  if (fd_ >= 0) ::close(fd_);
}

IpcIo IpcSocket::read(char* buffer, std::size_t size) {
  const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  if (got > 0) return {IpcIo::State::kBytes, static_cast<std::size_t>(got)};
  if (got < 0 && would_block(errno)) return {};
  // recv gives 0 once the peer has closed, but also for a `size` of 0, so callers must pass a
  // non-empty buffer.
  return {IpcIo::State::kFailed, 0};
}

IpcIo IpcSocket::write(std::string_view bytes) {
  const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // The count can be smaller than bytes.size(); the caller has to send the rest again.
  if (sent > 0) return {IpcIo::State::kBytes, static_cast<std::size_t>(sent)};
  if (sent == 0 || would_block(errno)) return {};
  return {IpcIo::State::kFailed, 0};
}

}  // namespace noxar::discord_presence

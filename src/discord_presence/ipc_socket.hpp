#pragma once
// The local channel to the Discord client: on Linux the Unix socket "discord-ipc-N" in the
// folder the client uses. Never blocks; writes to a closed peer fail instead of raising a signal.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/environment.hpp"

namespace noxar::discord_presence {

// Where the client's sockets are looked for, in this order: $XDG_RUNTIME_DIR, then the folders
// the Flatpak's and the Snap's client listen in under it ("app/com.discordapp.Discord",
// "snap.discord"); without it $TMPDIR, else /tmp. An empty value counts as unset.
std::vector<std::filesystem::path> discord_ipc_folders(const Environment& environment);

struct IpcIo {
  enum class State { kBytes, kNothing, kFailed };
  State state = State::kNothing;
  std::size_t bytes = 0;  // kBytes
};

class IpcSocket {
 public:
  // Connects to `folder`/"discord-ipc-<number>"; none when nobody listens there.
  static std::optional<IpcSocket> open(const std::filesystem::path& folder, int number);

  IpcSocket(IpcSocket&& other) noexcept;
  IpcSocket& operator=(IpcSocket&& other) noexcept;
  IpcSocket(const IpcSocket&) = delete;
  IpcSocket& operator=(const IpcSocket&) = delete;
  ~IpcSocket();

  // kNothing when no data waits; a closed peer is kFailed.
  IpcIo read(char* buffer, std::size_t size);
  // kNothing when the channel takes no bytes now.
  IpcIo write(std::string_view bytes);

 private:
  explicit IpcSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace noxar::discord_presence

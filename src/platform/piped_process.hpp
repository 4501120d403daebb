#pragma once
// A program started with a pipe on its standard input and one on its standard output: the
// launcher's channel to a helper it talks to in lines. Standard error goes to the null device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace noxar::platform {

class PipedProcess {
 public:
  struct Read {
    std::size_t bytes = 0;
    bool ended = false;  // the program closed its output (or the read failed)
  };

  PipedProcess() = default;
  PipedProcess(PipedProcess&& other) noexcept;
  PipedProcess& operator=(PipedProcess&& other) noexcept;
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  // Closes both pipes; the program is collected once it has ended, without waiting for it here.
  ~PipedProcess();

  // Started in this process's own process group (so that no orphan collection takes its exit),
  // with request.environment on top of this process's variables; a bare program name is looked
  // up on the PATH. Error: the system's description.
  static Result<PipedProcess> start(const SpawnRequest& request);

  std::uint32_t pid() const { return pid_; }
  // The whole of `bytes`; false once the program no longer reads.
  bool write_all(std::string_view bytes);
  void close_input();
  // Waits up to `wait` for output and reads what is there (zero bytes when nothing came).
  Read read_some(std::span<char> buffer, std::chrono::milliseconds wait);

 private:
  void release();

  std::uint32_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace noxar::platform

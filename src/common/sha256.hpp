#pragma once
// Streaming SHA-256 (OpenSSL EVP, which uses the CPU's SHA extensions where present).

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace noxar::common {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }

  // Ends the digest; the object starts over afterwards.
  Sha256Digest finish();
  // The digest as 64 lower-case hex digits.
  std::string finish_hex();

 private:
  EVP_MD_CTX* ctx_;
};

// Hashes a stream that arrives in pieces. Threaded, a worker hashes the pieces while the caller
// fills the next ones; the worker is woken once per batch of half the buffers, not per piece.
// When the worker falls all the buffers behind (woken late, or preempted), the caller hashes the
// oldest piece itself and the worker keeps the rest: a late wake-up costs the caller one piece,
// not the rest of the stream. Not threaded (or where no thread can be started), each piece is
// hashed as it is handed over, while it is still in the core's cache: where no core is free a
// second thread only adds hand-overs. Memory stays at `pieces` buffers of `piece_size` bytes
// however long the stream. Use from one thread.
class BackgroundSha256 {
 public:
  // Called on the worker before it takes each piece; tests hold the worker there.
  using WorkerGate = std::function<void()>;

  explicit BackgroundSha256(std::size_t piece_size, std::size_t pieces = 4, bool threaded = true,
                            WorkerGate gate = {});
  // Drops what is still queued without hashing it.
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // The buffer to fill next; stays the same until submit. When every buffer is queued, the
  // worker is late: the caller hashes the oldest piece to free its buffer.
  std::span<char> piece();
  // Queues the first `size` bytes of the buffer from piece() (size <= piece_size).
  void submit(std::size_t size);
  // Waits for everything queued, ends the digest and starts over.
  Sha256Digest finish();
  std::string finish_hex();

 private:
  void run();
  void start_worker();
  std::size_t batch() const { return piece_count_ / 2; }
  void drain(std::unique_lock<std::mutex>& lock);
  void make_room(std::unique_lock<std::mutex>& lock);
  bool hash_oldest(std::unique_lock<std::mutex>& lock);

  const std::size_t piece_size_;
  const std::size_t piece_count_;
  std::unique_ptr<char[]> buffers_;
  std::unique_ptr<std::size_t[]> sizes_;
  Sha256 hasher_;              // whoever set hashing_ has it
  std::size_t next_fill_ = 0;  // ring index of the buffer piece() hands out
  bool no_thread_ = false;
  WorkerGate gate_;
  std::thread worker_;

  std::mutex mutex_;
  std::condition_variable work_;  // the worker waits for a piece
  std::condition_variable room_;  // the filler waits for the worker's piece
  std::size_t queued_ = 0;        // includes the piece being hashed
  std::size_t next_hash_ = 0;     // ring index of the oldest queued piece
  bool hashing_ = false;
  bool filler_waiting_ = false;  // for the piece the worker is at
  bool worker_idle_ = false;
  bool stopping_ = false;
};

std::string sha256_hex(std::string_view data);
std::string digest_hex(const Sha256Digest& digest);

}  // namespace noxar::common

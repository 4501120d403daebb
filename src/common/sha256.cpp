#include "common/sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <system_error>
#include <utility>

#include "common/fatal.hpp"
#include "common/hex.hpp"
#include "common/work_time.hpp"

namespace noxar::common {
namespace {

// EVP SHA-256 fails only when OpenSSL itself is broken; nothing sensible can follow.
#define SHA256_CHECK(call, what) NOXAR_CHECK((call) == 1, what)

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  SHA256_CHECK(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "SHA-256 init failed");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  TimedWork timed(Work::kHash);
  count_hashed_bytes(size);
  SHA256_CHECK(EVP_DigestUpdate(ctx_, data, size), "SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  SHA256_CHECK(EVP_DigestFinal_ex(ctx_, digest.data(), &length), "SHA-256 final failed");
  NOXAR_CHECK(length == digest.size(), "SHA-256 digest length");
  SHA256_CHECK(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "SHA-256 init failed");
  return digest;
}

std::string Sha256::finish_hex() {
  return digest_hex(finish());
}

BackgroundSha256::BackgroundSha256(std::size_t piece_size, std::size_t pieces, bool threaded,
                                   WorkerGate gate)
    : piece_size_(piece_size),
      piece_count_(!threaded ? 1 : pieces < 2 ? 2 : pieces),
      buffers_(std::make_unique_for_overwrite<char[]>(piece_size_ * piece_count_)),
      sizes_(std::make_unique<std::size_t[]>(piece_count_)),
      no_thread_(!threaded),
      gate_(std::move(gate)) {}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (worker_.joinable()) worker_.join();
}

std::span<char> BackgroundSha256::piece() {
  std::unique_lock lock(mutex_);
  if (queued_ == piece_count_) make_room(lock);
  return {buffers_.get() + next_fill_ * piece_size_, piece_size_};
}

void BackgroundSha256::submit(std::size_t size) {
  NOXAR_CHECK(size <= piece_size_, "piece larger than its buffer");
  if (size == 0) return;
  if (!worker_.joinable() && !no_thread_) start_worker();
  if (no_thread_) {
    hasher_.update(buffers_.get() + next_fill_ * piece_size_, size);
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    sizes_[next_fill_] = size;
    ++queued_;
    wake = worker_idle_ && queued_ >= batch();
  }
  next_fill_ = (next_fill_ + 1) % piece_count_;
  if (wake) work_.notify_one();
}

Sha256Digest BackgroundSha256::finish() {
  std::unique_lock lock(mutex_);
  drain(lock);
  // With nothing queued nobody touches the hasher until the next submit.
  return hasher_.finish();
}

std::string BackgroundSha256::finish_hex() {
  return digest_hex(finish());
}

// Hashes what is queued, taking each piece the worker is not at: a worker without a core holds
// up no more than the piece it is at.
void BackgroundSha256::drain(std::unique_lock<std::mutex>& lock) {
  filler_waiting_ = true;
  while (queued_ > 0) {
    if (!hash_oldest(lock)) room_.wait(lock, [this] { return !hashing_ || queued_ == 0; });
  }
  filler_waiting_ = false;
}

// Frees one buffer: the oldest piece, hashed here unless the worker is at it already. The pieces
// after it stay the worker's, so one late wake-up costs the filler one piece.
void BackgroundSha256::make_room(std::unique_lock<std::mutex>& lock) {
  filler_waiting_ = true;
  while (queued_ == piece_count_) {
    if (!hash_oldest(lock)) {
      room_.wait(lock, [this] { return !hashing_ || queued_ < piece_count_; });
    }
  }
  filler_waiting_ = false;
}

void BackgroundSha256::start_worker() {
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    no_thread_ = true;
  }
}

// Hashes the oldest queued piece unless a piece is being hashed already; the pieces go into the
// digest one at a time and in order, whichever thread takes them.
bool BackgroundSha256::hash_oldest(std::unique_lock<std::mutex>& lock) {
  if (hashing_ || queued_ == 0) return false;
  hashing_ = true;
  const char* data = buffers_.get() + next_hash_ * piece_size_;
  const std::size_t size = sizes_[next_hash_];
  lock.unlock();
  hasher_.update(data, size);
  lock.lock();
  hashing_ = false;
  next_hash_ = (next_hash_ + 1) % piece_count_;
  --queued_;
  if (filler_waiting_) room_.notify_one();
  return true;
}

// Wakes the worker only once a batch is queued: a wake-up per piece would cost as much as the
// hash itself. A woken thread may wait long for a core on a busy machine, so the filler never
// waits for more than the piece the worker is at.
void BackgroundSha256::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (gate_ && queued_ > 0 && !hashing_) {
      lock.unlock();
      gate_();
      lock.lock();
    }
    if (hash_oldest(lock)) continue;
    worker_idle_ = true;
    work_.wait(lock, [this] { return stopping_ || (queued_ >= batch() && !hashing_); });
    worker_idle_ = false;
  }
}

std::string digest_hex(const Sha256Digest& digest) {
  return to_hex(digest);
}

std::string sha256_hex(std::string_view data) {
  Sha256 hasher;
  hasher.update(data);
  return hasher.finish_hex();
}

}  // namespace noxar::common

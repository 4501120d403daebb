/*
 * Computes SHA-256 over data fed in pieces, using an OpenSSL context that each object owns alone.
 * The constructor starts a digest, update adds bytes, and finish takes the result and starts the
 * next digest, so one object can hash several inputs in turn.
 */
#include "common/sha256.hpp"

#include <openssl/evp.h>

#include <new>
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

// The source is left with a null context, which its destructor may free harmlessly; assign to it
// before hashing with it again.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
  // An empty view may carry a null pointer, which this keeps away from OpenSSL.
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
  // A finalized context takes no more data until it is initialized again.
  SHA256_CHECK(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "SHA-256 init failed");
  return digest;
}

std::string Sha256::finish_hex() {
  return digest_hex(finish());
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

#include "common/sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace noxar::common {
namespace {

void check(int ok, const char* what) {
  // EVP SHA-256 fails only when OpenSSL itself is broken; nothing sensible can follow.
  if (ok != 1) throw std::runtime_error(what);
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "SHA-256 init failed");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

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
  check(EVP_DigestUpdate(ctx_, data, size), "SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(ctx_, digest.data(), &length), "SHA-256 final failed");
  check(length == digest.size() ? 1 : 0, "SHA-256 digest length");
  check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "SHA-256 init failed");
  return digest;
}

std::string Sha256::finish_hex() { return digest_hex(finish()); }

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string sha256_hex(std::string_view data) {
  Sha256 hasher;
  hasher.update(data);
  return hasher.finish_hex();
}

}  // namespace noxar::common

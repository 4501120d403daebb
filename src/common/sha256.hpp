#pragma once
// Streaming SHA-256 (OpenSSL EVP, which uses the CPU's SHA extensions where present).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

std::string sha256_hex(std::string_view data);
std::string digest_hex(const Sha256Digest& digest);

}  // namespace noxar::common

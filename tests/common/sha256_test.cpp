/*
 * Compares SHA-256 digests with known values, both for whole messages and for one fed in pieces.
 */
#include "common/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::common {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneUpdateAndTheHasherStartsOver) {
  std::string data(1000000, 'a');
  Sha256 hasher;
  // 4099 is three more than a multiple of the 64-byte block, so pieces start at shifting offsets
  // within a block. The last piece holds the remaining 3943 bytes.
  for (std::size_t at = 0; at < data.size(); at += 4099) {
    hasher.update(std::string_view(data).substr(at, 4099));
  }
  EXPECT_EQ(hasher.finish_hex(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Works without a new object because finish_hex resets the state.
  hasher.update("abc");
  EXPECT_EQ(hasher.finish_hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace noxar::common

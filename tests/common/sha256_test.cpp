#include "common/sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/deadline.hpp"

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
  for (std::size_t at = 0; at < data.size(); at += 4099) {
    hasher.update(std::string_view(data).substr(at, 4099));
  }
  EXPECT_EQ(hasher.finish_hex(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  hasher.update("abc");
  EXPECT_EQ(hasher.finish_hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Bytes with no repeats at block or piece distances, so a piece hashed twice, skipped or out of
// order changes the digest.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  for (char& c : bytes) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

// Feeds `bytes` through the background hasher in pieces of the given sizes, cycling.
std::string background_digest(BackgroundSha256& hasher, std::string_view bytes,
                              const std::vector<std::size_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    std::span<char> piece = hasher.piece();
    std::size_t size = std::min({sizes[i % sizes.size()], piece.size(), bytes.size() - at});
    std::memcpy(piece.data(), bytes.data() + at, size);
    hasher.submit(size);
    at += size;
  }
  return hasher.finish_hex();
}

TEST(BackgroundSha256, GivesTheDigestOfTheWholeStream) {
  const std::string bytes = varied_bytes(3 * 1024 * 1024 + 17);
  struct Case {
    std::size_t length;
    std::size_t piece_size;
    std::size_t pieces;
    std::vector<std::size_t> sizes;  // cycled through
  } cases[] = {
      {0, 64, 2, {64}},
      {55, 64, 2, {64}},  // the padding's length field still fits the one block
      {56, 64, 2, {64}},  // it no longer does
      {63, 64, 2, {64}},
      {64, 64, 2, {64}},
      {65, 64, 2, {64}},
      {65, 64, 2, {1}},
      {1000, 100, 3, {55, 1, 100, 63}},  // pieces that end inside blocks, the ring wraps
      {bytes.size(), 131072, 8, {131072}},
      {bytes.size(), 131072, 2, {131072, 1, 4095}},
      {bytes.size(), 65536, 4, {65536, 65535}},
  };
  // On a worker thread or on the caller's, the same stream gives the same digest.
  for (const bool threaded : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.length << " bytes in pieces of " << c.piece_size
                                        << (threaded ? ", threaded" : ", inline"));
      const std::string_view data = std::string_view(bytes).substr(0, c.length);
      BackgroundSha256 hasher(c.piece_size, c.pieces, threaded);
      EXPECT_EQ(background_digest(hasher, data, c.sizes), sha256_hex(data));
      // A finished hasher starts over.
      EXPECT_EQ(background_digest(hasher, "abc", {64}), sha256_hex("abc"));
    }
  }
}

// Holds the hasher's worker before its takes: before its n-th take it waits until the filler
// has handed over plan[n] pieces; past the plan, or once released, it runs freely.
class WorkerPlan {
 public:
  explicit WorkerPlan(std::vector<std::size_t> plan) : plan_(std::move(plan)) {}

  BackgroundSha256::WorkerGate gate() {
    return [this] {
      std::unique_lock lock(mutex_);
      if (passed_ < plan_.size()) {
        const std::size_t wanted = plan_[passed_];
        changed_.wait(lock, [&] { return released_ || handed_over_ >= wanted; });
      }
      ++passed_;
    };
  }
  void handed_over(std::size_t pieces) {
    std::lock_guard lock(mutex_);
    handed_over_ = pieces;
    changed_.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::size_t passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  const std::vector<std::size_t> plan_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_over_ = 0;
  std::size_t passed_ = 0;
  bool released_ = false;
};

constexpr std::size_t kHeld = std::numeric_limits<std::size_t>::max();

// Hands `bytes` over in pieces of the given sizes, cycling, telling the plan each time.
void hand_over(BackgroundSha256& hasher, WorkerPlan& plan, std::string_view bytes,
               const std::vector<std::size_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    std::span<char> piece = hasher.piece();
    const std::size_t size = std::min({sizes[i % sizes.size()], piece.size(), bytes.size() - at});
    std::memcpy(piece.data(), bytes.data() + at, size);
    hasher.submit(size);
    at += size;
    plan.handed_over(i + 1);
  }
}

// A worker that is late when the ring is full costs the filler the oldest piece, not the rest of
// the stream: once it runs again it takes every piece still queued.
TEST(BackgroundSha256, AFullRingCostsTheFillerOnlyTheOldestPiece) {
  const std::string bytes = varied_bytes(7 * 64);
  WorkerPlan plan({kHeld});
  BackgroundSha256 hasher(64, 4, true, plan.gate());
  hand_over(hasher, plan, bytes, {64});  // 7 pieces into 4 buffers: the filler hashed 3
  plan.release();
  EXPECT_TRUE(noxar_test::eventually([&] { return plan.passed() == 4; }))
      << "the worker took " << plan.passed() << " of the 4 queued pieces";
  EXPECT_EQ(hasher.finish_hex(), sha256_hex(bytes));
}

// Whichever thread takes each piece, the pieces enter the digest once each and in order.
TEST(BackgroundSha256, EveryForcedInterleavingGivesTheDigestOfTheStream) {
  const std::string bytes = varied_bytes(40 * 64);
  const std::vector<std::vector<std::size_t>> plans = {
      {},                             // free
      {9},                            // late for the first take: the ring fills five times over
      {2, 2, 9, 9, 9, 20, 21, 30},    // late again and again, mid-stream
      {0, 1, 2, 3, 4, 5, 6, 7, 8},    // one step behind the filler
      {kHeld},                        // never in time: the filler hashes everything
  };
  for (const auto& steps : plans) {
    for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{64},
                                                   std::vector<std::size_t>{64, 1, 63, 17}}) {
      SCOPED_TRACE(::testing::Message() << steps.size() << " steps, " << sizes.size() << " sizes");
      WorkerPlan plan(steps);
      BackgroundSha256 hasher(64, 4, true, plan.gate());
      hand_over(hasher, plan, bytes, sizes);
      EXPECT_EQ(hasher.finish_hex(), sha256_hex(bytes));
      plan.release();
    }
  }
}

TEST(BackgroundSha256, AStreamShorterThanABatchIsHashedWhole) {
  // The worker waits for a batch of pieces; the rest is the filler's to hash at the end.
  const std::string bytes = varied_bytes(5 * 100 + 7);
  for (std::size_t pieces : {2, 4, 8, 16}) {
    SCOPED_TRACE(pieces);
    BackgroundSha256 hasher(100, pieces, true);
    for (std::size_t length : {0, 1, 100, 101, 200, 300, 507}) {
      const std::string_view data = std::string_view(bytes).substr(0, length);
      EXPECT_EQ(background_digest(hasher, data, {100}), sha256_hex(data)) << length;
    }
  }
}

TEST(BackgroundSha256, AnAbandonedStreamEndsWithoutWaitingForItsHash) {
  const std::string bytes = varied_bytes(1024 * 1024);
  for (std::size_t handed_over : {0, 1, 4, 8}) {
    BackgroundSha256 hasher(131072, 8);
    for (std::size_t i = 0; i < handed_over; ++i) {
      std::span<char> piece = hasher.piece();
      std::memcpy(piece.data(), bytes.data() + i * piece.size(), piece.size());
      hasher.submit(piece.size());
    }
  }  // each destructor must return, whatever was still queued
}

}  // namespace
}  // namespace noxar::common

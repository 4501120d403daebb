#include "connection/downloads/piece_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/fatal.hpp"
#include "common/sha256.hpp"
#include "connection/downloads/downloads_fixture.hpp"
#include "fakes/deadline.hpp"

namespace noxar::connection {
namespace {

using testing_support::varied_bytes;

// What reached one file: its written bytes and the digest its finisher was given.
struct Landed {
  std::string written;
  std::string digest;
  int finished = 0;
};

// Hands `bytes` over as one file in pieces of the given sizes, cycling, and closes it; `each`
// runs after every piece.
PiecePipeline::FileId pass(PiecePipeline& pipeline, Landed& landed, std::string_view bytes,
                           const std::vector<std::size_t>& sizes,
                           const std::function<void(std::size_t)>& each = {}) {
  const auto file = pipeline.open([&landed](std::string_view piece) -> Status {
    landed.written.append(piece);
    return {};
  });
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    std::span<char> piece = pipeline.piece();
    const std::size_t size = std::min({sizes[i % sizes.size()], piece.size(), bytes.size() - at});
    std::memcpy(piece.data(), bytes.data() + at, size);
    pipeline.submit(file, size);
    at += size;
    if (each) each(i + 1);
  }
  pipeline.close(file, [&landed](const common::Sha256Digest& digest) -> Status {
    landed.digest = common::digest_hex(digest);
    ++landed.finished;
    return {};
  });
  return file;
}

struct Layout {
  const char* name;
  PipelineLayout layout;
};

const Layout kLayouts[] = {
    {"on the receiving thread", {0, false}},
    {"one worker hashing", {1, true}},
    {"one worker writing and hashing", {1, false}},
    {"three workers", {3, false}},
};

TEST(PiecePipeline, EveryLayoutGivesEachFileItsBytesAndDigest) {
  const std::string bytes = varied_bytes(3 * 1024 * 1024 + 17);
  struct File {
    std::size_t length;
    std::vector<std::size_t> sizes;  // cycled through
  } files[] = {
      {0, {64}},
      {55, {64}},  // the padding's length field still fits the one block
      {56, {64}},  // it no longer does
      {65, {1}},
      {1000, {55, 1, 100, 63}},  // pieces that end inside blocks
      {bytes.size(), {131072}},
      {bytes.size(), {131072, 1, 4095}},
      {7, {64}},
  };
  for (const auto& [name, layout] : kLayouts) {
    for (const std::size_t pieces : {2, 4, 32}) {
      SCOPED_TRACE(::testing::Message() << name << ", " << pieces << " buffers");
      PiecePipeline pipeline(131072, pieces, layout);
      // All files are in flight together, as downloads are, and each is settled in turn.
      std::vector<Landed> landed(std::size(files));
      std::vector<PiecePipeline::FileId> ids;
      for (std::size_t i = 0; i < std::size(files); ++i) {
        // Each file starts at another offset, so two files never carry the same bytes.
        const std::string_view data = std::string_view(bytes).substr(i, files[i].length);
        ids.push_back(pass(pipeline, landed[i], data, files[i].sizes));
      }
      for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(i);
        const std::string_view data = std::string_view(bytes).substr(i, files[i].length);
        ASSERT_TRUE(pipeline.wait(ids[i]).ok());
        EXPECT_TRUE(landed[i].written == data) << landed[i].written.size() << " bytes written";
        EXPECT_EQ(landed[i].digest, common::sha256_hex(data));
        EXPECT_EQ(landed[i].finished, 1);
      }
    }
  }
}

// Holds the workers before their steps: before the n-th step taken by any worker it waits until
// the receiver has handed over plan[n] pieces; past the plan, or once released, they run freely.
class WorkerPlan {
 public:
  explicit WorkerPlan(std::vector<std::size_t> plan) : plan_(std::move(plan)) {}

  PiecePipeline::WorkerGate gate() {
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

// A worker that is late when every buffer is queued costs the receiver the oldest piece, not the
// rest of the file: once it runs again it takes every piece still queued.
TEST(PiecePipeline, AFullRingCostsTheReceiverOnlyTheOldestPiece) {
  const std::string bytes = varied_bytes(7 * 64);
  WorkerPlan plan({kHeld});
  PiecePipeline pipeline(64, 4, {1, true}, plan.gate());
  Landed landed;
  // 7 pieces into 4 buffers: the receiver hashed 3.
  const auto file = pass(pipeline, landed, bytes, {64}, [&](std::size_t n) { plan.handed_over(n); });
  plan.release();
  EXPECT_TRUE(noxar_test::eventually([&] { return plan.passed() >= 5; }))
      << "the worker took " << plan.passed() << " of the 4 queued pieces and the finish";
  ASSERT_TRUE(pipeline.wait(file).ok());
  EXPECT_EQ(plan.passed(), 5u);
  EXPECT_EQ(landed.digest, common::sha256_hex(bytes));
}

// Whichever thread takes each step, the pieces enter each file and its digest once each and in
// order.
TEST(PiecePipeline, EveryForcedInterleavingGivesEachFileItsBytes) {
  const std::vector<std::string> files = {varied_bytes(40 * 64, 1), varied_bytes(0, 2),
                                          varied_bytes(7 * 64 + 3, 3), varied_bytes(1, 4)};
  const std::vector<std::vector<std::size_t>> plans = {
      {},                           // free
      {9},                          // late for the first step: the buffers fill over and over
      {2, 2, 9, 9, 9, 20, 21, 30},  // late again and again, mid-stream
      {0, 1, 2, 3, 4, 5, 6, 7, 8},  // one step behind the receiver
      {kHeld},                      // never in time: the receiver does everything
  };
  for (const bool write_on_receiver : {true, false}) {
    for (const auto& steps : plans) {
      for (const std::vector<std::size_t>& sizes :
           {std::vector<std::size_t>{64}, std::vector<std::size_t>{64, 1, 63, 17}}) {
        SCOPED_TRACE(::testing::Message() << steps.size() << " steps, " << sizes.size()
                                          << " sizes, writes on the receiver: "
                                          << write_on_receiver);
        WorkerPlan plan(steps);
        PiecePipeline pipeline(64, 4, {2, write_on_receiver}, plan.gate());
        std::vector<Landed> landed(files.size());
        std::vector<PiecePipeline::FileId> ids;
        std::size_t handed_over = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
          ids.push_back(pass(pipeline, landed[i], files[i], sizes,
                             [&](std::size_t) { plan.handed_over(++handed_over); }));
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
          ASSERT_TRUE(pipeline.wait(ids[i]).ok());
          EXPECT_TRUE(landed[i].written == files[i]) << i;
          EXPECT_EQ(landed[i].digest, common::sha256_hex(files[i])) << i;
        }
        plan.release();
      }
    }
  }
}

// A failed write ends its file with the write's text and no finisher; its buffers come back, so
// the files after it still flow through two buffers.
TEST(PiecePipeline, AFailedWriteEndsOnlyItsFile) {
  const std::string bytes = varied_bytes(10 * 64);
  for (const auto& [name, layout] : kLayouts) {
    SCOPED_TRACE(name);
    PiecePipeline pipeline(64, 2, layout);
    int writes = 0;
    bool finished = false;
    const auto failing = pipeline.open([&writes](std::string_view) -> Status {
      return ++writes == 2 ? fail("Save download: No space left on device") : Status{};
    });
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
      std::memcpy(pipeline.piece().data(), bytes.data() + at, 64);
      pipeline.submit(failing, 64);
    }
    pipeline.close(failing, [&finished](const common::Sha256Digest&) -> Status {
      finished = true;
      return {};
    });
    Landed after;
    const auto next = pass(pipeline, after, bytes, {64});
    Status outcome = pipeline.wait(failing);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Save download: No space left on device");
    EXPECT_FALSE(finished);
    EXPECT_EQ(writes, 2) << "pieces after the failure were still written";
    ASSERT_TRUE(pipeline.wait(next).ok());
    EXPECT_EQ(after.digest, common::sha256_hex(bytes));
  }
}

// A step that throws (a failed check, memory running out) fails its file, wherever it ran; the
// next file is unharmed.
TEST(PiecePipeline, AThrowingStepFailsItsFileNotTheProcess) {
  const std::string bytes = varied_bytes(10 * 64);
  struct Throw {
    const char* what;
    std::function<void()> raise;
    std::string error;
  } throws[] = {
      {"a failed check", [] { NOXAR_CHECK(false, "piece out of order"); }, "piece out of order"},
      {"no memory", [] { throw std::bad_alloc(); }, "Out of memory"},
  };
  const FatalHook previous = take_fatal_hook();
  set_fatal_hook([](const FatalInfo&) {});  // the check's report is not this test's matter
  for (const auto& [name, layout] : kLayouts) {
    for (const Throw& t : throws) {
      for (const bool in_finisher : {false, true}) {
        SCOPED_TRACE(::testing::Message() << name << ", " << t.what << (in_finisher ? ", finisher" : ", writer"));
        PiecePipeline pipeline(64, 2, layout);
        int writes = 0;
        const auto failing = pipeline.open([&](std::string_view) -> Status {
          if (!in_finisher && ++writes == 3) t.raise();
          return {};
        });
        for (std::size_t at = 0; at < bytes.size(); at += 64) {
          std::memcpy(pipeline.piece().data(), bytes.data() + at, 64);
          pipeline.submit(failing, 64);
        }
        pipeline.close(failing, [&](const common::Sha256Digest&) -> Status {
          t.raise();
          return {};
        });
        Landed after;
        const auto next = pass(pipeline, after, bytes, {64});
        Status outcome = pipeline.wait(failing);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), t.error);
        ASSERT_TRUE(pipeline.wait(next).ok());
        EXPECT_EQ(after.digest, common::sha256_hex(bytes));
      }
    }
  }
  set_fatal_hook(previous);
}

// A file given up lets go at once of what its steps hold (the temporary file) and runs no
// finisher; its buffers serve the next file.
TEST(PiecePipeline, AnAbandonedFileLetsGoAtOnceAndFreesItsBuffers) {
  const std::string bytes = varied_bytes(6 * 64);
  for (const auto& [name, layout] : kLayouts) {
    for (const std::size_t handed_over : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << name << ", " << handed_over << " pieces");
      auto held = std::make_shared<int>(0);
      WorkerPlan plan({kHeld});  // the queued pieces stay queued
      PiecePipeline pipeline(64, 2, layout, plan.gate());
      const auto abandoned = pipeline.open([held](std::string_view) { return Status{}; });
      for (std::size_t i = 0; i < handed_over; ++i) {
        std::memcpy(pipeline.piece().data(), bytes.data() + i * 64, 64);
        pipeline.submit(abandoned, 64);
      }
      pipeline.abandon(abandoned);
      EXPECT_EQ(held.use_count(), 1) << "the abandoned file's writer is still held";
      plan.release();
      Landed next;
      ASSERT_TRUE(pipeline.wait(pass(pipeline, next, bytes, {64})).ok());
      EXPECT_EQ(next.digest, common::sha256_hex(bytes));
    }
  }
}

// Files still in flight when the pipeline goes: it returns, and nothing they hold is kept.
TEST(PiecePipeline, GoingWithFilesInFlightLetsGoOfThem) {
  const std::string bytes = varied_bytes(20 * 64);
  for (const auto& [name, layout] : kLayouts) {
    for (const std::size_t files : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << name << ", " << files << " files");
      auto held = std::make_shared<int>(0);
      {
        PiecePipeline pipeline(64, 4, layout);
        for (std::size_t f = 0; f < files; ++f) {
          const auto file = pipeline.open([held](std::string_view) { return Status{}; });
          for (std::size_t at = 0; at < bytes.size(); at += 64) {
            std::memcpy(pipeline.piece().data(), bytes.data() + at, 64);
            pipeline.submit(file, 64);
          }
          pipeline.close(file, [held](const common::Sha256Digest&) { return Status{}; });
        }
      }
      EXPECT_EQ(held.use_count(), 1) << "a dropped file's writer or finisher is still held";
    }
  }
}

}  // namespace
}  // namespace noxar::connection

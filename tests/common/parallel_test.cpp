/*
 * Checks that for_each_index hands out work completely and in parallel, and that thread counts
 * respect the CPUs this process may use. The parallel test proves overlap by making calls wait for
 * one another, under a watchdog in case they never meet. The affinity test narrows one thread's
 * CPU mask and compares the count seen there with the count outside.
 */
#include "common/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fakes/deadline.hpp"

namespace noxar::common {
namespace {

TEST(ForEachIndex, EveryIndexRunsExactlyOnce) {
  struct Case {
    std::size_t count;
    unsigned threads;
  };
  // Covers no work, a single item, one thread, zero threads, more threads than items, and enough
  // items to share out.
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{7, 0}, Case{3, 8}, Case{1000, 8}}) {
    SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads));
    std::vector<std::atomic<int>> runs(c.count);
    for_each_index(c.count, c.threads, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(ForEachIndex, WorkRunsSideBySideAndOnTheCallersThread) {
  // Every call waits until all four have started: one thread alone would never get past it.
  std::latch started(4);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  noxar_test::Watchdog watchdog("four calls side by side");
  for_each_index(4, 4, [&](std::size_t) {
    {
      // The mutex is released before the latch wait; holding it would keep the other calls from
      // ever arriving.
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    started.arrive_and_wait();
  });
  EXPECT_EQ(threads.size(), 4u);
  // Four distinct threads with the caller among them means three helpers did the rest.
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
}

TEST(HashingThreads, StaysWithinTheCapAndTheCpusThisProcessMayUse) {
  EXPECT_GE(hashing_threads(), 1u);
  EXPECT_LE(hashing_threads(), 8u);
  EXPECT_LE(hashing_threads(), usable_cores());
  EXPECT_EQ(hashing_threads(1), 1u);
  EXPECT_EQ(hashing_threads(0), 1u);
}

TEST(UsableCores, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  // CPU 0 may be outside the mask, so the first allowed one is searched for.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  // On a thread of its own, so the test's other threads keep their CPUs.
  unsigned seen = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // A failure here leaves only the lambda; seen then stays 0 and the check after the join fails
    // too.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    seen = usable_cores();
  }).join();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
}

}  // namespace
}  // namespace noxar::common

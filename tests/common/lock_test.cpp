/*
 * Checks locks that become poisoned when an exception leaves the scope of their guard, and the
 * process-wide hook that runs when a check fails, before Panic reaches the caller. A poisoned lock
 * can still be taken and its value reached, but ordinary guards test false from then on. The lock
 * tests use failed checks as one source of exceptions, which is why they run with a silent hook.
 * Since the hook is shared by the whole process, tests that install one put the default back at
 * the end.
 */
#include "common/lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/fatal.hpp"
#include "fakes/deadline.hpp"

namespace noxar {
namespace {

// Replaces the hook for the length of one test, so checks that fail on purpose do not write to
// standard error.
class SilentFatalHook : public testing::Test {
 protected:
  void SetUp() override {
    set_fatal_hook([](const FatalInfo&) {});
  }
  // GoogleTest calls this even after a failed assertion in the test body, so the silent hook does
  // not leak into later tests.
  void TearDown() override { set_fatal_hook(default_fatal_hook()); }
};

using PoisonableLock = SilentFatalHook;

TEST_F(PoisonableLock, PanicWhileHeldBreaksTheLock) {
  Poisonable<int> value(1);
  // The guard has to live inside the throwing block, so that unwinding destroys it while the
  // exception is in flight. The write of 2 before the failure is not rolled back.
  EXPECT_THROW(
      {
        auto guard = value.lock();
        *guard = 2;
        NOXAR_CHECK(false, "holder failed");
      },
      Panic);
  EXPECT_TRUE(value.is_poisoned());
  {
    // Each guard gets its own scope, because the next lock on the same thread needs the previous
    // one released.
    auto guard = value.lock();
    EXPECT_FALSE(guard);
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 2);  // still reachable for whoever takes it over
  }
  {
    auto guard = value.lock_ignoring_poison();
    // This guard tests true although the lock is still poisoned. Using it does not repair the
    // lock, as the check after the scope shows.
    EXPECT_TRUE(guard);
    *guard = 3;
  }
  EXPECT_TRUE(value.is_poisoned());
  // There are two answers here: the optional says whether the lock was free, the guard inside it
  // whether the lock is whole.
  auto again = value.try_lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
}

TEST_F(PoisonableLock, AnyExceptionThroughTheHolderBreaksIt) {
  PoisonableMutex mutex;
  std::thread worker([&] {
    // The exception is caught inside the thread, since one that leaves a thread function ends the
    // process.
    try {
      auto guard = mutex.lock();
      throw std::runtime_error("io");
    } catch (const std::runtime_error&) {
    }
  });
  noxar_test::join_within(worker, "the failing holder");
  EXPECT_TRUE(mutex.is_poisoned());
}

TEST_F(PoisonableLock, OrdinaryReleaseAndGuardsTakenDuringUnwindingKeepItWhole) {
  Poisonable<int> value;
  { auto guard = value.lock(); }
  EXPECT_FALSE(value.is_poisoned());

  // A guard taken and released inside a destructor that runs while an exception unwinds did not
  // fail while holding the lock.
  struct Cleanup {
    Poisonable<int>& value;
    // The exception is already in flight when this lock is taken. Asking at release only whether
    // some exception is active would poison the lock wrongly.
    ~Cleanup() {
      auto guard = value.lock();
      *guard = 7;
    }
  };
  try {
    Cleanup cleanup{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_EQ(*value.lock(), 7);
}

TEST_F(PoisonableLock, TryLockReportsAHeldLock) {
  PoisonableMutex mutex;
  auto held = mutex.lock();
  // Starts empty, so a thread that never stored its answer is not mistaken for a refused lock.
  std::optional<bool> got;
  // Tried from a second thread, because the owner of a standard mutex may not try to lock it
  // again.
  std::thread other([&] { got = mutex.try_lock().has_value(); });
  noxar_test::join_within(other, "the other locker");
  EXPECT_EQ(got, false);
}

TEST(FatalHook, ChainedHooksRunInOrderAndThePanicCarriesTheMessage) {
  std::vector<std::string> calls;
  set_fatal_hook([&](const FatalInfo& info) { calls.push_back("first:" + info.message); });
  // Takes the first hook out of the slot, so that the second can call it and form a chain.
  FatalHook previous = take_fatal_hook();
  set_fatal_hook([&, previous](const FatalInfo& info) {
    calls.push_back("second:" + std::to_string(info.line));
    previous(info);
  });
  // The check must stay exactly two lines below this one; a line added in between breaks the
  // comparison.
  const int line = __LINE__ + 2;
  try {
    NOXAR_CHECK(1 + 1 == 3, "arithmetic broke");
    FAIL() << "no panic";
  } catch (const Panic& panic) {
    EXPECT_STREQ(panic.what(), "arithmetic broke");
    EXPECT_EQ(panic.info().line, line);
    // Relative to the repository: a panic line never names the build machine's folders.
    const std::string file = panic.info().file;
    EXPECT_NE(file.front(), '/') << file;
    EXPECT_EQ(file.find(NOXAR_SOURCE_DIR), std::string::npos) << file;
    EXPECT_TRUE(file.ends_with("tests/common/lock_test.cpp")) << file;
  }
  // The hook installed last runs first and then calls the one it replaced.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"second:" + std::to_string(line), "first:arithmetic broke"}));
  // The installed hook refers to local variables, so it has to go before they do.
  set_fatal_hook(default_fatal_hook());
}

TEST(FatalHook, ACheckFailingInsideTheHookDoesNotRunItAgain) {
  int calls = 0;
  set_fatal_hook([&](const FatalInfo&) {
    ++calls;
    NOXAR_CHECK(false, "hook broke");
  });
  testing::internal::CaptureStderr();
  try {
    // The hook's own check fails while "first" is being handled. That inner failure skips the
    // hook, goes to standard error and is the Panic the caller receives, so calls stays at 1.
    raise_fatal("src/x.cpp", 3, "first");
    FAIL() << "no panic";
  } catch (const Panic& panic) {
    EXPECT_STREQ(panic.what(), "hook broke");
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hook broke"), std::string::npos);
  EXPECT_EQ(calls, 1);
  // The hook runs again for the next failure.
  EXPECT_THROW(raise_fatal("src/x.cpp", 4, "second"), Panic);
  EXPECT_EQ(calls, 2);
  set_fatal_hook(default_fatal_hook());
}

TEST(FatalHook, DefaultHookWritesToStandardError) {
  set_fatal_hook(take_fatal_hook());  // whatever is installed, the slot starts from the default
  testing::internal::CaptureStderr();
  EXPECT_THROW(raise_fatal("src/x.cpp", 12, "bad state"), Panic);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fatal internal error at src/x.cpp:12: bad state\n");
}

}  // namespace
}  // namespace noxar

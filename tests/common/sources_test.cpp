/*
 * Exercises the replaceable sources of time, randomness and environment variables, both the real
 * ones and their test doubles. The doubles must be predictable: a manual clock moves only when
 * told to, and seeded random bytes repeat. The real ones, together with the fatal hook, must also
 * keep working while the process is shutting down, which is tested in child processes that use
 * them from an exit handler. A stop signal links the clocks to threads that need to end a wait
 * early.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/fatal.hpp"
#include "common/random.hpp"
#include "fakes/deadline.hpp"

namespace noxar {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesBothClocksAtOnce) {
  ManualClock clock(Clock::SystemTime(10s));
  const auto start = clock.now_monotonic();
  clock.sleep_for(60s);
  clock.sleep_for(750ms);
  EXPECT_EQ(clock.now_monotonic() - start, 60750ms);
  EXPECT_EQ(unix_seconds(clock), 70u);  // 70.75 s, the fraction dropped
  EXPECT_EQ(unix_millis(clock), 70750u);
  EXPECT_EQ(clock.slept(), 60750ms);

  // One thread sleeps and the other advances, each 1000 times by 1 ms. A lost update would leave
  // the total short of 60750 + 2000 = 62750 ms.
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) clock.sleep_for(1ms);
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) clock.advance(1ms);
  });
  noxar_test::join_within(a, "sleeping thread");
  noxar_test::join_within(b, "advancing thread");
  EXPECT_EQ(clock.now_monotonic() - start, 62750ms);
}

TEST(ManualClock, TimesBefore1970ReadAsZero) {
  // The readers return unsigned numbers, so a negative time has to be held at zero instead of
  // wrapping to a huge value.
  ManualClock clock(Clock::SystemTime(-5s));
  EXPECT_EQ(unix_seconds(clock), 0u);
  clock.set_system(Clock::SystemTime(1'700'000'000s));
  EXPECT_EQ(unix_seconds(clock), 1'700'000'000u);
}

// Threads that outlive main() (detached watchers, late pool work, a failed check) use these while
// static objects are destroyed; an exit handler registered before their first use runs after
// any static destructor they would have, which is when such a thread would call them.
TEST(ProcessWideSources, OutliveTheDestructionOfStatics) {
  // In this style the child starts the test program afresh instead of continuing a fork, so
  // sources used by earlier tests are not already set up in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    // Plain function pointers, because std::atexit accepts nothing that carries captures.
    void (*first_use)();
    void (*at_exit)();
  };
  const Case cases[] = {
      {"clock", [] { (void)system_clock().now_monotonic(); },
       [] { std::_Exit(system_clock().now_system().time_since_epoch().count() > 0 ? 0 : 2); }},
      {"environment", [] { (void)process_environment().get("PATH"); },
       [] { std::_Exit(process_environment().get("PATH") ? 0 : 2); }},
      {"random",
       [] {
         std::array<std::uint8_t, 4> bytes{};
         (void)os_random().fill(bytes);
       },
       [] {
         std::array<std::uint8_t, 4> bytes{};
         std::_Exit(os_random().fill(bytes).ok() ? 0 : 2);
       }},
      {"fatal hook",
       [] {
         // The hook owns heap state, so a slot destroyed too early would take the string with it.
         auto seen = std::make_shared<std::string>("hook state");
         set_fatal_hook([seen](const FatalInfo&) {
           if (*seen != "hook state") std::_Exit(2);
         });
       },
       [] {
         try {
           raise_fatal("late.cpp", 1, "after main");
         } catch (const Panic&) {
           std::_Exit(0);
         }
         std::_Exit(2);
       }},
  };
  for (const Case& c : cases) {
    // Exit codes tell the outcomes apart. The handler ends the child with 0 if the source still
    // works and 2 if it does not; 1 remains only if the handler never ends the process itself.
    EXPECT_EXIT(
        {
          std::atexit(c.at_exit);
          c.first_use();
          std::exit(1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(StopSignal, EndsRealWaitsEarlyAndLetsScriptedClocksRunThrough) {
  StopSignal stop;
  ManualClock manual;
  // False means the full time passed without a stop. The manual clock gets there at once by adding
  // 60 s.
  EXPECT_FALSE(manual.sleep_for_unless_stopped(60s, stop));
  EXPECT_EQ(manual.slept(), 60s);

  // The request may come before or during the wait below; both must end it early.
  std::thread stopper([&] { stop.request_stop(); });
  {
    noxar_test::Watchdog watchdog("a stopped wait on the system clock");
    // The wait is far longer than any test run, so only the stop can end it in time.
    EXPECT_TRUE(system_clock().sleep_for_unless_stopped(24h, stop));
  }
  noxar_test::join_within(stopper, "the stopping thread");
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_TRUE(manual.sleep_for_unless_stopped(60s, stop));
  EXPECT_EQ(manual.slept(), 60s);  // a stopped thread does not sleep at all
}

TEST(RandomSources, FakesAreRepeatableOrFailing) {
  // Two sources share seed 7 and must agree; the one with seed 8 must differ.
  std::array<std::uint8_t, 16> a{}, b{}, c{};
  FakeRandom one(7), two(7), other(8);
  ASSERT_TRUE(one.fill(a).ok());
  ASSERT_TRUE(two.fill(b).ok());
  ASSERT_TRUE(other.fill(c).ok());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);

  FailingRandom failing("no entropy");
  const auto status = failing.fill(a);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "no entropy");

  std::array<std::uint8_t, 32> x{}, y{};
  ASSERT_TRUE(os_random().fill(x).ok());
  ASSERT_TRUE(os_random().fill(y).ok());
  // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equality means the source
  // repeats itself.
  EXPECT_NE(x, y);
}

TEST(Environments, FakeAndProcessEnvironment) {
  FakeEnvironment env{{"HOME", "/home/p"}};
  EXPECT_EQ(env.get("HOME"), "/home/p");
  env.set("SteamAppId", "489830");
  EXPECT_EQ(env.get("SteamAppId"), "489830");
  env.unset("SteamAppId");
  EXPECT_EQ(env.get("SteamAppId"), std::nullopt);

  Environment& process = process_environment();
  // This changes the real environment of the test process, so the variable is removed again below.
  process.set("NOXAR_TEST_VARIABLE", "1");
  EXPECT_EQ(process.get("NOXAR_TEST_VARIABLE"), "1");
  process.unset("NOXAR_TEST_VARIABLE");
  EXPECT_EQ(process.get("NOXAR_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace noxar

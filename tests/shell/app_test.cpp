/*
 * Covers what the app handle offers its callers: managed state looked up by type, web addresses
 * passed to an opener, and events sent to a sink. App::for_tests takes the sink first and the
 * opener third, so each test plugs in only what it observes. Copies of the handle share these
 * parts, which the threaded tests rely on.
 */
#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/deadline.hpp"

namespace noxar::shell {
namespace {

struct Session {
  int value = 0;
};
struct Reports {
  std::string root;
};

TEST(ManagedState, KeyedByTypeAndSecondRegistrationRefused) {
  App app = App::for_tests();
  EXPECT_EQ(app.state<Session>(), nullptr);

  auto first = std::make_shared<Session>(Session{1});
  EXPECT_TRUE(app.manage(first));
  // The refused registration must leave the first object in place: the value read below is 1, not
  // 2.
  EXPECT_FALSE(app.manage(std::make_shared<Session>(Session{2})));
  EXPECT_TRUE(app.manage(std::make_shared<Reports>(Reports{"r"})));

  // Every copy of the handle sees the same states, from any thread.
  App copy = app;
  // Written by the reader thread and read here only after the join, so the two accesses cannot
  // race.
  std::shared_ptr<Session> seen;
  std::thread reader([&] { seen = copy.state<Session>(); });
  noxar_test::join_within(reader, "the reading thread");
  EXPECT_EQ(seen, first);
  EXPECT_EQ(seen->value, 1);
  EXPECT_EQ(app.state<Reports>()->root, "r");
}

TEST(OpenUrl, OnlyWebAddressesReachTheBrowser) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://x", true},
      {"http://example.org/path?q=1", true},
      {"https://noxar.example/launcher-login.php?state=a&lang=de", true},
      {"http://", false},
      {"https://", false},
      {"https://\nx", false},
      {"file:///x", false},
      {"mailto:a@b", false},
      {"javascript:alert(1)", false},
      {"HTTPS://x", false},
      {" https://x", false},
      {"httpx://x", false},
      {"ftp://x", false},
      {"", false},
  };
  std::vector<std::string> launched;
  App app = App::for_tests(nullptr, nullptr, [&](const std::string& url) {
    launched.push_back(url);
    return true;
  });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(app.open_url(c.url), c.opened) << c.url;
    // The predicate and the opening call must agree on each address.
    EXPECT_EQ(is_openable_url(c.url), c.opened) << c.url;
    if (c.opened) expected.push_back(c.url);
  }
  // Shows that refused addresses never reached the opener, which the return value alone would not
  // prove.
  EXPECT_EQ(launched, expected);
}

TEST(OpenUrl, LaunchFailureIsReported) {
  App failing = App::for_tests(nullptr, nullptr, [](const std::string&) { return false; });
  EXPECT_FALSE(failing.open_url("https://x"));
  // Without an opener even a valid address reports failure.
  App without = App::for_tests();
  EXPECT_FALSE(without.open_url("https://x"));
}

TEST(Events, WorkerEventsAreRecordedInOrderPerThread) {
  auto events = std::make_shared<RecordingEvents>();
  App app = App::for_tests(events);
  constexpr int kCount = 200;
  auto worker = [app](std::string name) {
    for (int i = 0; i < kCount; ++i) app.emit(name, JsonValue{{"seq", i}});
  };
  std::thread a(worker, "server-preparation"), b(worker, "game-lifecycle");
  noxar_test::join_within(a, "the first thread");
  noxar_test::join_within(b, "the second thread");
  app.emit("crash-reports-updated", nullptr);

  const auto got = events->events();
  // Two threads of 200 events and one final event make 401. This must stop the test on a mismatch,
  // because the loop and back() below rely on it.
  ASSERT_EQ(got.size(), 2u * kCount + 1);
  int next_a = 0, next_b = 0;
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    // The threads may interleave in any way, so each name has its own counter and only the order
    // within a thread is checked.
    int& next = got[i].name == "server-preparation" ? next_a : next_b;
    EXPECT_EQ(got[i].payload["seq"], next++) << got[i].name;
  }
  EXPECT_EQ(next_a, kCount);
  EXPECT_EQ(next_b, kCount);
  EXPECT_EQ(got.back().name, "crash-reports-updated");
  EXPECT_TRUE(got.back().payload.is_null());
}

}  // namespace
}  // namespace noxar::shell

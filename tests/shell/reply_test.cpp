/*
 * Checks that a Reply delivers at most one outcome, and only on the main thread, however many
 * copies or threads answer it. ManualMainThread keeps queued work until run_pending() is called,
 * so a test can look at the state between the answer and its delivery.
 */
#include "shell/reply.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/deadline.hpp"
#include "shell/main_thread.hpp"

namespace noxar::shell {
namespace {

struct Delivered {
  std::vector<Outcome> outcomes;
  std::vector<std::thread::id> threads;
};

// The callback keeps a reference to `into`, which must outlive each copy of the reply and the
// pending deliveries.
Reply recording_reply(std::shared_ptr<ManualMainThread> main, Delivered& into) {
  return Reply(main, [&into](Outcome o) {
    into.outcomes.push_back(std::move(o));
    into.threads.push_back(std::this_thread::get_id());
  });
}

TEST(Reply, OnlyTheFirstAnswerOfAnyCopyIsDelivered) {
  auto main = std::make_shared<ManualMainThread>();
  Delivered got;
  Reply reply = recording_reply(main, got);
  Reply copy = reply;
  // The copies share one answered state: this first answer through `copy` also closes `reply`.
  copy.ok(JsonValue{{"a", 1}});
  reply.err("too late");
  copy.ok(2);
  EXPECT_TRUE(reply.answered());
  main->run_pending();
  ASSERT_EQ(got.outcomes.size(), 1u);
  EXPECT_TRUE(got.outcomes[0].ok);
  EXPECT_EQ(got.outcomes[0].value, (JsonValue{{"a", 1}}));
}

TEST(Reply, ErrorTextIsDeliveredAsString) {
  auto main = std::make_shared<ManualMainThread>();
  Delivered got;
  recording_reply(main, got).err("Report not found");
  main->run_pending();
  ASSERT_EQ(got.outcomes.size(), 1u);
  EXPECT_FALSE(got.outcomes[0].ok);
  EXPECT_EQ(got.outcomes[0].value, JsonValue("Report not found"));
}

TEST(Reply, AnswersFromRacingWorkersReachTheMainThreadOnce) {
  auto main = std::make_shared<ManualMainThread>();
  Delivered got;
  Reply reply = recording_reply(main, got);
  std::vector<std::thread> workers;
  // Even workers fail and odd ones succeed. Which comes first is open, so only the number of
  // outcomes and the delivering thread are checked.
  for (int i = 0; i < 8; ++i)
    workers.emplace_back([reply, i] {
      if (i % 2)
        reply.ok(i);
      else
        reply.err("worker " + std::to_string(i));
    });
  for (auto& w : workers) noxar_test::join_within(w, "an answering thread");
  // Nothing is delivered on a worker: only the main thread runs the delivery.
  EXPECT_TRUE(got.outcomes.empty());
  main->run_pending();
  ASSERT_EQ(got.outcomes.size(), 1u);
  EXPECT_EQ(got.threads[0], std::this_thread::get_id());
}

TEST(Reply, UnansweredReplyDeliversNothing) {
  auto main = std::make_shared<ManualMainThread>();
  Delivered got;
  { Reply reply = recording_reply(main, got); }
  // Zero tasks run: dropping the last copy unanswered queues nothing, not even an error.
  EXPECT_EQ(main->run_pending(), 0);
  EXPECT_TRUE(got.outcomes.empty());
}

}  // namespace
}  // namespace noxar::shell

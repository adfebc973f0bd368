/*
 * Checks that pool jobs blocked on one another still run, that a throwing job reaches its failure
 * callback, that a responder keeps only its first answer, and that header names match in any
 * letter case.
 */
#include "framework/command.hpp"
#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

TEST(BlockingPool, JobsThatWaitOnEachOtherStillAllRun) {
  framework::BlockingPool pool(8);
  std::latch all_started(4);
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.spawn([&] {
      all_started.count_down();
      all_started.wait();  // deadlocks unless the pool gave each job its own thread
      ++done;
    });
  }
  while (done.load() < 4) std::this_thread::yield();
  EXPECT_EQ(done.load(), 4);
}

TEST(BlockingPool, AThrowingJobIsReportedNotFatal) {
  framework::BlockingPool pool;
  std::promise<std::string> failure;
  pool.spawn([] { throw std::runtime_error("boom"); },
             [&](std::string why) { failure.set_value(std::move(why)); });
  // Blocks until a pool thread has called the callback, so the locals it captures are still alive
  // at that point.
  EXPECT_EQ(failure.get_future().get(), "task panicked: boom");
}

TEST(Responder, AnswersOnceAndHeadersIgnoreCase) {
  int answers = 0;
  framework::Responder r([&](framework::Answer a) {
    ++answers;
    EXPECT_TRUE(a.has_value());
  });
  r.resolve(nullptr);
  // Comes second and is dropped; if it got through, the callback would see an error and count two.
  r.reject("late");
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(r.answered());

  framework::Headers h{{"X-Language", "de"}};
  ASSERT_NE(h.find("x-language"), nullptr);
  EXPECT_EQ(*h.find("X-LANGUAGE"), "de");
  EXPECT_EQ(h.find("x-prompt"), nullptr);
}

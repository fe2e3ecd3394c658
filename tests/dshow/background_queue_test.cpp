// The queue of background tasks: order, tickets, a full queue holding the caller back, the end.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "dshow/graph/background_task.h"

namespace kelvane::dshow {
namespace {

TEST(BackgroundQueue, TasksRunInOrderAndATicketMeansItsTaskAndThoseBeforeHaveRun) {
  // The capacity of 3 is far below the 20 tasks started, so this loop also goes through waits on a
  // full queue, and the tickets must still come out one apart.
  BackgroundQueue queue(3);
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::uint64_t> tickets;
  for (int i = 0; i < 20; ++i)
    tickets.push_back(queue.Start([&, i] {
      // The tasks may run on another thread, so `ran` is touched only under the mutex, both here
      // and in the checks below.
      std::lock_guard lock(mutex);
      ran.push_back(i);
    }));
  for (std::size_t i = 1; i < tickets.size(); ++i) EXPECT_EQ(tickets[i], tickets[i - 1] + 1);
  // Waiting on the tenth ticket promises only that tasks 0 to 9 have run. Later tasks may already
  // have run too, hence ASSERT_GE and not an exact size.
  queue.WaitFor(tickets[9]);
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(ran.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
  queue.WaitAll();
  std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(BackgroundQueue, AFullQueueHoldsTheCallerBackUntilATaskEnds) {
  BackgroundQueue queue(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool secondRan = false;
  // This task blocks until `release` is set, so it holds one of the queue's two places.
  queue.Start([released] { released.wait(); });
  queue.Start([&secondRan] { secondRan = true; });
  // Two tasks wait or run: the third is queued only once the first has ended.
  std::future<std::uint64_t> third = std::async(std::launch::async, [&queue] { return queue.Start([] {}); });
  // With no ticket after 100 ms, Start is taken to be held back by the full queue.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  const std::uint64_t ticket = third.get();
  // The ticket of the third task covers every task before it, so `secondRan` can be read without a
  // race.
  queue.WaitFor(ticket);
  EXPECT_TRUE(secondRan);
}

TEST(BackgroundQueue, TasksStillQueuedRunBeforeTheQueueGoes) {
  int ran = 0;
  {
    BackgroundQueue queue(4);
    // The queue is destroyed right after the fourth Start, while tasks may still be pending. A
    // count of 4 shows that they run before it goes.
    for (int i = 0; i < 4; ++i) queue.Start([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 4);
}

}  // namespace
}  // namespace kelvane::dshow

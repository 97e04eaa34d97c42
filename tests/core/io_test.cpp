// The event loop and its fibers: timers in order, a socket that wakes the fiber waiting on it
// (or its deadline), work finished on another thread handed back, and fibers reused.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/io/loop.h"
#include "framework/io/wait.h"
#include "tests/support/on_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test_support::OnOneLoop;

TEST(IoTest, SleepingFibersWakeInTheOrderOfTheirTimes) {
  std::vector<int> order;
  std::vector<std::function<void()>> bodies;
  for (const int ms : {60, 10, 40, 20, 0}) {
    bodies.emplace_back([&order, ms] {
      fw::io::SleepFor(milliseconds(ms));
      order.push_back(ms);
    });
  }
  const auto start = Clock::now();
  OnOneLoop(bodies);
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 40, 60}));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));  // side by side, not one after another
}

TEST(IoTest, ASocketWakesTheFiberWaitingOnItOrItsDeadlinePasses) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  unsigned woken = 99;
  unsigned timed_out = 99;
  OnOneLoop({
      [&] {
        fw::io::FdWait wait(pair[0]);
        char byte = 0;
        // Nothing to read yet: a deadline of 50 ms passes.
        ASSERT_LT(::read(pair[0], &byte, 1), 0);
        timed_out = wait.Wait(fw::io::FdWait::kRead, Clock::now() + milliseconds(50));
        // The other fiber writes in the meantime of this wait.
        woken = wait.Wait(fw::io::FdWait::kRead, Clock::now() + milliseconds(5000));
        EXPECT_EQ(::read(pair[0], &byte, 1), 1);
      },
      [&] {
        fw::io::SleepFor(milliseconds(150));
        EXPECT_EQ(::write(pair[1], "x", 1), 1);
      },
  });
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(timed_out, 0u);
  EXPECT_EQ(woken, fw::io::FdWait::kRead);
}

TEST(IoTest, WorkDoneOnAnotherThreadResumesTheFiberAndTheLoopServesOthersMeanwhile) {
  int done_by_thread = 0;
  int ticks_while_waiting = 0;
  bool waiting = true;
  OnOneLoop({
      [&] {
        fw::io::Completion done;
        std::thread worker([&] {
          std::this_thread::sleep_for(milliseconds(200));
          done_by_thread = 1;
          done.Signal();
        });
        done.Wait();
        waiting = false;
        worker.join();
      },
      [&] {
        while (waiting) {
          fw::io::SleepFor(milliseconds(10));
          ++ticks_while_waiting;
        }
      },
  });
  EXPECT_EQ(done_by_thread, 1);
  EXPECT_GT(ticks_while_waiting, 5);
  // The same calls on a plain thread block it instead.
  fw::io::Completion plain;
  std::thread signaller([&] { plain.Signal(); });
  plain.Wait();
  signaller.join();
  EXPECT_EQ(fw::io::RunBlocking([] { return 7; }), 7);
}

TEST(IoTest, FibersAreReusedTaskAfterTask) {
  // Many short tasks, a few at a time: the loop keeps finished fibers for the next ones.
  std::vector<std::function<void()>> bodies;
  int ran = 0;
  for (int i = 0; i < 2000; ++i) {
    bodies.emplace_back([&ran, i] {
      if (i % 7 == 0) fw::io::SleepFor(milliseconds(1));
      ++ran;
    });
  }
  OnOneLoop(bodies);
  EXPECT_EQ(ran, 2000);
}

}  // namespace

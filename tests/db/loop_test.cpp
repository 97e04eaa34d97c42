// Statements sent from fibers of an event loop: a waiting statement parks its fiber, not the
// loop's thread; each loop has connections of its own, and a fiber waits in line for one no
// longer than the acquire bound; a server that stops answering fails each wait within its
// bound.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "framework/io/loop.h"
#include "framework/io/wait.h"
#include "tests/db/db_fixture.h"
#include "tests/support/env.h"
#include "tests/support/eventually.h"
#include "tests/support/mysql_pause.h"
#include "tests/support/on_loop.h"

namespace dbtest {
namespace {

using Clock = std::chrono::steady_clock;

using test_support::OnOneLoop;

class LoopTest : public DbTest {
 protected:
  static fw::db::Config LoopConfig(int connections) {
    fw::db::Config config = Shared().config;
    config.loop_pool_size = connections;
    return config;
  }
};

// Four statements of one loop run at once on four connections (the server is seen running all
// four together), and a timer of the same loop fires while they run (before any has finished).
TEST_F(LoopTest, StatementsOfOneLoopOverlapAndTheLoopServesOthersMeanwhile) {
  fw::db::Database pool(LoopConfig(4));
  std::vector<std::function<void()>> bodies;
  std::vector<bool> ok(4, false);
  int finished = 0;
  int finished_when_timer_fired = -1;
  for (int i = 0; i < 4; ++i) {
    bodies.emplace_back([&, i] {
      ok[i] = pool.Execute("SELECT SLEEP(0.4) AS overlapping").has_value();
      ++finished;
    });
  }
  bodies.emplace_back([&] {
    fw::io::SleepFor(std::chrono::milliseconds(20));
    finished_when_timer_fired = finished;
  });
  std::atomic<bool> seen_together{false};
  std::thread watch([&] {
    seen_together = test_support::Eventually(
        [] {
          return Raw("SELECT COUNT(1) AS n FROM information_schema.PROCESSLIST "
                     "WHERE INFO = 'SELECT SLEEP(0.4) AS overlapping'")
                     .Int("n") == 4;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(5));
  });
  OnOneLoop(bodies);
  watch.join();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ok[i]) << i;
  EXPECT_TRUE(seen_together);
  EXPECT_EQ(finished_when_timer_fired, 0);
}

TEST_F(LoopTest, AFiberWaitsForAConnectionOfItsLoopNoLongerThanTheBound) {
  struct Case {
    int acquire_timeout_ms;
    bool second_succeeds;
  };
  for (const Case c : {Case{200, false}, Case{5000, true}}) {
    fw::db::Config config = LoopConfig(1);
    config.acquire_timeout_ms = c.acquire_timeout_ms;
    fw::db::Database pool(config);
    fw::Result<fw::db::ExecResult> second = fw::Fail(fw::Error::Internal("not run"));
    bool first_ok = false;
    OnOneLoop({
        [&] { first_ok = pool.Execute("SELECT SLEEP(0.6) AS s").has_value(); },
        // Started after the first fiber parked: that one has taken the only connection.
        [&] { second = pool.Execute("SELECT 1 AS one"); },
    });
    EXPECT_TRUE(first_ok) << c.acquire_timeout_ms;
    EXPECT_EQ(second.has_value(), c.second_succeeds) << c.acquire_timeout_ms;
    if (!c.second_succeeds) {
      EXPECT_EQ(second.error().code(), fw::kCodeOverloaded) << second.error().What();
    }
    // The wait, as /metrics reports it: one, of at least the first one's hold or the bound.
    const auto waits = pool.wait_figures();
    EXPECT_EQ(waits.waits, 1u) << c.acquire_timeout_ms;
    EXPECT_EQ(waits.timeouts, c.second_succeeds ? 0u : 1u) << c.acquire_timeout_ms;
    EXPECT_GT(waits.seconds, 0.1) << c.acquire_timeout_ms;
  }
}

// A frozen MariaDB (SIGSTOP: connections stay open, nothing answers): the statement of a fiber
// and that of a plain thread fail within the wait bound, and the loop goes on meanwhile.
TEST_F(LoopTest, AServerThatDoesNotAnswerFailsEachWaitWithinItsBound) {
  fw::db::Config config = LoopConfig(2);
  config.wait_timeout_ms = 500;
  fw::db::Database pool(config);
  ASSERT_TRUE(pool.Execute("SELECT 1 AS one"));  // this thread's connection, before the freeze
  test_support::MysqlPause pause;
  fw::Result<fw::db::ExecResult> on_fiber = fw::Fail(fw::Error::Internal("not run"));
  Clock::duration fiber_waited{};
  int ticks = 0;
  OnOneLoop({
      [&] {
        ASSERT_TRUE(pool.Execute("SELECT 1 AS one"));  // connected before the freeze
        if (!pause.Freeze()) return;
        const auto start = Clock::now();
        on_fiber = pool.Execute("SELECT 1 AS one");
        fiber_waited = Clock::now() - start;
      },
      [&] {
        for (int i = 0; i < 10; ++i) {
          fw::io::SleepFor(std::chrono::milliseconds(30));
          ++ticks;
        }
      },
  });
  if (fiber_waited == Clock::duration{}) GTEST_SKIP() << "no MariaDB process to freeze";
  ASSERT_FALSE(on_fiber);
  EXPECT_EQ(on_fiber.error().code(), fw::kCodeDatabase);
  // Within the bound, with room for a slow machine (not a guessed constant: the setting's).
  const auto bound = test_support::Slowed(std::chrono::milliseconds(6 * config.wait_timeout_ms));
  EXPECT_LT(fiber_waited, bound);
  EXPECT_EQ(ticks, 10);

  const auto start = Clock::now();
  auto on_thread = pool.Execute("SELECT 1 AS one");
  const auto thread_waited = Clock::now() - start;
  pause.Resume();
  ASSERT_FALSE(on_thread);
  EXPECT_EQ(on_thread.error().code(), fw::kCodeDatabase);
  EXPECT_LT(thread_waited, bound);
  EXPECT_TRUE(pool.Execute("SELECT 1 AS one")) << "the pool recovers";
}

// A request's statements share one bound of their time in the database (the wait bound, for
// the whole request, not per wait): in a frozen server a request that makes one statement after
// another (the second on a new connection, whose connect waits too) is held no longer than that
// in all, while a call outside any request keeps the bound per wait.
TEST_F(LoopTest, ARequestsStatementsShareOneBoundOfTimeInTheDatabase) {
  fw::db::Config config = LoopConfig(2);
  config.wait_timeout_ms = 1000;
  fw::db::Database pool(config);
  test_support::MysqlPause pause;
  fw::RequestState state;
  const fw::Ctx ctx(&pool, &state);
  std::vector<bool> failed;
  Clock::duration waited{};
  OnOneLoop({
      [&] {
        ASSERT_TRUE(fw::db::Execute(ctx, "SELECT 1 AS one"));  // connected before the freeze
        state.database_time = {};
        if (!pause.Freeze()) return;
        const auto start = Clock::now();
        for (int i = 0; i < 3; ++i) failed.push_back(!fw::db::Execute(ctx, "SELECT 1 AS one"));
        waited = Clock::now() - start;
      },
  });
  pause.Resume();
  if (waited == Clock::duration{}) GTEST_SKIP() << "no MariaDB process to freeze";
  EXPECT_EQ(failed, (std::vector<bool>{true, true, true}));
  EXPECT_LT(waited, std::chrono::milliseconds(1800));  // one bound, not one per wait
  EXPECT_GE(state.database_time, std::chrono::milliseconds(900));
  // A new request has its own time.
  state.Recycle();
  OnOneLoop({[&] { EXPECT_TRUE(fw::db::Execute(ctx, "SELECT 1 AS one")) << "the pool recovers"; }});
}

}  // namespace
}  // namespace dbtest

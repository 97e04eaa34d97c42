// The process-wide store of kept values asked from fibers of several event loops at once, the
// value read from the database: one read for all of them; the fibers that wait for it park, so
// their loops serve other fibers meanwhile; a failed read is not handed on, each waiting fiber
// then reads for itself.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "framework/cache/store.h"
#include "framework/io/wait.h"
#include "tests/db/db_fixture.h"
#include "tests/support/on_loop.h"

namespace dbtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLoops = 4;
constexpr int kFibers = 25;  // per loop
constexpr fw::cache::Stamp kStamp{1, 0, 0, 0};

class StoreLoopsTest : public DbTest {
 protected:
  StoreLoopsTest() {
    fw::db::Config config = Shared().config;
    config.loop_pool_size = 2;
    pool_ = std::make_unique<fw::db::Database>(config);
  }
  // The value read the way a list reads it: a statement that takes a while.
  fw::Result<std::int64_t> Read(bool fail) const {
    auto rows = pool_->Execute(fail ? "SELECT SLEEP(0.3) AS s, no_such_column AS n"
                                    : "SELECT SLEEP(0.3) AS s, 42 AS n");
    if (!rows) return fw::Fail(rows.error());
    return rows->rows.front().Int("n");
  }
  std::unique_ptr<fw::db::Database> pool_;
};

TEST_F(StoreLoopsTest, FibersOfSeveralLoopsAskingOneMissingValueReadItOnce) {
  fw::cache::Store store(
      fw::cache::StoreSettings{.max_bytes = 1 << 20, .max_age = std::chrono::seconds(60)});
  std::atomic<int> reads{0};
  std::atomic<int> answered{0};
  std::mutex mutex;
  std::set<const std::int64_t*> values;
  std::vector<Clock::duration> timer_took(kLoops);
  std::vector<std::vector<std::function<void()>>> bodies(kLoops);
  for (int loop = 0; loop < kLoops; ++loop) {
    for (int fiber = 0; fiber < kFibers; ++fiber) {
      bodies[loop].emplace_back([&] {
        auto got = store.Get<std::int64_t>(
            "answer", kStamp,
            [&] {
              ++reads;
              return Read(false);
            },
            [] { return true; });
        if (!got) return;
        if (**got == 42) ++answered;
        std::lock_guard lock(mutex);
        values.insert(got->get());
      });
    }
    // Started after its loop's fibers parked: it runs on time only if they hold no thread.
    bodies[loop].emplace_back([&, loop] {
      const auto start = Clock::now();
      fw::io::SleepFor(std::chrono::milliseconds(20));
      timer_took[loop] = Clock::now() - start;
    });
  }
  test_support::OnLoops(bodies);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(answered, kLoops * kFibers);
  EXPECT_EQ(values.size(), 1u);  // one value, shared
  const auto figures = store.Figures();
  EXPECT_EQ(figures.made, 1u);
  EXPECT_EQ(figures.joined + figures.found, static_cast<std::uint64_t>(kLoops * kFibers - 1));
  EXPECT_GT(figures.joined, 0u);
  for (int loop = 0; loop < kLoops; ++loop) {
    // The read takes 300 ms: a loop whose thread waited for it would run its timer only after.
    EXPECT_LT(timer_took[loop], std::chrono::milliseconds(250)) << "loop " << loop;
  }
}

TEST_F(StoreLoopsTest, AFailedReadIsNotHandedOnAndNothingIsKept) {
  fw::cache::Store store(
      fw::cache::StoreSettings{.max_bytes = 1 << 20, .max_age = std::chrono::seconds(60)});
  std::atomic<int> reads{0};
  std::atomic<int> failed{0};
  std::atomic<int> answered{0};
  std::vector<std::vector<std::function<void()>>> bodies(2);
  for (int loop = 0; loop < 2; ++loop) {
    for (int fiber = 0; fiber < 5; ++fiber) {
      bodies[loop].emplace_back([&] {
        auto got = store.Get<std::int64_t>(
            "answer", kStamp,
            [&] {
              const bool first = reads++ == 0;
              // The first read fails once every other ask waits for it.
              while (first && store.Figures().joined < 9) {
                fw::io::SleepFor(std::chrono::milliseconds(5));
              }
              return Read(first);
            },
            [] { return true; });
        (got ? answered : failed)++;
      });
    }
  }
  test_support::OnLoops(bodies);
  // The first read failed and answered its own ask only; the others read for themselves.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(answered, 9);
  EXPECT_EQ(reads, 10);
  EXPECT_EQ(store.Figures().joined, 9u);
  EXPECT_EQ(store.Find<std::int64_t>("answer", kStamp), nullptr);
}

}  // namespace
}  // namespace dbtest

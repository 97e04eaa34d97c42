// The connection pool: concurrent use, recovery from dropped connections and server restarts,
// and an unreachable server.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "internal/dao/categories.h"
#include "tests/db/db_fixture.h"
#include "tests/support/eventually.h"

namespace dbtest {
namespace {

class PoolTest : public DbTest {};

TEST_F(PoolTest, ManyThreadsShareFewConnections) {
  fw::db::Config config = Shared().config;
  config.pool_size = 2;
  fw::db::Database small(config);
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::set<std::int64_t> sessions;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        // Each statement holds its connection a little while, so the threads contend.
        auto row = small.Execute("SELECT CONNECTION_ID() AS c, SLEEP(0.005) AS s");
        if (!row || row->rows.empty()) {
          ++failures;
          continue;
        }
        std::lock_guard lock(mutex);
        sessions.insert(row->rows.front().Int("c"));
      }
      if (!dao::Categories.Ctx(fw::Ctx(&small)).Count()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Never more server sessions than the pool's size (connections are only replaced when broken).
  EXPECT_EQ(sessions.size(), 2u);
}

TEST_F(PoolTest, KilledConnectionsAreReplaced) {
  struct Case {
    int idle_check_ms;
    bool first_fails;  // the statement right after the kill used the dead connection unchecked
  };
  // Checked before reuse: the dead connection is noticed and replaced at once. Used moments
  // ago: it is taken unchecked, its statement fails with a connection error, and the next one
  // runs on a new connection.
  const Case cases[] = {{0, false}, {60000, true}};
  for (const auto& c : cases) {
    fw::db::Config config = Shared().config;
    config.idle_check_ms = c.idle_check_ms;
    fw::db::Database pool(config);
    auto id = pool.Execute("SELECT CONNECTION_ID() AS c");
    ASSERT_TRUE(id);
    const auto victim = id->rows.front().Int("c");
    RawExec("KILL " + std::to_string(victim));
    // Wait until the server has closed the victim's session.
    test_support::Eventually([&] {
      return Raw("SELECT COUNT(1) AS n FROM information_schema.PROCESSLIST WHERE ID = ?", {victim})
                 .Int("n") == 0;
    });
    auto after = pool.Execute("SELECT CONNECTION_ID() AS c");
    if (c.first_fails) {
      ASSERT_FALSE(after) << c.idle_check_ms;
      EXPECT_TRUE(fw::db::IsConnectionError(after.error().native())) << after.error().What();
      after = pool.Execute("SELECT CONNECTION_ID() AS c");
    }
    ASSERT_TRUE(after) << c.idle_check_ms << ": " << after.error().What();
    EXPECT_NE(after->rows.front().Int("c"), victim);
    EXPECT_TRUE(pool.Ping());
  }
}

TEST_F(PoolTest, RecoversAfterServerRestart) {
  const char* restart = std::getenv("MYSQL_RESTART_CMD");
  if (restart == nullptr || *restart == '\0') GTEST_SKIP() << "MYSQL_RESTART_CMD is not set";
  // Every idle connection is checked before use: a restart quicker than the check window would
  // otherwise hand out the dead connection once (the first statement then fails, as above).
  auto config = Shared().config;
  config.idle_check_ms = 0;
  fw::db::Database pool(config);
  ASSERT_TRUE(pool.Ping());
  ASSERT_TRUE(dao::Categories.Ctx(fw::Ctx(&pool)).Count());
  ASSERT_EQ(std::system(restart), 0);
  EXPECT_TRUE(dao::Categories.Ctx(fw::Ctx(&pool)).Count());
  EXPECT_TRUE(pool.Ping());
  auto unit = fw::db::RunTransaction(fw::Ctx(&pool), [](const fw::Ctx& tx) -> fw::Status {
    auto n = dao::Categories.Ctx(tx).Count();
    if (!n) return fw::Fail(n.error());
    return fw::Ok();
  });
  EXPECT_TRUE(unit) << unit.error().What();
}

TEST_F(PoolTest, UnreachableServerFailsEachOperation) {
  fw::db::Config config = Shared().config;
  config.port = 1;  // nothing listens there
  config.connect_timeout_s = 1;
  fw::db::Database nowhere(config);
  EXPECT_FALSE(nowhere.Ping());
  auto count = dao::Categories.Ctx(fw::Ctx(&nowhere)).Count();
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().code(), fw::kCodeDatabase);
  EXPECT_FALSE(fw::db::RunTransaction(fw::Ctx(&nowhere), [](const fw::Ctx&) { return fw::Ok(); }));
}

}  // namespace
}  // namespace dbtest

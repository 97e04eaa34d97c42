// The connection pool: concurrent use, recovery from dropped connections and server restarts,
// and an unreachable server.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "internal/dao/categories.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

class PoolTest : public DbTest {};

TEST_F(PoolTest, ManyThreadsShareFewConnections) {
  fw::db::Config config = Shared().config;
  config.pool_size = 2;
  fw::db::Database small(config);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (!dao::Categories.Ctx(fw::Ctx(&small)).Count()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(PoolTest, KilledConnectionsAreReplaced) {
  fw::db::Database pool(Shared().config);
  auto id = pool.Execute("SELECT CONNECTION_ID() AS c");
  ASSERT_TRUE(id);
  const auto victim = id->rows.front().Int("c");
  RawExec("KILL " + std::to_string(victim));
  // The idle connection is dead now; the next statements get a new one.
  auto after = pool.Execute("SELECT CONNECTION_ID() AS c");
  ASSERT_TRUE(after) << after.error().What();
  EXPECT_NE(after->rows.front().Int("c"), victim);
  EXPECT_TRUE(pool.Ping());
}

TEST_F(PoolTest, RecoversAfterServerRestart) {
  const char* restart = std::getenv("MYSQL_RESTART_CMD");
  if (restart == nullptr || *restart == '\0') GTEST_SKIP() << "MYSQL_RESTART_CMD is not set";
  fw::db::Database pool(Shared().config);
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

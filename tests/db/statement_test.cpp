// Prepared statements per connection stay few and bounded, and every session has a server-side
// statement time limit.
#include <chrono>
#include <string>
#include <vector>

#include "internal/dao/books.h"
#include "internal/model/do/books.h"
#include "internal/model/simple_book.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// A pool of one connection, so that every statement runs in one server session.
fw::db::Config OneConnection(std::size_t cache = 512) {
  fw::db::Config config = Shared().config;
  config.pool_size = 1;
  config.statement_cache = cache;
  return config;
}

// A counter of this session's commands (Com_stmt_prepare, Com_stmt_close).
std::int64_t SessionCounter(fw::db::Database& db, const std::string& name) {
  auto rows = db.Execute(
      "SELECT VARIABLE_VALUE AS v FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?",
      {name});
  EXPECT_TRUE(rows && rows->rows.size() == 1) << (rows ? "" : rows.error().What());
  if (!rows || rows->rows.empty()) return -1;
  return rows->rows.front().Int("v");
}

class StatementTest : public DbTest {};

TEST_F(StatementTest, EveryPageOfAListIsOneStatement) {
  for (int i = 0; i < 30; ++i) {
    model::do_::Books b;
    b.Title = "b" + std::to_string(i);
    ASSERT_TRUE(dao::Books.Ctx(ctx()).Insert(b));
  }
  fw::db::Database one(OneConnection());
  const fw::Ctx c(&one);
  // Prepares the counter's own statement and both statements of a paged list.
  ASSERT_TRUE(dao::Books.Ctx(c).Page(1, 1).CountAndPage<model::SimpleBook>());
  const auto before = SessionCounter(one, "COM_STMT_PREPARE");
  for (std::int64_t page = 1; page <= 8; ++page) {
    for (std::int64_t size = 1; size <= 8; ++size) {
      auto list = dao::Books.Ctx(c).Page(page, size).CountAndPage<model::SimpleBook>();
      ASSERT_TRUE(list) << list.error().What();
      const std::int64_t expected =
          std::max<std::int64_t>(0, std::min(size, 30 - (page - 1) * size));
      EXPECT_EQ(static_cast<std::int64_t>(list->list.size()), expected) << page << "/" << size;
    }
  }
  EXPECT_EQ(SessionCounter(one, "COM_STMT_PREPARE"), before);
}

TEST_F(StatementTest, CacheKeepsTheRecentlyUsedAndClosesWhatItDrops) {
  // Four slots; the counter statement is used after every step, so it stays the most recent and
  // the other statements share three slots.
  fw::db::Database one(OneConnection(4));
  const fw::Ctx c(&one);
  auto run = [&](const char* column) {
    auto n = dao::Books.Ctx(c).Where(column, 1).Count();
    EXPECT_TRUE(n) << column;
  };
  auto prepares = [&] { return SessionCounter(one, "COM_STMT_PREPARE"); };
  auto closes = [&] { return SessionCounter(one, "COM_STMT_CLOSE"); };

  prepares();
  for (const char* column : {"status", "is_hot", "is_featured"}) run(column);
  const auto filled = prepares();
  const auto closed = closes();
  run("status");  // now the most recent of the three
  EXPECT_EQ(prepares(), filled);
  run("is_recommended");  // a fourth: `is_hot`, the least recently used, is closed
  EXPECT_EQ(prepares(), filled + 1);
  EXPECT_EQ(closes(), closed + 1);
  run("status");
  EXPECT_EQ(prepares(), filled + 1);  // still prepared
  run("is_hot");
  EXPECT_EQ(prepares(), filled + 2);  // prepared again

  // However many distinct statements run, the session holds at most the cache's size.
  for (int i = 0; i < 40; ++i) {
    auto n = dao::Books.Ctx(c).WhereRaw("id > " + std::to_string(i)).Count();
    ASSERT_TRUE(n);
  }
  EXPECT_LE(prepares() - closes(), 4);
}

TEST_F(StatementTest, EverySessionHasAStatementTimeLimit) {
  EXPECT_EQ(Raw("SELECT @@session.max_statement_time AS t").Float("t"),
            static_cast<double>(fw::db::Config{}.max_statement_time_s));

  fw::db::Config config = Shared().config;
  config.max_statement_time_s = 1;
  fw::db::Database limited(config);
  const auto start = std::chrono::steady_clock::now();
  auto slow = limited.Execute("SELECT SLEEP(4) AS s");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(slow) << "the statement ran to its end";
  EXPECT_EQ(slow.error().native(), 1969) << slow.error().What();  // max_statement_time exceeded
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  // The connection stays usable.
  EXPECT_TRUE(limited.Execute("SELECT 1"));
}

}  // namespace
}  // namespace dbtest

// The demo data gives every demo book free and locked chapters, with counters that agree with
// them, and loading it again adds none.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/db/db.h"
#include "framework/db/migrate.h"
#include "internal/cmd/recount.h"
#include "tests/support/test_database.h"

namespace api_test {
namespace {

void LoadDemo(fw::db::Database& db) {
  std::ifstream in(std::string(BRIMLET_SOURCE_DIR) + "/db/demo.sql");
  std::stringstream text;
  text << in.rdbuf();
  auto lease = db.Acquire();
  ASSERT_TRUE(lease.has_value());
  for (const auto& statement : fw::db::migrate::SplitStatements(text.str())) {
    auto done = db.ExecuteText(*lease, statement);
    ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().What();
  }
}

TEST(ChapterDemo, EveryDemoBookHasFreeAndLockedChaptersOnce) {
  // A database of its own: the demo catalogue must not meet the other tests' rows.
  fw::db::Database db(test_support::FreshDatabase("brimlet_chapter_demo"));
  const std::string per_book =
      "SELECT b.title, b.chapters_count, SUM(c.is_locked = 0) AS free, "
      "SUM(c.is_locked <> 0) AS locked, COUNT(c.id) AS total "
      "FROM books b LEFT JOIN chapters c ON c.book_id = b.id AND c.deleted_at IS NULL "
      "WHERE b.deleted_at IS NULL GROUP BY b.id, b.title, b.chapters_count ORDER BY b.id";
  std::string first;
  for (int round = 0; round < 2; ++round) {
    LoadDemo(db);
    auto rows = db.Execute(per_book, {});
    ASSERT_TRUE(rows.has_value()) << rows.error().What();
    ASSERT_GE(rows->rows.size(), 5U);
    std::string seen;
    for (const auto& row : rows->rows) {
      const std::string title = row.Text("title");
      EXPECT_GE(row.Int("free"), 1) << title;
      EXPECT_GE(row.Int("locked"), 1) << title;
      EXPECT_EQ(row.Int("chapters_count"), row.Int("total")) << title;
      seen += title + ":" + std::to_string(row.Int("total")) + ";";
    }
    if (round == 0) first = seen;
    EXPECT_EQ(seen, first) << "loading the demo data again changed the chapters";
    auto recount = cmd::recount::Recount(db);
    ASSERT_TRUE(recount.has_value()) << recount.error().What();
    EXPECT_TRUE(recount->Clean()) << cmd::recount::Describe(*recount, "demo", false);
  }
  // A locked demo chapter has a price a new reader can earn.
  auto prices =
      db.Execute("SELECT MIN(required_score) AS lo FROM chapters WHERE is_locked <> 0", {});
  ASSERT_TRUE(prices.has_value());
  EXPECT_GT(prices->rows[0].Int("lo"), 0);
}

}  // namespace
}  // namespace api_test
